#include "core/sessions/snippet_expander.h"

#include <ctime>
#include <vector>

#include <QSet>
#include <QTextBoundaryFinder>

namespace vendrel {

namespace {

// One user-perceived character of the text.
struct Grapheme {
    qsizetype start;
    qsizetype length;
};

class Walk {
public:
    explicit Walk(const QString &text) : text_(text)
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        qsizetype start = 0;
        while (finder.toNextBoundary() >= 0) {
            const qsizetype end = finder.position();
            if (end <= start)
                break;
            chars_.push_back({start, end - start});
            start = end;
        }
        // Where the next "{", "}" and "}}" start, from every position on,
        // found once from the back so that no search is repeated.
        const std::size_t n = chars_.size();
        nextOpen_.assign(n + 1, n);
        nextClose_.assign(n + 1, n);
        nextDoubleClose_.assign(n + 1, n);
        for (std::size_t i = n; i-- > 0;) {
            nextOpen_[i] = is(i, u'{') ? i : nextOpen_[i + 1];
            nextClose_[i] = is(i, u'}') ? i : nextClose_[i + 1];
            nextDoubleClose_[i] = is(i, u'}') && is(i + 1, u'}') ? i : nextDoubleClose_[i + 1];
        }
    }

    std::size_t size() const { return chars_.size(); }

    // Whether character i is exactly c, without combining marks.
    bool is(std::size_t i, char16_t c) const
    {
        return i < chars_.size() && chars_[i].length == 1 && text_.at(chars_[i].start) == c;
    }

    QStringView at(std::size_t i) const { return span(i, i + 1); }

    // The text of characters [from, to).
    QStringView span(std::size_t from, std::size_t to) const
    {
        if (from >= to)
            return {};
        const qsizetype begin = chars_[from].start;
        const qsizetype end = chars_[to - 1].start + chars_[to - 1].length;
        return QStringView(text_).mid(begin, end - begin);
    }

    std::size_t nextOpen(std::size_t i) const { return nextOpen_[std::min(i, size())]; }
    std::size_t nextClose(std::size_t i) const { return nextClose_[std::min(i, size())]; }
    std::size_t nextDoubleClose(std::size_t i) const { return nextDoubleClose_[std::min(i, size())]; }

private:
    const QString &text_;
    std::vector<Grapheme> chars_;
    std::vector<std::size_t> nextOpen_;
    std::vector<std::size_t> nextClose_;
    std::vector<std::size_t> nextDoubleClose_;
};

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

const QStringList &SnippetExpander::builtinNames()
{
    static const QStringList names = {
        QStringLiteral("host"), QStringLiteral("user"), QStringLiteral("port"),
        QStringLiteral("session"), QStringLiteral("date"), QStringLiteral("time"),
        QStringLiteral("timestamp")};
    return names;
}

QList<SnippetExpander::Token> SnippetExpander::tokenise(const QString &text)
{
    const Walk walk(text);
    const std::size_t n = walk.size();
    QList<Token> tokens;
    QString buffer;
    auto flush = [&] {
        if (!buffer.isEmpty()) {
            tokens.append(Token::literal(buffer));
            buffer.clear();
        }
    };

    std::size_t i = 0;
    while (i < n) {
        if (!walk.is(i, u'{')) {
            buffer += walk.at(i);
            ++i;
            continue;
        }
        if (walk.is(i + 1, u'{')) {
            const std::size_t close = walk.nextDoubleClose(i + 2);
            if (close < n) {
                std::size_t nameEnd = close;
                bool optional = false;
                if (nameEnd > i + 2 && walk.is(nameEnd - 1, u'?')) {
                    --nameEnd;
                    optional = true;
                }
                if (nameEnd > i + 2) {
                    flush();
                    tokens.append(Token::prompt(walk.span(i + 2, nameEnd).toString(), optional));
                    i = close + 2;
                } else {
                    // "{{}}" and "{{?}}": the first brace is text, and the
                    // walk goes on at the second.
                    buffer += u'{';
                    ++i;
                }
                continue;
            }
        }
        // A single brace, or a double one without its closing pair.
        const std::size_t close = walk.nextClose(i + 1);
        if (close < n && walk.nextOpen(i + 1) > close) {
            const QStringView name = walk.span(i + 1, close);
            if (builtinNames().contains(name)) {
                flush();
                tokens.append(Token::builtin(name.toString()));
                i = close + 1;
                continue;
            }
        }
        buffer += u'{';
        ++i;
    }
    flush();
    return tokens;
}

QList<SnippetExpander::PromptVariable> SnippetExpander::promptVariables(const QString &text)
{
    QList<PromptVariable> variables;
    QSet<QString> seen;
    for (const Token &token : tokenise(text)) {
        if (token.kind != Token::Kind::prompt || seen.contains(token.text))
            continue;
        seen.insert(token.text);
        variables.append({token.text, token.optional});
    }
    return variables;
}

bool SnippetExpander::hasPromptVariables(const QString &text)
{
    for (const Token &token : tokenise(text)) {
        if (token.kind == Token::Kind::prompt)
            return true;
    }
    return false;
}

QHash<QString, QString> SnippetExpander::builtins(const QMap<QString, QString> &settings,
                                                  const QString &sessionTitle,
                                                  const QDateTime &time)
{
    const qint64 msecs = time.toMSecsSinceEpoch();
    // The calendar fields come from the second the instant lies in (floor),
    // the timestamp cuts toward zero: -1.5 s is 23:59:58 and "-1".
    const qint64 floorSecs = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    const qint64 truncSecs = msecs / 1000;

    // The user's zone as it is now: tzset() picks up a TZ changed since
    // the last call, which localtime_r alone need not do.
    tzset();
    const std::time_t when = static_cast<std::time_t>(floorSecs);
    std::tm local{};
    QString date;
    QString clock;
    if (localtime_r(&when, &local)) {
        // Fixed numeric forms: no locale's digits, calendar or 12-hour clock.
        date = QString::number(qint64(local.tm_year) + 1900).rightJustified(4, u'0') + u'-'
             + twoDigits(local.tm_mon + 1) + u'-' + twoDigits(local.tm_mday);
        clock = twoDigits(local.tm_hour) + u':' + twoDigits(local.tm_min) + u':'
              + twoDigits(local.tm_sec);
    }

    return {
        {QStringLiteral("host"), settings.value(QStringLiteral("HostName"))},
        {QStringLiteral("user"), settings.value(QStringLiteral("UserName"))},
        {QStringLiteral("port"), settings.value(QStringLiteral("PortNumber"))},
        {QStringLiteral("session"), sessionTitle},
        {QStringLiteral("date"), date},
        {QStringLiteral("time"), clock},
        {QStringLiteral("timestamp"), QString::number(truncSecs)},
    };
}

QString SnippetExpander::expand(const QString &text, const QMap<QString, QString> &settings,
                                const QString &sessionTitle, const QHash<QString, QString> &answers,
                                const QDateTime &time)
{
    const QList<Token> tokens = tokenise(text);
    QHash<QString, QString> values;
    for (const Token &token : tokens) {
        if (token.kind == Token::Kind::builtin) {
            values = builtins(settings, sessionTitle, time);
            break;
        }
    }
    QString result;
    for (const Token &token : tokens) {
        switch (token.kind) {
        case Token::Kind::literal:
            result += token.text;
            break;
        case Token::Kind::builtin:
            result += values.value(token.text);
            break;
        case Token::Kind::prompt:
            result += answers.value(token.text);
            break;
        }
    }
    return result;
}

} // namespace vendrel
