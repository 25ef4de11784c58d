/*
 * Paints an arc at a shared angle that a timer steps forward. The show event starts that timer and
 * the hide event kills it, so a hidden spinner costs no ticks.
 */
#include "app/sftp/views/busy_spinner.h"

#include <QPainter>
#include <QTimerEvent>

#include "app/common/theme.h"

namespace vendrel {

BusySpinner::BusySpinner(int diameter, QWidget *parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BusySpinner::showEvent(QShowEvent *) {
    // An id of 0 means no timer runs, so a repeated show event keeps the running one.
    if (!timer_)
        timer_ = startTimer(80);
}

void BusySpinner::hideEvent(QHideEvent *) {
    if (timer_)
        killTimer(timer_);
    timer_ = 0;
}

void BusySpinner::timerEvent(QTimerEvent *event) {
    if (event->timerId() != timer_)
        return;
    // 30 degrees every 80 ms makes a full turn in 12 ticks, about 960 ms.
    angle_ = (angle_ + 30) % 360;
    update();
}

void BusySpinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max<qreal>(1.5, diameter_ / 8.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor faint = Color::textSecondary.resolve(this);
    faint.setAlphaF(0.25f);
    p.setPen(QPen(faint, pen));
    p.drawEllipse(r);
    p.setPen(QPen(Color::textSecondary.resolve(this), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counterclockwise; the minus sign makes the arc
    // turn clockwise.
    p.drawArc(r, -angle_ * 16, 100 * 16);
}

} // namespace vendrel
