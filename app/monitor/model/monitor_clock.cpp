/*
 * Runs delayed calls on one-shot timers kept by id; firing and cancel() both remove the entry, so
 * cancelling an id that has already fired does nothing.
 */
#include "app/monitor/model/monitor_clock.h"

#include <QTimer>

namespace vendrel {

SystemMonitorClock::SystemMonitorClock(QObject *parent) : QObject(parent) { elapsed_.start(); }

int SystemMonitorClock::callAfter(qint64 ms, std::function<void()> fire) {
    const int id = ++nextId_;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::CoarseTimer);
    QObject::connect(timer, &QTimer::timeout, this, [this, id, timer, fire = std::move(fire)] {
        timers_.remove(id);
        timer->deleteLater();
        fire();
    });
    timers_.insert(id, timer);
    // Limited to 0 to 86,400,000 ms (one day), which fits an int.
    timer->start(int(std::clamp<qint64>(ms, 0, 24 * 3600 * 1000)));
    return id;
}

void SystemMonitorClock::cancel(int id) {
    if (QObject *timer = timers_.take(id))
        delete timer;
}

} // namespace vendrel
