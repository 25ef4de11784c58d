// Account names and which saved secret could answer a helper's prompt.
#include "core/secrets/keychain_store.h"

#include "core/client/session_types.h"

namespace vendrel::KeychainStore {
namespace {

// A missing key reads as an empty string, so callers cannot tell it from a key set to nothing.
QString setting(const QMap<QString, QString> &settings, const char *key) {
    return settings.value(QString::fromLatin1(key));
}

// A host as the engine writes it into "<user>@<host>'s password: ": an
// IPv6 address without its brackets.
QString withoutBrackets(const QString &host) {
    // Two colons mark an IPv6 address: "[::1]" becomes "::1", while "[a:b]" keeps its brackets.
    if (host.size() > 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')) &&
        host.count(QLatin1Char(':')) >= 2)
        return host.mid(1, host.size() - 2);
    return host;
}

// The host the engine names in its password prompt: LogHost when set
// (without a port, which follows one colon outside brackets), else
// HostName.
QString promptHost(const QMap<QString, QString> &settings) {
    QString logHost = setting(settings, "LogHost");
    if (logHost.isEmpty())
        return withoutBrackets(setting(settings, "HostName"));
    // Only colons outside brackets count, since those inside belong to an address.
    int depth = 0;
    qsizetype colon = -1;
    int colons = 0;
    for (qsizetype i = 0; i < logHost.size(); ++i) {
        const QChar c = logHost.at(i);
        if (c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char(']') && depth > 0)
            --depth;
        else if (c == QLatin1Char(':') && depth == 0) {
            ++colons;
            colon = i;
        }
    }
    // Exactly one such colon starts a port: "gw:2222" gives "gw" and "[::1]:22" gives "::1". A
    // bare "fe80::1" has two and stays whole.
    if (colons == 1)
        logHost.truncate(colon);
    return withoutBrackets(logHost);
}

// The host of a prompt "<user>@<host>'s password" (an optional colon and
// blanks after it), or none for a prompt of another form.
std::optional<QString> hostOfUserAtHostPrompt(const QString &text) {
    static const QString suffix = QStringLiteral("'s password");
    // For "bob@gw's password: " the trim, the colon and the suffix go in turn, leaving "bob@gw"
    // and so the host "gw".
    QString t = text.trimmed();
    if (t.endsWith(QLatin1Char(':')))
        t.chop(1);
    if (!t.endsWith(suffix, Qt::CaseInsensitive))
        return std::nullopt;
    t.chop(suffix.size());
    // The last at sign is taken because a user name may itself contain one; "me@corp@gw" names the
    // host "gw".
    const qsizetype at = t.lastIndexOf(QLatin1Char('@'));
    // Both the user and the host must be non-empty.
    if (at <= 0 || at + 1 >= t.size())
        return std::nullopt;
    const QString host = t.mid(at + 1);
    for (const QChar c : host)
        if (c.isSpace())
            return std::nullopt;
    return host;
}

} // namespace

// The string is the lookup key for the saved item, so changing its layout would leave items stored
// under the old form unfound.
QString passwordAccount(const QString &protocol, const QString &user, const QString &host,
                        const QString &port) {
    return QStringLiteral("password:") + protocol + QLatin1Char(':') + user + QLatin1Char('@') +
           host + QLatin1Char(':') + port;
}

QString passphraseAccount(const QString &keyFilePath) {
    return QStringLiteral("passphrase:") + keyFilePath;
}

QString proxyAccount(const QString &proxyHost, const QString &proxyPort) {
    return QStringLiteral("proxy:") + proxyHost + QLatin1Char(':') + proxyPort;
}

// Local passphrase and proxy prompts are settled first; what remains must be a password bound for
// the server. No value means that no saved secret fits the prompt.
std::optional<QString> account(const PromptRequest &prompt, const QMap<QString, QString> &settings,
                               const std::optional<QString> &user) {
    // Only a single hidden field qualifies, as one secret cannot answer several fields and must
    // not go into an echoed one.
    if (prompt.fields.size() != 1 || prompt.fields.front().echo)
        return std::nullopt;
    const QString &text = prompt.fields.front().prompt;
    const QString lower = text.toLower();

    // Text sent by the server skips this block, so its wording cannot select the key's passphrase
    // or the proxy's password.
    if (!prompt.fromServer) {
        if (prompt.name == QLatin1String("SSH key passphrase") ||
            lower.contains(QLatin1String("passphrase"))) {
            const QString keyFile = setting(settings, "PublicKeyFile");
            if (keyFile.isEmpty())
                return std::nullopt;
            return passphraseAccount(keyFile);
        }
        // This has to come before the general password test, which a proxy prompt would also
        // match.
        if (lower.contains(QLatin1String("proxy")) && lower.contains(QLatin1String("password")))
            return proxyAccount(setting(settings, "ProxyHost"), setting(settings, "ProxyPort"));
    }

    if (!prompt.toServer)
        return std::nullopt;
    const QString trimmed = lower.trimmed();
    if (prompt.fromServer) {
        // The server's own wording must be the bare word, apart from case and outer blanks:
        // "Password: " passes, "New password:" does not.
        if (trimmed != QLatin1String("password") && trimmed != QLatin1String("password:"))
            return std::nullopt;
    } else if (!lower.contains(QLatin1String("password"))) {
        return std::nullopt;
    }

    // A prompt naming another host (a jump host's login) is not for the
    // session's saved password.
    if (const std::optional<QString> host = hostOfUserAtHostPrompt(text)) {
        // Brackets and case are ignored on both sides. A prompt that is not in the user and host
        // form skips this check.
        if (withoutBrackets(*host).compare(promptHost(settings), Qt::CaseInsensitive) != 0)
            return std::nullopt;
    }

    QString userName;
    const QString configured = setting(settings, "UserName");
    // The configured name wins, then the caller's, then the text before the at sign in the prompt:
    // "bob@gw's password: " gives "bob".
    if (!configured.isEmpty()) {
        userName = configured;
    } else if (user) {
        userName = *user;
    } else if (text.contains(QLatin1Char('@'))) {
        const QStringList pieces = text.split(QLatin1Char('@'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            userName = pieces.front();
    }
    if (userName.isEmpty())
        return std::nullopt;

    const QString protocolKey = QStringLiteral("Protocol");
    // Only a missing key falls back to ssh; one that is present but empty is used as it stands.
    const QString protocol = settings.contains(protocolKey) ? settings.value(protocolKey)
                                                            : QStringLiteral("ssh");
    // The account is built from HostName even when LogHost is set, since LogHost serves only to
    // match the prompt.
    return passwordAccount(protocol, userName, setting(settings, "HostName"),
                           setting(settings, "PortNumber"));
}

} // namespace vendrel::KeychainStore
