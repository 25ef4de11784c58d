/*
 * Splits configuration text into keyword and value pairs in a single pass. readSSHConfigLines cuts
 * at each line break, drops the comment, trims, and hands what is left to splitLine, which
 * lowercases the keyword so that later comparisons can be exact.
 */
#include "core/sshconfig/ssh_config_lines.h"

namespace vendrel {
namespace {

bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

// The line without its comment: the first "#" outside double quotes and
// everything after it. The quotes stay.
QStringView withoutComment(QStringView line) {
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"')
            inQuotes = !inQuotes;
        else if (line[i] == u'#' && !inQuotes)
            return line.first(i);
    }
    return line;
}

bool containsSpace(QStringView text) {
    for (QChar c : text)
        if (c.isSpace())
            return true;
    return false;
}

// An "=" separates only if no space stands before it: "Port = 22" splits there, but "SetEnv A=1"
// splits at the space and keeps "A=1" as the value. Expects a trimmed, non-empty line.
SSHConfigDirective splitLine(QStringView line) {
    SSHConfigDirective d;
    bool split = false;
    if (qsizetype eq = line.indexOf(u'='); eq >= 0) {
        QString before = trimSSHConfigBlanks(line.first(eq));
        if (!containsSpace(before)) {
            d.keyword = before;
            d.value = trimSSHConfigBlanks(line.sliced(eq + 1));
            split = true;
        }
    }
    if (!split) {
        qsizetype ws = 0;
        while (ws < line.size() && !line[ws].isSpace())
            ++ws;
        d.keyword = line.first(ws).toString();
        if (ws < line.size())
            d.value = trimSSHConfigBlanks(line.sliced(ws + 1));
    }
    d.keyword = d.keyword.toLower();
    // The length check keeps a lone quote from counting as both ends.
    if (d.value.size() >= 2 && d.value.startsWith(u'"') && d.value.endsWith(u'"'))
        d.value = d.value.sliced(1, d.value.size() - 2);
    return d;
}

} // namespace

bool isSSHConfigBlank(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimSSHConfigBlanks(QStringView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isSSHConfigBlank(text[begin]))
        ++begin;
    while (end > begin && isSSHConfigBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

QList<SSHConfigDirective> readSSHConfigLines(QStringView text) {
    QList<SSHConfigDirective> directives;
    qsizetype start = 0;
    // A last line without a break is read too; start then becomes size + 1 and ends the loop.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isLineBreak(text[end]))
            ++end;
        // The comment goes first, so that blanks before the "#" are trimmed as well. The empty
        // line between "\r" and "\n" is dropped below.
        QString line = trimSSHConfigBlanks(withoutComment(text.sliced(start, end - start)));
        if (!line.isEmpty())
            directives.append(splitLine(line));
        start = end + 1;
    }
    return directives;
}

} // namespace vendrel
