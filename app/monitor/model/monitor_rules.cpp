/*
 * Holds the monitor's decisions as functions of their arguments: which sessions qualify, which
 * settings affect the connection, how long to wait after a failure and which saved user name fits
 * a host. Nothing is remembered between calls except a fixed set of setting names. The helper's
 * settings are also prepared here, by turning a session into one that runs the monitor command
 * with its extras switched off.
 */
#include "app/monitor/model/monitor_rules.h"

#include <algorithm>

#include "core/sessions/command_run.h"
#include "core/sessions/monitor_script.h"

namespace vendrel {

bool MonitorStatusSource::canMonitor(const SavedSession &session) {
    // A session without a protocol entry counts as ssh. Only the protocol is looked at;
    // isEligible() also requires monitoring to be enabled.
    return session.settings.value(QStringLiteral("Protocol"), QStringLiteral("ssh")) == QLatin1String("ssh");
}

const char *monitorStateName(MonitorState::Kind kind) {
    // There is no default case, so a compiler that checks switches can point out a newly added
    // kind.
    switch (kind) {
    case MonitorState::Kind::unreachable: return "unreachable";
    case MonitorState::Kind::connecting: return "connecting";
    case MonitorState::Kind::live: return "live";
    case MonitorState::Kind::unsupported: return "unsupported";
    case MonitorState::Kind::needsCredentials: return "needsCredentials";
    case MonitorState::Kind::needsHostKey: return "needsHostKey";
    case MonitorState::Kind::queued: return "queued";
    }
    return "?";
}

namespace MonitorRules {

bool isEligible(const SavedSession &session) {
    if (!session.appSettings || !session.appSettings->monitor.enabled)
        return false;
    const auto protocol = session.settings.constFind(QStringLiteral("Protocol"));
    return protocol == session.settings.cend() || *protocol == QLatin1String("ssh");
}

const QSet<QString> &connectionRelevantKeys() {
    // Built on the first call and then shared, so the returned reference stays valid.
    static const QSet<QString> keys = [] {
        QSet<QString> s;
        for (const char *k :
             {"HostName", "PortNumber", "Protocol", "AddressFamily", "ProxyType", "ProxyHost", "ProxyPort",
              "ProxyUsername", "ProxyTelnetCommand", "ProxyDNS", "ProxyExcludeList", "ProxyLocalhost",
              "ProxyMethod", "ConnectionSharing", "ConnectionSharingUpstream", "ConnectionSharingDownstream",
              "UserName", "UserNameFromEnvironment", "LocalUserName", "ChangeUsername", "PublicKeyFile",
              "DetachedCertificate", "AuthPlugin", "AuthKI", "AuthTIS", "AuthGSSAPI", "AuthGSSAPIKEX", "GSSAPI",
              "GSSCustom", "GssapiFwd", "GssapiRekey", "SshNoAuth", "SshNoTrivialAuth", "PreferKnownHostKeys",
              "SSHManualHostKeys", "HostKey", "SshProt", "SSH2DES", "Cipher", "KEX", "Compression", "RekeyTime",
              "RekeyBytes", "SshBanner", "TCPNoDelay", "TCPKeepalives"})
            s.insert(QString::fromLatin1(k));
        return s;
    }();
    return keys;
}

bool isConnectionRelevant(const QString &key) {
    // The two prefixes cover whole families of settings that are not listed by name. The
    // comparison is case-sensitive.
    return connectionRelevantKeys().contains(key) || key.startsWith(QLatin1String("Bug")) ||
           key.startsWith(QLatin1String("Try"));
}

SettingsMap connectionRelevantSettings(const SettingsMap &settings) {
    SettingsMap out;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        if (isConnectionRelevant(it.key()))
            out.insert(it.key(), it.value());
    return out;
}

SettingsMap withMonitorOverrides(SettingsMap helperSettings, const MonitorConfig &config) {
    SettingsMap s = CommandRun::settings(std::move(helperSettings), MonitorScript::command(config));
    // Inserted after the command settings because insert() replaces an existing value: the
    // session's own forwarding and logging choices must not apply to the monitor.
    s.insert(QStringLiteral("X11Forward"), QStringLiteral("0"));
    s.insert(QStringLiteral("AgentFwd"), QStringLiteral("0"));
    s.insert(QStringLiteral("PortForwardings"), QString());
    s.insert(QStringLiteral("LogType"), QStringLiteral("0"));
    return s;
}

qint64 retryDelayMs(int failures, MonitorState::Kind state) {
    // These states wait a fixed minute, however many failures came before.
    if (state == MonitorState::Kind::needsCredentials || state == MonitorState::Kind::needsHostKey)
        return 60'000;
    // Doubles from 15 s: failures 1 to 5 give 15, 30, 60, 120 and 240 s, and from 6 on the 480 s
    // is cut to 300 s. The clamp also keeps the shift from being negative or too large.
    const int exponent = std::clamp(failures - 1, 0, 5);
    return std::min<qint64>(15'000LL << exponent, 300'000);
}

namespace {

// "password:<protocol>:<user>@..." → the user.
std::optional<QString> userOf(const QString &account) {
    static const QString prefix = QStringLiteral("password:");
    if (!account.startsWith(prefix))
        return std::nullopt;
    const QStringView rest = QStringView(account).mid(prefix.size());
    const qsizetype colon = rest.indexOf(u':');
    const qsizetype at = rest.indexOf(u'@');
    // A first colon behind the "@" belongs to the port, which means the protocol part is missing.
    if (colon < 0 || at < 0 || colon > at)
        return std::nullopt;
    const QString user = rest.mid(colon + 1, at - colon - 1).toString();
    if (user.isEmpty())
        return std::nullopt;
    return user;
}

} // namespace

// Within each pass the first account in list order that yields a user wins. Without a host name
// nothing can match.
std::optional<QString> savedUserName(const SettingsMap &settings, const QStringList &accounts) {
    const QString host = settings.value(QStringLiteral("HostName"));
    if (host.isEmpty())
        return std::nullopt;
    const QString port = settings.value(QStringLiteral("PortNumber"));
    // The same port first, as a whole ending, so port 22 never takes the
    // user saved for port 2222 of the same host.
    const QString exact = QLatin1Char('@') + host + QLatin1Char(':') + port;
    for (const QString &account : accounts)
        if (account.endsWith(exact))
            if (auto user = userOf(account))
                return user;
    // The second pass accepts another port of the same host. The "@" and the colon enclose the
    // name, so "example.net" does not match an account for "db.example.net".
    const QString anyPort = QLatin1Char('@') + host + QLatin1Char(':');
    for (const QString &account : accounts)
        if (account.contains(anyPort))
            if (auto user = userOf(account))
                return user;
    return std::nullopt;
}

} // namespace MonitorRules
} // namespace vendrel
