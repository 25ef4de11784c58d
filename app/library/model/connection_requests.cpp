// The connections the library opens: a saved session's effective
// settings, quick connect and the command line.
#include <QCoreApplication>

#include "app/library/model/session_library.h"
#include "core/base/zarvo_command_line.h"
#include "core/base/zarvo_map.h"

namespace vendrel {

// The jump host is applied after the defaults are merged in, so a jump session named in the
// defaults counts as well. Passing the session's own id keeps a session that names itself from
// being routed through itself.
SettingsMap SessionLibrary::effectiveSettings(const SavedSession &session) const {
    SettingsMap settings = SessionStore::effectiveSettings(defaults_, session.settings);
    applyJumpHost(settings, session.id);
    return settings;
}

ConnectionRequest SessionLibrary::quickConnectRequest(const QuickConnect &target) const {
    ConnectionRequest r;
    // User "root" and host "db1" give "root@db1"; without a user the title is just "db1".
    r.title = target.user.isEmpty() ? target.host : target.user + QLatin1Char('@') + target.host;
    // Typed at the keyboard: never through the defaults' jump host.
    r.settings = SessionStore::effectiveSettings(defaults_, target.settings());
    return r;
}

// Expects effective settings, since the protocol or host may come from the defaults. A local shell
// needs no target, a serial connection needs its line, and any other protocol, a missing one
// included, needs a host name.
bool SessionLibrary::hasDestination(const SettingsMap &settings) {
    const QString protocol = settings.value(QStringLiteral("Protocol"));
    if (protocol == QLatin1String("local"))
        return true;
    const QString key = protocol == QLatin1String("serial") ? QStringLiteral("SerialLine") : QStringLiteral("HostName");
    return !settings.value(key).isEmpty();
}

std::optional<ConnectionRequest> SessionLibrary::request(const ZarvoCommandLine &commandLine) {
    return request(commandLine.loadSession(), commandLine.settings());
}

std::optional<ConnectionRequest> SessionLibrary::request(const std::optional<QString> &loadSession,
                                                         const SettingsMap &commandLine) {
    SettingsMap base;
    std::optional<QUuid> sessionId;
    QString title;
    if (loadSession) {
        // The match is exact and case-sensitive; if several sessions share a name, the first in
        // the list is taken.
        const auto it = std::find_if(sessions_.cbegin(), sessions_.cend(),
                                     [&](const SavedSession &s) { return s.name == *loadSession; });
        if (it == sessions_.cend()) {
            setLastError(QCoreApplication::translate("vendrel::SessionLibrary", "No saved session named \"%1\"").arg(*loadSession));
            return std::nullopt;
        }
        base = it->settings;
        title = it->name;
        sessionId = it->id;
    }

    // The command line is laid over the session's own settings, not over the effective ones; the
    // defaults come in underneath at the end. A key given on the command line thus beats the
    // session, and the session beats the defaults.
    SettingsMap merged = base;
    for (auto it = commandLine.cbegin(); it != commandLine.cend(); ++it)
        merged.insert(it.key(), it.value());
    // Forwardings and host keys given on the command line add to those of
    // the session or the defaults.
    const SettingsMap effectiveBase = SessionStore::effectiveSettings(defaults_, base);
    // The loop above has already replaced the base value with the command line's. Where both
    // exist, this puts back the base entries, followed by those of the command line. If either is
    // absent, the ordinary merge is already right.
    for (const QString &key : {QStringLiteral("PortForwardings"), QStringLiteral("SSHManualHostKeys")}) {
        const QString baseValue = effectiveBase.value(key);
        if (!commandLine.contains(key) || baseValue.isEmpty())
            continue;
        merged.insert(key, ZarvoMap::encode(ZarvoMap::decode(baseValue) + ZarvoMap::decode(commandLine.value(key))));
    }

    SettingsMap settings = SessionStore::effectiveSettings(defaults_, merged);
    // Without a loaded session the id is empty, so any jump session named in the settings applies.
    applyJumpHost(settings, sessionId);
    // No error is set here, unlike for an unknown session name: an empty result with lastError
    // untouched means that no destination was given.
    if (!hasDestination(settings))
        return std::nullopt;

    // A host given on the command line may lead somewhere other than the saved session's host, so
    // the saved name is replaced by one built from the final settings. UserName "root" and
    // HostName "db1" give "root@db1"; an empty user leaves "db1".
    if (title.isEmpty() || commandLine.contains(QStringLiteral("HostName"))) {
        const QString protocol = settings.value(QStringLiteral("Protocol"));
        if (protocol == QLatin1String("local")) {
            title = QCoreApplication::translate("vendrel::SessionLibrary", "Local Shell");
        } else if (protocol == QLatin1String("serial")) {
            title = settings.value(QStringLiteral("SerialLine"));
        } else {
            QStringList parts;
            for (const char *key : {"UserName", "HostName"})
                if (const QString v = settings.value(QLatin1String(key)); !v.isEmpty())
                    parts << v;
            title = parts.join(QLatin1Char('@'));
        }
    }

    ConnectionRequest r;
    r.sessionID = sessionId;
    r.title = title;
    // The map is moved out last because the title above is read from it.
    r.settings = std::move(settings);
    return r;
}

} // namespace vendrel
