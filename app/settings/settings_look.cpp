#include "app/settings/settings_look.h"

#include <cstring>

#include "app/common/theme_stand_in.h"

namespace vendrel::settingslook {

QColor colour(const char *name, QRgb light, QRgb dark, qreal lightAlpha, qreal darkAlpha) {
    for (const theme::ThemeColour &c : theme::colourTable())
        if (std::strcmp(c.name, name) == 0)
            return theme::colour(name);
    const bool isDark = theme::isDark();
    QColor c = QColor::fromRgb(isDark ? dark : light);
    c.setAlphaF(float(isDark ? darkAlpha : lightAlpha));
    return c;
}

QColor textPrimary() { return colour("Theme.textPrimary", 0x182620, 0xDCE9E0); }
QColor textSecondary() { return colour("Theme.textSecondary", 0x5B6D61, 0x8FA89A); }
QColor textFaint() { return colour("Theme.textFaint", 0xAEBDB2, 0x56705F); }
QColor sidebarHeader() { return colour("Theme.sidebarHeader", 0xAEBDB2, 0x5E7468); }
QColor cardFill() { return colour("Theme.cardFill", 0xFFFFFF, 0x0D1712); }
QColor separator() { return colour("Theme.separator", 0xDCE4DC, 0x14231B); }
QColor accent() { return colour("Theme.accent", 0x16A34A, 0x2FA567); }
QColor selectionFill() { return colour("Theme.selectionFill", 0x16A34A, 0x2FA567, 0.10, 0.16); }
QColor removeSymbol() {
    const QColor c = QColor::fromRgb(theme::isDark() ? 0x4E6758 : 0x8CA094);
    return c;
}

QFont font(qreal size, QFont::Weight weight) { return theme::kitFont(size, weight); }

QIcon symbol(const QString &name, const QColor &colour, int size) { return theme::symbolIcon(name, colour, size); }

} // namespace vendrel::settingslook
