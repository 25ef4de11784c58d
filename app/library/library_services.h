// What the library window needs of the application lock and of cloud
// sync, as two small objects of its own. The window only asks whether the
// application is locked (and hears when that changes) and whether sync is
// on (and can ask for a run), so it is built and tested without the lock's
// PAM and D-Bus parts or a sync server. lockStateOf() and syncSchedulerOf()
// adapt the real AppLock and SyncEngine (or anything with the same members)
// without this folder linking them.
#pragma once

#include <functional>

#include <QObject>
#include <QPointer>

namespace vendrel {

class LibraryLockState : public QObject {
    Q_OBJECT

public:
    explicit LibraryLockState(QObject *parent = nullptr) : QObject(parent) {}

    bool isLocked() const { return locked_; }
    // Announces only real changes.
    void setLocked(bool locked) {
        if (locked == locked_)
            return;
        locked_ = locked;
        emit lockedChanged(locked);
    }

signals:
    void lockedChanged(bool locked);

private:
    bool locked_ = false;
};

class LibrarySyncScheduler : public QObject {
    Q_OBJECT

public:
    explicit LibrarySyncScheduler(std::function<bool()> enabled, std::function<void(double)> schedule,
                                  QObject *parent = nullptr)
        : QObject(parent), enabled_(std::move(enabled)), schedule_(std::move(schedule)) {}

    bool enabled() const { return enabled_ && enabled_(); }
    void scheduleSync(double seconds) {
        if (schedule_)
            schedule_(seconds);
    }

private:
    std::function<bool()> enabled_;
    std::function<void(double)> schedule_;
};

// A lock state that follows `lock` (an AppLock: isLocked() and the signal
// lockedChanged(bool)); owned by `parent`.
template <class Lock>
LibraryLockState *lockStateOf(Lock *lock, QObject *parent) {
    auto *state = new LibraryLockState(parent);
    state->setLocked(lock->isLocked());
    QObject::connect(lock, &Lock::lockedChanged, state, &LibraryLockState::setLocked);
    return state;
}

// A scheduler over `engine` (a SyncEngine: enabled(), scheduleSync(double));
// calls nothing once the engine is gone.
template <class Engine>
LibrarySyncScheduler *syncSchedulerOf(Engine *engine, QObject *parent) {
    QPointer<Engine> weak(engine);
    return new LibrarySyncScheduler([weak] { return weak && weak->enabled(); },
                                    [weak](double seconds) {
                                        if (weak)
                                            weak->scheduleSync(seconds);
                                    },
                                    parent);
}

} // namespace vendrel
