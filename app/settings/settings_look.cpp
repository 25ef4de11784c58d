/*
 * Looks up the settings editor's colours by alias name and passes font and icon requests on to the
 * shared kit. The QColor functions resolve at the time of the call, so a caller that stores the
 * result must ask again after a theme change, while the Color references leave resolving to a
 * later step.
 */
#include "app/settings/settings_look.h"

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/theme_aliases.h"

namespace vendrel::settingslook {
namespace {

QColor named(const char *name, const QWidget *drawnIn) {
    const Color *c = themeAlias(QLatin1String(name), ThemeArea::library);
    // A name missing from the library area falls back to black instead of dereferencing null.
    return c ? c->resolve(drawnIn) : QColor(Qt::black);
}

constexpr Color kRemoveSymbol = Color::dynamic(0x8CA094, 0x4E6758);

} // namespace

QColor textPrimary(const QWidget *w) { return named("Theme.textPrimary", w); }
QColor textSecondary(const QWidget *w) { return named("Theme.textSecondary", w); }
QColor textFaint(const QWidget *w) { return named("Theme.textFaint", w); }
QColor sidebarHeader(const QWidget *w) { return named("Theme.sidebarHeader", w); }
QColor cardFill(const QWidget *w) { return named("Theme.cardFill", w); }
QColor separator(const QWidget *w) { return named("Theme.separator", w); }
QColor accent(const QWidget *w) { return named("Theme.accent", w); }
QColor selectionFill(const QWidget *w) { return named("Theme.selectionFill", w); }

const Color &removeSymbol() { return kRemoveSymbol; }
const Color &secondarySymbol() { return Color::textSecondary; }

QFont font(qreal size, QFont::Weight weight) { return theme::kitFont(size, weight); }

QIcon symbol(const QString &name, const Color &colour) { return icons::icon(name, colour); }
QIcon symbol(const QString &name, const QColor &colour) { return icons::icon(name, colour); }

} // namespace vendrel::settingslook
