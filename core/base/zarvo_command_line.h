// The application's command line: the traditional single-dash options
// ("-ssh", "-P 2222", "-l user", "-L 8080:db:5432", "-load name", ...) and a
// target host or serial line, turned into a settings map in the session
// helper's keyword vocabulary. Parsing opens nothing, reads no saved
// session and applies no defaults; the only side effect is reading the file
// named by "-m".
#pragma once

#include <optional>
#include <variant>

#include <QMap>
#include <QString>
#include <QStringList>

namespace vendrel {

class ZarvoCommandLine {
public:
    struct ParseError {
        enum class Kind { missingArgument, unknownOption, invalidValue, unreadableFile };
        Kind kind = Kind::missingArgument;
        // The option (missingArgument, invalidValue: "host" for the
        // target), the argument (unknownOption) or the path (unreadableFile).
        QString text;
        // The rejected value (invalidValue only).
        QString value;

        static ParseError missingArgument(const QString &option);
        static ParseError unknownOption(const QString &argument);
        static ParseError invalidValue(const QString &option, const QString &value);
        static ParseError unreadableFile(const QString &path);

        // The form shown after "Invalid command-line arguments: ", e.g.
        // invalidValue(option: "-P", value: "abc"); quotes, backslashes and
        // control characters inside the quotes are escaped.
        QString toString() const;

        friend bool operator==(const ParseError &, const ParseError &) = default;
    };

    using Result = std::variant<ZarvoCommandLine, ParseError>;

    ZarvoCommandLine() = default;
    ZarvoCommandLine(std::optional<QString> loadSession, QMap<QString, QString> settings,
                     QStringList ignored);

    // `arguments` without the program path (and without the options Qt
    // took for itself). Stops at the first error, with no partial result.
    static Result parse(const QStringList &arguments);

    // The saved session named by "-load" (the last one wins).
    const std::optional<QString> &loadSession() const { return loadSession_; }
    // Only what the command line set.
    const QMap<QString, QString> &settings() const { return settings_; }
    // Options accepted without effect, as written, once per occurrence.
    const QStringList &ignored() const { return ignored_; }

    // A session to load, a host or a serial line (even an empty one).
    bool hasTarget() const;

    friend bool operator==(const ZarvoCommandLine &, const ZarvoCommandLine &) = default;

private:
    std::optional<QString> loadSession_;
    QMap<QString, QString> settings_;
    QStringList ignored_;
};

} // namespace vendrel
