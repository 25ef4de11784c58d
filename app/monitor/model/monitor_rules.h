// The server monitor's rules as plain functions: which sessions are
// monitored, which settings restart a monitor, what the helper is started
// with, how long a failed monitor waits, and which saved account supplies
// a user name.
#pragma once

#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

#include "app/monitor/model/monitor_status.h"
#include "core/sessions/saved_session.h"
#include "core/sessions/settings_map.h"

namespace vendrel::MonitorRules {

// At most this many monitors run at once.
inline constexpr int kMaxMonitors = 10;

// Has app settings with monitoring on, and its own settings name no
// protocol or "ssh".
bool isEligible(const SavedSession &session);

// The 46 keys whose change restarts a monitor; besides them every key
// beginning "Bug" or "Try" does.
const QSet<QString> &connectionRelevantKeys();
bool isConnectionRelevant(const QString &key);
SettingsMap connectionRelevantSettings(const SettingsMap &settings);

// What a monitor is started with; a change restarts it.
struct SpawnConfig {
    SettingsMap settings; // connection-relevant helper settings
    MonitorConfig monitor;
    friend bool operator==(const SpawnConfig &, const SpawnConfig &) = default;
};

// The helper settings with the monitor's six overrides over them: the
// sampling loop as the remote command, no terminal, no X11, agent or port
// forwarding, no session log.
SettingsMap withMonitorOverrides(SettingsMap helperSettings, const MonitorConfig &config);

// Milliseconds before the next attempt after the `failures`-th failure in
// a row: 60 s for a login or host key the user must fix, else 15 s
// doubling up to 300 s.
qint64 retryDelayMs(int failures, MonitorState::Kind state);

// The user name an account saved for the settings' host supplies: first
// one saved for the same host and port ("@host:port" at the end), then
// one for the same host ("@host:" anywhere); none without a host or match.
std::optional<QString> savedUserName(const SettingsMap &settings, const QStringList &accounts);

} // namespace vendrel::MonitorRules
