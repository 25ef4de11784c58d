/*
 * Takes and returns a logind sleep inhibitor over D-Bus. hold() records the wish and request()
 * sends one asynchronous call, whose reply handler stores the descriptor only if the wish still
 * stands. Because pending_ blocks a second call, hold, release, hold in quick succession sends one
 * request and keeps its answer. The inhibitor lasts as long as fd_ is valid, and heldChanged
 * follows fd_.
 */
#include "core/system/sleep_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vendrel {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kInterface[] = "org.freedesktop.login1.Manager";

} // namespace

SleepInhibitor::SleepInhibitor(QString who, QString why, QObject *parent)
    : SleepInhibitor(QDBusConnection::systemBus(), std::move(who), std::move(why), parent) {}

SleepInhibitor::SleepInhibitor(const QDBusConnection &bus, QString who, QString why, QObject *parent)
    : QObject(parent), bus_(bus), who_(std::move(who)), why_(std::move(why)) {}

SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::hold() {
    wanted_ = true;
    if (!isHeld() && !pending_)
        request();
}

void SleepInhibitor::release() {
    wanted_ = false;
    if (!isHeld())
        return;
    // Our copy is the last one: closing it ends the inhibitor.
    fd_ = QDBusUnixFileDescriptor();
    emit heldChanged(false);
}

void SleepInhibitor::request() {
    if (!bus_.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kInterface), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << who_ << why_ << QStringLiteral("delay");
    pending_ = true;
    // As a child of this object the watcher dies with it, so no reply reaches a destroyed
    // inhibitor.
    auto *watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Cleared before the early returns; otherwise one failed call would block all later
        // requests.
        pending_ = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        // A failure (no logind, not allowed) leaves nothing held; the next
        // hold() asks again.
        if (reply.isError() || !reply.value().isValid())
            return;
        if (!wanted_)
            return; // released while asking: the reply's copy closes here
        fd_ = reply.value();
        emit heldChanged(true);
    });
}

} // namespace vendrel
