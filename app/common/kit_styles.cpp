/*
 * Restyles ordinary Qt controls from outside, by event filters that step in at the paint event.
 * The field's filter paints a pill and lets the event continue, so the line edit still draws its
 * text on top; the button's filter paints everything and swallows the event. The apply functions
 * set font and size first, then install the filter, which the control owns as its child. Colours
 * are resolved at each paint, except the field's text colour, which sits in its palette and is
 * renewed on palette changes. Check boxes and radio buttons go through the application-wide proxy
 * style instead.
 */
#include "app/common/kit_styles.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>

#include "app/common/theme.h"

namespace vendrel {
namespace {

enum class ButtonKind { Accent, Secondary };

// Paints the pill under the field's own text drawing.
class PillPainter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Null while the field is being torn down (its QWidget part still
        // receives events then).
        auto *field = qobject_cast<QLineEdit *>(watched);
        if (!field)
            return false;
        if (event->type() == QEvent::Paint) {
            QPainter p(field);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(Color::inputBorder.resolve(field), 0.5));
            p.setBrush(Color::inputBackground.resolve(field));
            // A 0.5 pen reaches 0.25 to either side of its path, so the 0.25 inset puts the
            // stroke's outer edge exactly on the widget's edge.
            p.drawRoundedRect(QRectF(field->rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
        } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
            colourText(field);
        }
        return false;
    }

public:
    static void colourText(QLineEdit *field) {
        QPalette p = field->palette();
        // setPalette raises a PaletteChange that comes back here through the filter; the
        // comparison ends that second round without another write. The transparent base keeps the
        // field from filling over the pill.
        if (p.color(QPalette::Base) != Qt::transparent || p.color(QPalette::Text) != Color::textPrimary.resolve(field)) {
            p.setColor(QPalette::Base, Qt::transparent);
            p.setColor(QPalette::Text, Color::textPrimary.resolve(field));
            field->setPalette(p);
        }
    }
};

// Draws the whole button: shape, shadow and label.
class ButtonPainter : public QObject {
public:
    ButtonPainter(ButtonKind kind, QObject *parent) : QObject(parent), kind_(kind) {}

protected:
    // Returning true for a paint event keeps QPushButton's own painting from running, so label and
    // focus ring have to be drawn here too. Other events pass through untouched, which keeps
    // clicks and keys working.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint)
            return false;
        auto *button = static_cast<QPushButton *>(watched);
        QPainter p(button);
        p.setRenderHint(QPainter::Antialiasing);
        const double opacity = kind_ == ButtonKind::Accent ? AccentButtonStyle::opacity(button)
                                                             : SecondaryButtonStyle::opacity(button);
        p.setOpacity(opacity);
        // The larger bottom inset leaves room for the shadow: at the fixed height of 31 the shape
        // runs from 0.25 to 29.75, and the shadow, shifted by 1, ends at 30.75, still inside the
        // widget.
        QRectF shape = QRectF(button->rect()).adjusted(0.25, 0.25, -0.25, -1.25);
        if (kind_ == ButtonKind::Accent) {
            QColor shadow = Color::accent.resolve(button);
            shadow.setAlphaF(0.25f);
            p.setPen(Qt::NoPen);
            p.setBrush(shadow);
            p.drawRoundedRect(shape.translated(0, 1), 8, 8);
            p.setBrush(Color::accent.resolve(button));
            p.drawRoundedRect(shape, 8, 8);
            p.setPen(Qt::white);
        } else {
            p.setPen(QPen(Color::inputBorder.resolve(button), 0.5));
            p.setBrush(Color::barFieldBackground.resolve(button));
            p.drawRoundedRect(shape, 8, 8);
            p.setPen(Color::textPrimary.resolve(button));
        }
        p.setFont(button->font());
        p.drawText(shape, Qt::AlignCenter | Qt::TextShowMnemonic, button->text());
        if (button->hasFocus()) {
            QColor ring = Color::accent.resolve(button);
            ring.setAlphaF(0.6f);
            p.setPen(QPen(ring, 1.5));
            p.setBrush(Qt::NoBrush);
            // Half of the 1.5 pen is 0.75, so this inset keeps the ring's outer edge on the
            // shape's edge.
            p.drawRoundedRect(shape.adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
        }
        return true;
    }

private:
    ButtonKind kind_;
};

void prepareButton(QPushButton *button, ButtonKind kind) {
    // The font must be set before the text is measured below.
    button->setFont(theme::kitFont(12.5, QFont::Medium));
    button->setFlat(true);
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
    // 30 tall including the shadow's 1 below.
    button->setFixedHeight(31);
    // 12 on either side of the text, so a text 40 wide gives a button 64 wide. The text is
    // measured only here: it must be set before the style is applied.
    button->setMinimumWidth(textWidth + 24);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFixedWidth(textWidth + 24);
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(new ButtonPainter(kind, button));
}

} // namespace

void PillFieldStyle::apply(QLineEdit *field) {
    field->setFrame(false);
    field->setFont(theme::kitFont(12.5));
    field->setTextMargins(9, 0, 9, 0);
    field->setFixedHeight(26);
    PillPainter::colourText(field);
    // Each call adds another filter, so a field is styled once.
    field->installEventFilter(new PillPainter(field));
}

void SecondaryButtonStyle::apply(QPushButton *button) { prepareButton(button, ButtonKind::Secondary); }

double SecondaryButtonStyle::opacity(const QAbstractButton *button) { return button->isDown() ? 0.7 : 1.0; }

void AccentButtonStyle::apply(QPushButton *button) { prepareButton(button, ButtonKind::Accent); }

double AccentButtonStyle::opacity(const QAbstractButton *button) {
    // Tested before isDown, so a disabled button has 0.45 whatever its pressed state.
    if (!button->isEnabled())
        return 0.45;
    return button->isDown() ? 0.8 : 1.0;
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const {
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    // The null check stands before the palette is read. A window lightness of 128 or more counts
    // as light and keeps the base style's drawing.
    if (!indicator || !option || option->palette.color(QPalette::Window).lightness() >= 128)
        return QProxyStyle::drawPrimitive(element, option, painter, widget);
    // The outline is the window colour darkened; give it a window colour
    // whose darkened form is the faint text grey. (Copied by its own type:
    // the option classes have no virtual destructor.)
    const QColor window = Color::textTertiary.resolve(Appearance::dark).lighter(140);
    // The cast gives null for an option of another type, and then the plain copy below is used.
    // Either way the caller's option keeps its palette.
    if (const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option)) {
        QStyleOptionButton copy(*button);
        copy.palette.setColor(QPalette::Window, window);
        return QProxyStyle::drawPrimitive(element, &copy, painter, widget);
    }
    QStyleOption copy(*option);
    copy.palette.setColor(QPalette::Window, window);
    QProxyStyle::drawPrimitive(element, &copy, painter, widget);
}

void KitStyle::install() {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Without a QApplication there is nothing to style, and a KitStyle already in place is kept,
    // so a second call does not stack one proxy on another.
    if (!app || qobject_cast<KitStyle *>(QApplication::style()))
        return;
    // A proxy takes ownership of its base, and the application owns the style in use, so the base
    // is a new instance made by name, not the current object.
    QApplication::setStyle(new KitStyle(QStyleFactory::create(QApplication::style()->name())));
}

} // namespace vendrel
