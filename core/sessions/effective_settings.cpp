// Effective settings (built-in defaults under the default settings under a
// session's own) and the filter that makes a map fit for the session helper.
#include "core/sessions/saved_session.h"
#include "core/sessions/session_store.h"

#include <string_view>

#include "protocol/settings_keywords.h"

namespace vendrel {
namespace {

// The application offers "0" Auto, "1" Force on, "2" Force off; the helper
// reads 0 force on, 1 force off, 2 auto. Forced on means the terminal
// controller echoes and edits itself, so the helper must not as well.
QString helperEchoEditValue(const QString &value) {
    if (value == QLatin1String("0"))
        return QStringLiteral("2");
    if (value == QLatin1String("1") || value == QLatin1String("2"))
        return QStringLiteral("1");
    return value;
}

// Keywords vendrel-session reads, the ones saved under a row's keyword
// (PingIntervalSecs, Colour0, FontName, ...) included. Anything else, a
// stray or synced key or a misspelt one, is not sent, so it can never be
// read as, or shadow, a real setting.
bool helperKnows(const QString &key) {
    const QByteArray utf8 = key.toUtf8();
    return vn_is_helper_keyword(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace

const SettingsMap &SessionStore::builtInDefaults() {
    static const SettingsMap defaults{
        {QStringLiteral("Protocol"), QStringLiteral("ssh")},
        {QStringLiteral("PortNumber"), QStringLiteral("22")},
        {QStringLiteral("TerminalType"), QStringLiteral("xterm-256color")},
        {QStringLiteral("PingIntervalSecs"), QStringLiteral("60")},
        {QStringLiteral("TCPKeepalives"), QStringLiteral("1")},
    };
    return defaults;
}

SettingsMap SessionStore::effectiveSettings(const DefaultSettings &defaults, const SettingsMap &settings) {
    SettingsMap result = builtInDefaults();
    for (auto it = defaults.settings.cbegin(); it != defaults.settings.cend(); ++it)
        result.insert(it.key(), it.value());
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        result.insert(it.key(), it.value());
    return result;
}

SettingsMap SavedSession::helperSettings(const SettingsMap &settings) {
    SettingsMap result;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        const QString &key = it.key();
        if (key.startsWith(appSettingPrefix()) || transientKeys().contains(key) || !helperKnows(key))
            continue;
        if (key == QLatin1String("LocalEcho") || key == QLatin1String("LocalEdit"))
            result.insert(key, helperEchoEditValue(it.value()));
        else
            result.insert(key, it.value());
    }
    return result;
}

} // namespace vendrel
