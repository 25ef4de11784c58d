// Waiting in a test for something the event loop brings about, with a
// deadline instead of a sleep.
#pragma once

#include <functional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTimer>

namespace vendrel::test {

// Runs the event loop until `done` holds (true) or `ms` have passed
// (false). Objects released with deleteLater go as they would in the
// application's loop; a timer wakes the loop so that a condition that
// changes without an event of its own is still seen.
inline bool waitUntil(const std::function<bool()> &done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

} // namespace vendrel::test
