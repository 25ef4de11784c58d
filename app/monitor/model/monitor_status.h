// What the server monitor publishes per saved session: a state and the
// latest figures. The library window reads it through MonitorStatusSource,
// without knowing the service behind it.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QUuid>

#include "core/sessions/monitor_samples.h"

namespace vendrel {

struct SavedSession;

struct MonitorState {
    enum class Kind {
        unreachable,      // the last attempt failed; `text` says why
        connecting,       // a helper runs, no sample in this attempt yet
        live,             // samples arrive
        unsupported,      // samples arrive, but the server has no CPU counters
        needsCredentials, // no saved user name or password could log in
        needsHostKey,     // the host key is unknown or changed: connect once interactively
        queued,           // monitoring is on, but ten others come first
    };

    Kind kind = Kind::connecting;
    QString text; // unreachable only

    static MonitorState unreachable(QString text) { return {Kind::unreachable, std::move(text)}; }
    static MonitorState of(Kind kind) { return {kind, QString()}; }

    friend bool operator==(const MonitorState &, const MonitorState &) = default;
};

// A printable name for logs and tests ("unreachable", "connecting", ...).
const char *monitorStateName(MonitorState::Kind kind);

struct MonitorStatus {
    MonitorState state;
    ServerMetrics metrics;

    friend bool operator==(const MonitorStatus &, const MonitorStatus &) = default;
};

using MonitorStatusMap = QHash<QUuid, MonitorStatus>;

// The monitor as the library window sees it.
class MonitorStatusSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~MonitorStatusSource() override = default;

    // Saved-session id to its status; a session without an entry shows no
    // monitor line.
    virtual const MonitorStatusMap &status() const = 0;

    // Whether monitoring is offered for the session at all: its own
    // "Protocol" setting ("ssh" when absent) is "ssh".
    static bool canMonitor(const SavedSession &session);

signals:
    // After every change of status(), once per change.
    void statusChanged();
};

} // namespace vendrel
