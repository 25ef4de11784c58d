// The command line's parse errors and their text form.
#include "core/base/zarvo_command_line.h"

namespace vendrel {
namespace {

// Inside the quotes: the quote and backslash escaped, the common control
// characters by name, other control characters (C0, DEL, C1) as \u{XX}, so
// the message shows exactly what was typed and cannot break its own line.
QString quoted(const QString &text) {
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case 0:
            out += QStringLiteral("\\0");
            break;
        default:
            if (c.category() == QChar::Other_Control)
                out += QStringLiteral("\\u{") +
                       QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0') + u'}';
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

} // namespace

using ParseError = ZarvoCommandLine::ParseError;

ParseError ParseError::missingArgument(const QString &option) {
    return {Kind::missingArgument, option, QString()};
}

ParseError ParseError::unknownOption(const QString &argument) {
    return {Kind::unknownOption, argument, QString()};
}

ParseError ParseError::invalidValue(const QString &option, const QString &value) {
    return {Kind::invalidValue, option, value};
}

ParseError ParseError::unreadableFile(const QString &path) {
    return {Kind::unreadableFile, path, QString()};
}

QString ParseError::toString() const {
    switch (kind) {
    case Kind::missingArgument:
        return QStringLiteral("missingArgument(%1)").arg(quoted(text));
    case Kind::unknownOption:
        return QStringLiteral("unknownOption(%1)").arg(quoted(text));
    case Kind::invalidValue:
        return QStringLiteral("invalidValue(option: %1, value: %2)").arg(quoted(text), quoted(value));
    case Kind::unreadableFile:
        return QStringLiteral("unreadableFile(%1)").arg(quoted(text));
    }
    return QString();
}

} // namespace vendrel
