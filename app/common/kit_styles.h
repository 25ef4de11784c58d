// The kit's control styles, applied to ordinary Qt controls: the pill text
// field and the accent and secondary buttons. Each draws the control's
// shape itself (rounded, 0.5 borders inside the edge) and keeps the
// control's behaviour, focus and keyboard handling.
#pragma once

#include <QProxyStyle>

class QAbstractButton;
class QLineEdit;
class QPushButton;

namespace vendrel {

struct PillFieldStyle {
    // 12.5 text, 9 padding, exactly 26 tall, on the field fill.
    static void apply(QLineEdit *field);
};

struct SecondaryButtonStyle {
    // 12.5 medium text, 12 padding, exactly 30 tall; 0.7 opacity pressed.
    static void apply(QPushButton *button);
    static double opacity(const QAbstractButton *button);
};

struct AccentButtonStyle {
    // White text on the accent colour with a soft shadow; 0.45 opacity
    // disabled (pressed or not), 0.8 pressed, 1 idle.
    static void apply(QPushButton *button);
    static double opacity(const QAbstractButton *button);
};

// The application's style: the platform's, except that on a dark window the
// check box and radio button outlines are drawn in a visible grey (the
// usual style darkens the window colour for them, which vanishes on dark).
class KitStyle : public QProxyStyle {
    Q_OBJECT

public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    // Makes it the application's style, once, over the style in use; called
    // right after the application object is made, before any widget.
    static void install();
};

} // namespace vendrel
