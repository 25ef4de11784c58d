#include "app/snippets/snippet_look.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QVBoxLayout>

#include "app/common/theme.h"

namespace vendrel::snippetlook {

QFont font(qreal size, QFont::Weight weight) { return theme::kitFont(size, weight); }

QFont monoFont(qreal size) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(qRound(size));
    return f;
}

QFont headlineFont() { return theme::kitFont(13, QFont::DemiBold); }
QFont captionFont() { return theme::kitFont(10); }

bool isThemeEvent(const QEvent *event) {
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
           event->type() == QEvent::StyleChange;
}

TintedLabel::TintedLabel(const QString &text, const Color &colour, const QFont &f, QWidget *parent)
    : QLabel(parent), colour_(&colour) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(f);
    apply();
}

void TintedLabel::setColour(const Color &colour) {
    colour_ = &colour;
    apply();
}

void TintedLabel::changeEvent(QEvent *event) {
    if (isThemeEvent(event))
        apply();
    QLabel::changeEvent(event);
}

void TintedLabel::apply() {
    const QColor c = colour_->resolve(this);
    QPalette p = palette();
    if (p.color(QPalette::WindowText) == c)
        return;
    p.setColor(QPalette::WindowText, c);
    setPalette(p);
}

FramedBox::FramedBox(QWidget *content, QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(content);
}

void FramedBox::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setPen(QPen(Color::inputBorder.resolve(this), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

QString plainToolTip(const QString &text) {
    if (text.isEmpty())
        return text;
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

void paintContentBackground(QWidget *window) {
    window->setAutoFillBackground(true);
    const QColor c = Color::contentBackground.resolve(window);
    QPalette p = window->palette();
    if (p.color(QPalette::Window) == c)
        return;
    p.setColor(QPalette::Window, c);
    window->setPalette(p);
}

} // namespace vendrel::snippetlook
