#include "core/sessions/snippet_expander.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include <QSet>
#include <QTextBoundaryFinder>

namespace vendrel {

namespace {

// The text as user-perceived characters, with forward searches for "{",
// "}" and "}}". The tokeniser only ever asks from positions that do not go
// backwards, so each search resumes where the last one stopped or reuses
// its answer: every kind of search crosses the text once.
class Walk {
public:
    explicit Walk(const QString &text) : text_(text)
    {
        // In plain ASCII every code unit is a character as far as braces
        // go (CR LF is one character, but holds no brace); only other text
        // needs the grapheme rules.
        const bool ascii = std::all_of(text.cbegin(), text.cend(),
                                       [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            size_ = std::size_t(text.size());
        } else {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            starts_.push_back(0);
            while (finder.toNextBoundary() >= 0 && finder.position() > starts_.back())
                starts_.push_back(finder.position());
            if (starts_.back() != text.size())
                starts_.push_back(text.size());
            size_ = starts_.size() - 1;
        }
    }

    std::size_t size() const { return size_; }

    // Whether character i is exactly c, without combining marks.
    bool is(std::size_t i, char16_t c) const
    {
        if (i >= size_)
            return false;
        if (starts_.empty())
            return text_.at(qsizetype(i)) == c;
        return starts_[i + 1] - starts_[i] == 1 && text_.at(starts_[i]) == c;
    }

    // The text of characters [from, to).
    QStringView span(std::size_t from, std::size_t to) const
    {
        if (from >= to)
            return {};
        return QStringView(text_).mid(offset(from), offset(to) - offset(from));
    }

    // The first "{", "}" or "}}" at or after i (size() or more when none).
    std::size_t nextOpen(std::size_t i)
    {
        return next(open_, i, [this](std::size_t j) { return is(j, u'{'); });
    }
    std::size_t nextClose(std::size_t i)
    {
        return next(close_, i, [this](std::size_t j) { return is(j, u'}'); });
    }
    std::size_t nextDoubleClose(std::size_t i)
    {
        return next(doubleClose_, i,
                    [this](std::size_t j) { return is(j, u'}') && is(j + 1, u'}'); });
    }

private:
    struct Search {
        std::size_t from = 0;  // the last position asked from
        std::size_t found = 0; // its answer (size() when none)
        bool started = false;
    };

    qsizetype offset(std::size_t i) const
    {
        return starts_.empty() ? qsizetype(i) : starts_[i];
    }

    template <typename Match>
    std::size_t next(Search &s, std::size_t i, Match match)
    {
        Q_ASSERT(!s.started || i >= s.from);
        if (!s.started || i > s.found) {
            // Nothing before i can match any more: search on from there.
            std::size_t j = i;
            while (j < size_ && !match(j))
                ++j;
            s.found = j;
            s.started = true;
        }
        s.from = i;
        return s.found;
    }

    const QString &text_;
    std::size_t size_ = 0;
    std::vector<qsizetype> starts_; // character starts plus the end; empty for ASCII
    Search open_, close_, doubleClose_;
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
    Walk walk(text);
    const std::size_t n = walk.size();
    QList<Token> tokens;
    // Literal text is always a stretch of the original between two
    // placeholders: keep where it began and cut it out when one comes.
    std::size_t literalFrom = 0;
    auto flush = [&](std::size_t to) {
        if (to > literalFrom)
            tokens.append(Token::literal(walk.span(literalFrom, to).toString()));
    };

    std::size_t i = 0;
    while (i < n) {
        const std::size_t open = walk.nextOpen(i);
        if (open >= n)
            break;
        i = open;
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
                    flush(i);
                    tokens.append(Token::prompt(walk.span(i + 2, nameEnd).toString(), optional));
                    i = close + 2;
                    literalFrom = i;
                } else {
                    // "{{}}" and "{{?}}": the first brace is text, and the
                    // walk goes on at the second.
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
                flush(i);
                tokens.append(Token::builtin(name.toString()));
                i = close + 1;
                literalFrom = i;
                continue;
            }
        }
        ++i;
    }
    flush(n);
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

QHash<QString, QString> SnippetExpander::builtins(const SettingsMap &settings,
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

QString SnippetExpander::expand(const QString &text, const SettingsMap &settings,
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
