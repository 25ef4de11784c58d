// The time and the delayed calls of the sync engine, so that tests drive
// its delays (1.5 s coalescing, 0.5 s re-runs, 60 s retries) without
// waiting.
#pragma once

#include <functional>

#include <QHash>
#include <QObject>

#include "core/base/timestamp.h"

class QTimer;

namespace vendrel {

class SyncClock {
public:
    virtual ~SyncClock() = default;
    virtual Timestamp now() const = 0;
    // Calls `fire` once after `seconds` (0: on the next event-loop turn);
    // the id cancels it.
    virtual int callAfter(double seconds, std::function<void()> fire) = 0;
    virtual void cancel(int id) = 0;
};

// The system clock and QTimer.
class SystemSyncClock : public QObject, public SyncClock {
public:
    explicit SystemSyncClock(QObject *parent = nullptr) : QObject(parent) {}
    Timestamp now() const override { return Timestamp::now(); }
    int callAfter(double seconds, std::function<void()> fire) override;
    void cancel(int id) override;

private:
    int nextId_ = 0;
    QHash<int, QTimer *> timers_;
};

} // namespace vendrel
