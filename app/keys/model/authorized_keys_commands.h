// The two shell scripts that change a server's ~/.ssh/authorized_keys for
// the key manager, and the reading of their result line. Pure functions.
//
// Both are POSIX sh scripts (run through CommandRun::portableCommand, so the
// login shell only ever hands them to /bin/sh). The key's base64 field K
// reaches awk through the environment, never through awk's -v (which would
// rewrite backslashes); a line counts as holding the key when any of its
// blank-separated fields is K (a trailing CR dropped), so a copy behind
// options is found too. Each ends by printing one line
// "<token> <marker word> <account>", the token being new for every run, so
// no other output (a banner, a comment in the file) can pass for it.
#pragma once

#include <optional>

#include <QString>

namespace vendrel::AuthorizedKeys {

// What the run's watch looks for: "<token> VENDREL-INSTALL-" or
// "<token> VENDREL-REMOVE-".
inline const QString kInstallPrefix = QStringLiteral("VENDREL-INSTALL-");
inline const QString kRemovePrefix = QStringLiteral("VENDREL-REMOVE-");
inline const QString kInstallOk = QStringLiteral("VENDREL-INSTALL-OK");
inline const QString kInstallPresent = QStringLiteral("VENDREL-INSTALL-PRESENT");
inline const QString kRemoveOk = QStringLiteral("VENDREL-REMOVE-OK");
inline const QString kRemoveAbsent = QStringLiteral("VENDREL-REMOVE-ABSENT");

// A new random token (24 lower-case hex digits).
QString newToken();
// The text the run watches for: token, a blank, the prefix.
QString marker(const QString &token, const QString &prefix);

// The public line up to its first line break (LF, CR, VT, FF, NEL, LS,
// PS or NUL).
QString firstLine(const QString &publicLine);
// K: the second blank-separated piece of the first line, or that whole
// line when it has fewer than two.
QString keyField(const QString &publicLine);
// `text` between single quotes for sh, each ' written as '\''.
QString shellQuoted(const QString &text);

// Appends the first line of `publicLine` unless the key is there
// (PRESENT); makes ~/.ssh (0700) and the file (0600) first, and adds a
// missing final line feed before appending.
QString installScript(const QString &publicLine, const QString &token);
// Takes every line holding the key out: the filtered copy is a 0600
// temporary in ~/.ssh, checked against a second filtering (cmp), then
// renamed over the file; a symbolic link is instead rewritten in place,
// with a backup in ~/.ssh written back when that fails. Temporaries are
// removed on every way out. A missing file or key: ABSENT.
QString removeScript(const QString &publicLine, const QString &token);

// The scripts as the command text of a run: handed by any login shell to
// /bin/sh unchanged (CommandRun::portableCommand).
QString installCommand(const QString &publicLine, const QString &token);
QString removeCommand(const QString &publicLine, const QString &token);

// The result line the watch found (trimmed), read for this run's token:
// the marker word and the account name after it.
struct ResultLine {
    QString word; // e.g. "VENDREL-INSTALL-OK"
    QString user; // empty when the server printed none
};
std::optional<ResultLine> readResultLine(const QString &hit, const QString &token);

} // namespace vendrel::AuthorizedKeys
