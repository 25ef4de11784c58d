#include "core/sessions/quick_connect.h"

#include <limits>

namespace vendrel {
namespace {

bool isTrimmed(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Optional sign, one or more ASCII digits, a value within 64 bits and then
// within 1..65535.
std::optional<int> readPort(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (negative)
        value = -value;
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<int>(value);
}

// "ssh://" with the letters in either case. ASCII only: Qt's case folding
// would also take "\u017F" (long s) for an "s".
bool hasSshPrefix(QStringView text) {
    static constexpr char16_t prefix[] = u"ssh://";
    if (text.size() < 6)
        return false;
    for (qsizetype i = 0; i < 6; ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<QuickConnect> QuickConnect::parse(const QString &input) {
    qsizetype begin = 0, end = input.size();
    while (begin < end && isTrimmed(input[begin]))
        ++begin;
    while (end > begin && isTrimmed(input[end - 1]))
        --end;
    QStringView text = QStringView(input).sliced(begin, end - begin);

    QuickConnect target;
    if (hasSshPrefix(text)) {
        target.forcesSSH = true;
        text = text.sliced(6);
    }

    QStringView rest = text;
    if (const qsizetype at = text.lastIndexOf(QLatin1Char('@')); at >= 0) {
        target.user = text.first(at).toString();
        rest = text.sliced(at + 1);
    }

    QStringView host;
    std::optional<QStringView> portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = rest.sliced(1, close - 1);
        const QStringView after = rest.sliced(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':')))
                return std::nullopt;
            portText = after.sliced(1);
        }
    } else if (rest.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        host = rest.first(colon);
        portText = rest.sliced(colon + 1);
    } else {
        host = rest;  // no colon, or an IPv6 address without brackets
    }

    if (portText) {
        if (portText->isEmpty())
            return std::nullopt;
        target.port = readPort(*portText);
        if (!target.port)
            return std::nullopt;
    }

    if (host.isEmpty())
        return std::nullopt;
    for (QChar c : host) {
        if (c.isSpace())  // Unicode white space, line breaks included
            return std::nullopt;
    }
    target.host = host.toString();
    return target;
}

SettingsMap QuickConnect::settings() const {
    SettingsMap map{{QStringLiteral("HostName"), host}};
    if (!user.isEmpty())
        map.insert(QStringLiteral("UserName"), user);
    if (port)
        map.insert(QStringLiteral("PortNumber"), QString::number(*port));
    if (forcesSSH) {
        map.insert(QStringLiteral("Protocol"), QStringLiteral("ssh"));
        map.insert(QStringLiteral("PortNumber"), QString::number(port.value_or(22)));
    }
    return map;
}

} // namespace vendrel
