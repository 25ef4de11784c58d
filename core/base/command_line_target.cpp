/*
 * Splits a command-line target into user, host and port by cutting pieces off a view of the text,
 * and turns the result into session settings. The order of the cuts matters: the scheme goes
 * first, because its colon would otherwise pass for the one before a port, then the user, which
 * may hold colons itself, and only then the host is read. Malformed input yields nothing rather
 * than a partial target.
 */
#include "core/base/command_line_target.h"

#include "core/base/decimal_text.h"

namespace vendrel {
namespace {

// Tabs and Unicode space separators only. A line break is not trimmed, so "db\n" keeps it and is
// refused by the white-space check on the host.
bool isTrimmed(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

bool startsWithSshScheme(QStringView text) {
    static constexpr char16_t kScheme[] = u"ssh://";
    // Seven units with the terminating zero, less one: 6, the same number the parser skips.
    constexpr qsizetype length = sizeof kScheme / sizeof kScheme[0] - 1;
    if (text.size() < length)
        return false;
    // ASCII letters only: no case folding of look-alikes such as U+017F.
    for (qsizetype i = 0; i < length; ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
        if (c != kScheme[i])
            return false;
    }
    return true;
}

} // namespace

QMap<QString, QString> CommandLineTarget::settings() const {
    QMap<QString, QString> map;
    map.insert(QStringLiteral("HostName"), host);
    if (!user.isEmpty())
        map.insert(QStringLiteral("UserName"), user);
    if (port)
        map.insert(QStringLiteral("PortNumber"), QString::number(*port));
    if (forcesSSH) {
        map.insert(QStringLiteral("Protocol"), QStringLiteral("ssh"));
        map.insert(QStringLiteral("PortNumber"),
                   port ? QString::number(*port) : QStringLiteral("22"));
    }
    return map;
}

std::optional<CommandLineTarget> parseCommandLineTarget(const QString &text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    QStringView rest = QStringView(text).mid(begin, end - begin);

    CommandLineTarget target;
    if (startsWithSshScheme(rest)) {
        target.forcesSSH = true;
        rest = rest.mid(6);
    }
    // The last "@" separates, so "a@b@db" has the user "a@b".
    if (qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
        target.user = rest.left(at).toString();
        rest = rest.mid(at + 1);
    }

    QStringView host, portText;
    bool hasPort = false;
    if (rest.startsWith(u'[')) {
        qsizetype close = rest.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        // "[::1]:2222" gives the host "::1" and the port text "2222"; after the bracket only a
        // colon may follow.
        host = rest.mid(1, close - 1);
        QStringView after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(u':'))
                return std::nullopt;
            portText = after.mid(1);
            hasPort = true;
        }
    } else if (rest.count(u':') == 1) {
        qsizetype colon = rest.indexOf(u':');
        host = rest.left(colon);
        portText = rest.mid(colon + 1);
        hasPort = true;
    } else {
        // No ":" or several (an IPv6 address without brackets): no port.
        host = rest;
    }
    // hasPort tells "db:" from "db": the first has an empty port text and is refused.
    if (hasPort) {
        target.port = readPort(portText);
        if (!target.port)
            return std::nullopt;
    }
    if (host.isEmpty())
        return std::nullopt;
    for (QChar c : host)
        if (c.isSpace())
            return std::nullopt;
    target.host = host.toString();
    return target;
}

} // namespace vendrel
