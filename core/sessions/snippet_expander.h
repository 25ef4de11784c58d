// Placeholders in snippet text. "{name}" with one of the built-in names
// inserts a value from the session or the clock; "{{name}}" asks the user
// ("{{name?}}" optionally). Everything else, unmatched braces included, is
// literal text; there is no escape character.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/sessions/settings_map.h"

namespace vendrel {

namespace SnippetExpander {

struct Token {
    enum class Kind { literal, builtin, prompt };
    Kind kind = Kind::literal;
    // The literal text, the built-in name or the prompt name.
    QString text;
    // Prompt tokens only: the name ended in "?".
    bool optional = false;

    static Token literal(const QString &text) { return {Kind::literal, text, false}; }
    static Token builtin(const QString &name) { return {Kind::builtin, name, false}; }
    static Token prompt(const QString &name, bool optional) { return {Kind::prompt, name, optional}; }

    friend bool operator==(const Token &, const Token &) = default;
};

// One question for the placeholder sheet.
struct PromptVariable {
    QString name;
    bool optional = false;

    friend bool operator==(const PromptVariable &, const PromptVariable &) = default;
};

// "host", "user", "port", "session", "date", "time", "timestamp".
const QStringList &builtinNames();

// Splits text into literal runs and placeholders, walking user-perceived
// characters (a brace with a combining mark is not a brace). Linear time.
QList<Token> tokenise(const QString &text);

// The prompt placeholders in order of first appearance, each name once with
// the optional flag of its first occurrence.
QList<PromptVariable> promptVariables(const QString &text);
bool hasPromptVariables(const QString &text);

// The built-in values: HostName, UserName and PortNumber from the settings
// (empty when absent), the session title, and the time as "yyyy-MM-dd",
// "HH:mm:ss" (ASCII digits, 24 hours, the user's time zone) and whole
// seconds since 1970 (cut toward zero).
QHash<QString, QString> builtins(const SettingsMap &settings, const QString &sessionTitle,
                                 const QDateTime &time);

// The command to send: literals as written, built-ins filled in, prompts
// replaced by their answers (empty without one). Nothing is quoted for the
// shell: values go in as they are.
QString expand(const QString &text, const SettingsMap &settings,
               const QString &sessionTitle, const QHash<QString, QString> &answers,
               const QDateTime &time);

} // namespace SnippetExpander

} // namespace vendrel
