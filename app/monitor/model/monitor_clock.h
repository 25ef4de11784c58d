// The time and the delayed calls of the monitor service, so that tests
// drive its delays (1.2 s debounce, 30 s sweep, 1 s flush, 60 s connect
// limit, the retry back-off) by hand instead of waiting.
#pragma once

#include <functional>

#include <QHash>
#include <QObject>
#include <QElapsedTimer>

namespace vendrel {

class MonitorClock {
public:
    virtual ~MonitorClock() = default;
    // Milliseconds on a clock that never goes back.
    virtual qint64 nowMs() const = 0;
    // Calls `fire` once after `ms` (0: on the next event-loop turn); the id
    // cancels it.
    virtual int callAfter(qint64 ms, std::function<void()> fire) = 0;
    virtual void cancel(int id) = 0;
};

// The monotonic clock and QTimer.
class SystemMonitorClock final : public QObject, public MonitorClock {
public:
    explicit SystemMonitorClock(QObject *parent = nullptr);
    qint64 nowMs() const override { return elapsed_.elapsed(); }
    int callAfter(qint64 ms, std::function<void()> fire) override;
    void cancel(int id) override;

private:
    QElapsedTimer elapsed_;
    int nextId_ = 0;
    QHash<int, QObject *> timers_;
};

} // namespace vendrel
