// A logind delay inhibitor for sleep: while one is held, logind waits (up
// to its InhibitDelayMaxSec) after announcing PrepareForSleep(true) before
// the machine suspends, so the holder can finish what must happen first —
// the application lock puts its panel up. Releasing it lets the sleep go on.
//
// The Inhibit call is asynchronous; release() while it is in flight drops
// the descriptor as soon as it arrives. Without logind nothing is held and
// nothing fails.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace vendrel {

class SleepInhibitor final : public QObject {
    Q_OBJECT

public:
    // On the system bus.
    SleepInhibitor(QString who, QString why, QObject *parent = nullptr);
    // On `bus` (tests give a private bus).
    SleepInhibitor(const QDBusConnection &bus, QString who, QString why, QObject *parent = nullptr);
    ~SleepInhibitor() override;

    // Asks for the inhibitor unless it is held or being asked for.
    void hold();
    // Gives it back (closing the descriptor logind handed out).
    void release();

    // Wanted: hold() was called and release() not since.
    bool isWanted() const { return wanted_; }
    // The descriptor is in our hands.
    bool isHeld() const { return fd_.isValid(); }

signals:
    // The held state changed (the descriptor came or went).
    void heldChanged(bool held);

private:
    void request();

    QDBusConnection bus_;
    QString who_;
    QString why_;
    bool wanted_ = false;
    bool pending_ = false;
    QDBusUnixFileDescriptor fd_;
};

} // namespace vendrel
