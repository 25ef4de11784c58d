/*
 * Reads the boot-time clock and runs delayed calls on single-shot timers kept by id. A timer
 * leaves the table when it fires or is cancelled, whichever comes first.
 */
#include "app/sftp/model/sftp_clock.h"

#include <time.h>

#include <QTimer>

namespace vendrel {

SftpClock::Duration BootClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

int BootClock::callAfter(std::chrono::milliseconds delay, std::function<void()> fire) {
    const int id = ++nextId_;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timers_.insert(id, timer);
    QObject::connect(timer, &QTimer::timeout, this, [this, id, fire = std::move(fire)] {
        // Removed before `fire` runs, so cancelling this id from inside it does nothing. Deletion
        // is deferred because the timer is still emitting its signal.
        if (QTimer *t = timers_.take(id))
            t->deleteLater();
        fire();
    });
    timer->start(delay);
    return id;
}

void BootClock::cancel(int id) {
    if (QTimer *t = timers_.take(id)) {
        t->stop();
        t->deleteLater();
    }
}

} // namespace vendrel
