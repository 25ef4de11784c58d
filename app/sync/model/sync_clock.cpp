/*
 * Runs delayed callbacks on single-shot timers kept by id, so that a pending one can be stopped
 * before it fires.
 */
#include "app/sync/model/sync_clock.h"

#include <cmath>

#include <QTimer>

namespace vendrel {

int SystemSyncClock::callAfter(double seconds, std::function<void()> fire) {
    const int id = ++nextId_;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // Rounded up, so 0.0004 s waits 1 ms; the cap below keeps the value within int.
    const double ms = std::ceil(std::max(0.0, seconds) * 1000.0);
    timer->setInterval(ms > 2e9 ? 2'000'000'000 : int(ms));
    connect(timer, &QTimer::timeout, this, [this, id, timer, fire = std::move(fire)] {
        // Removed before fire() runs, so cancelling this id from inside the callback finds
        // nothing.
        timers_.remove(id);
        timer->deleteLater();
        fire();
    });
    timers_.insert(id, timer);
    timer->start();
    return id;
}

void SystemSyncClock::cancel(int id) {
    if (QTimer *timer = timers_.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace vendrel
