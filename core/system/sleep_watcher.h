// System sleep and wake as systemd-logind announces them: the manager's
// PrepareForSleep(true) signal comes before the machine suspends,
// PrepareForSleep(false) after it has resumed. The monitor stops its
// connections on the first and starts them again on the second; the
// application lock locks on the first.
//
// Without logind (no system bus, or nobody owning org.freedesktop.login1)
// nothing is ever announced and nothing fails: the watcher only listens.
#pragma once

#include <QDBusConnection>
#include <QObject>

namespace vendrel {

class SleepWatcher final : public QObject {
    Q_OBJECT

public:
    // Listens on the system bus.
    explicit SleepWatcher(QObject *parent = nullptr);
    // Listens on `bus` (tests give a private bus).
    explicit SleepWatcher(const QDBusConnection &bus, QObject *parent = nullptr);
    ~SleepWatcher() override;

    // Whether the subscription to the signal was made (false without a bus).
    bool isListening() const { return listening_; }

signals:
    void willSleep();
    void didWake();

private slots:
    void onPrepareForSleep(bool sleeping);

private:
    QDBusConnection bus_;
    bool listening_ = false;
};

} // namespace vendrel
