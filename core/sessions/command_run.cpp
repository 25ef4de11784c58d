#include "core/sessions/command_run.h"

namespace vendrel::CommandRun {

QString portableCommand(const QString &script) {
    // Letters, digits and blanks stay as they are (nothing reads them in
    // single quotes, nor printf in its format); every other byte becomes
    // \ooo, so no quote, backslash, "%", "!" or "$" reaches a shell.
    QString body;
    const QByteArray bytes = script.toUtf8();
    body.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') {
            body += QLatin1Char(char(c));
        } else {
            body += QLatin1Char('\\');
            body += QLatin1Char(char('0' + ((c >> 6) & 7)));
            body += QLatin1Char(char('0' + ((c >> 3) & 7)));
            body += QLatin1Char(char('0' + (c & 7)));
        }
    }
    return QStringLiteral("exec /bin/sh -c 'eval \"$(printf \"") + body + QStringLiteral("\")\"'");
}

SettingsMap settings(SettingsMap helperSettings, const QString &script) {
    helperSettings.insert(QStringLiteral("RemoteCommand"), portableCommand(script));
    helperSettings.insert(QStringLiteral("NoPTY"), QStringLiteral("1"));
    return helperSettings;
}

} // namespace vendrel::CommandRun
