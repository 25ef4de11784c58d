/*
 * Turns logind's PrepareForSleep signal into willSleep or didWake. The constructor subscribes and
 * notes the outcome in listening_, which tells the destructor whether there is a subscription to
 * undo. In between, each announcement reaches onPrepareForSleep, whose flag picks the signal to
 * emit.
 */
#include "core/system/sleep_watcher.h"

namespace vendrel {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kInterface[] = "org.freedesktop.login1.Manager";
constexpr char kSignal[] = "PrepareForSleep";

} // namespace

SleepWatcher::SleepWatcher(QObject *parent) : SleepWatcher(QDBusConnection::systemBus(), parent) {}

SleepWatcher::SleepWatcher(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus_(bus) {
    if (!bus_.isConnected())
        return;
    // A match on the sender's well-known name also follows a logind that
    // starts (or restarts) after us.
    listening_ = bus_.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                              QLatin1String(kSignal), this, SLOT(onPrepareForSleep(bool)));
}

SleepWatcher::~SleepWatcher() {
    // These arguments must equal those given to connect, or the subscription is not found and
    // stays.
    if (listening_)
        bus_.disconnect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface),
                        QLatin1String(kSignal), this, SLOT(onPrepareForSleep(bool)));
}

void SleepWatcher::onPrepareForSleep(bool sleeping) {
    if (sleeping)
        emit willSleep();
    else
        emit didWake();
}

} // namespace vendrel
