// The clock of the browser's request time-outs: a continuous clock that
// keeps counting while the machine sleeps (CLOCK_BOOTTIME), and delayed
// calls on the GUI thread. Tests drive a hand-moved one.
#pragma once

#include <chrono>
#include <functional>

#include <QHash>
#include <QObject>

class QTimer;

namespace vendrel {

class SftpClock {
public:
    using Duration = std::chrono::nanoseconds;
    virtual ~SftpClock() = default;
    // Time since an arbitrary origin; never goes back.
    virtual Duration now() const = 0;
    // Calls `fire` once after `delay`; the id cancels it.
    virtual int callAfter(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void cancel(int id) = 0;
};

// CLOCK_BOOTTIME and single-shot QTimers.
class BootClock final : public QObject, public SftpClock {
public:
    explicit BootClock(QObject *parent = nullptr) : QObject(parent) {}
    Duration now() const override;
    int callAfter(std::chrono::milliseconds delay, std::function<void()> fire) override;
    void cancel(int id) override;

private:
    int nextId_ = 0;
    QHash<int, QTimer *> timers_;
};

} // namespace vendrel
