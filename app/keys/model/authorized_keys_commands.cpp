/*
 * Builds the scripts as plain text and takes their answer apart. header() sets umask, K, d and f
 * and defines has, and the install or remove body appended after it relies on all of them. The
 * status of has steers both bodies, so a failing awk ends the script instead of passing for a
 * missing key. Text from the public line goes through shellQuoted() before it enters a script.
 * readResultLine() needs the same token that the script was built with.
 */
#include "app/keys/model/authorized_keys_commands.h"

#include <QRandomGenerator>

#include "core/sessions/command_run.h"
#include <QStringList>

namespace vendrel::AuthorizedKeys {
namespace {

// has FILE: 0 when a line of FILE holds the key, 1 when none does, other
// values when awk failed. Fields compare as strings (never as numbers).
const char kHas[] =
    "has() { VENDREL_K=$K awk 'BEGIN{k=ENVIRON[\"VENDREL_K\"]}"
    "{sub(/\\r$/,\"\");for(i=1;i<=NF;i++)if($i\"\"==k\"\")f=1}END{exit f?0:1}' \"$1\"; }\n";

// The umask has to come first: it makes the folder and file created later owner-only. An empty K
// exits 2 before anything is touched, because no awk field is ever empty and the key would always
// look absent.
QString header(const QString &publicLine) {
    return QStringLiteral("umask 077\nK=") + shellQuoted(keyField(publicLine)) +
           QStringLiteral("\nd=\"$HOME/.ssh\"\nf=\"$d/authorized_keys\"\n") + QLatin1String(kHas) +
           QStringLiteral("[ -n \"$K\" ] || exit 2\n");
}

// Both arguments land unescaped inside double quotes, so they must hold nothing the shell expands
// there. `id -un` runs on the server and supplies the account name.
QString result(const QString &token, const QString &word) {
    return QStringLiteral("echo \"") + token + QLatin1Char(' ') + word + QStringLiteral(" $(id -un)\"\n");
}

bool isBreak(QChar c) {
    switch (c.unicode()) {
    case 0x0000: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString newToken() {
    QString t;
    // Each round adds 32 random bits, zero-padded to 8 digits: 0x1f becomes "0000001f", so the
    // length stays 24.
    for (int i = 0; i < 3; ++i)
        t += QStringLiteral("%1").arg(QRandomGenerator::system()->generate64() & 0xffffffffULL, 8, 16, QLatin1Char('0'));
    return t;
}

QString marker(const QString &token, const QString &prefix) { return token + QLatin1Char(' ') + prefix; }

QString firstLine(const QString &publicLine) {
    for (qsizetype i = 0; i < publicLine.size(); ++i)
        if (isBreak(publicLine.at(i)))
            return publicLine.left(i);
    return publicLine;
}

QString keyField(const QString &publicLine) {
    const QString line = firstLine(publicLine);
    // Skipping empty parts lets runs of blanks count as one: "ssh-ed25519  AAAA me" still gives
    // "AAAA".
    const QStringList pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return pieces.size() >= 2 ? pieces.at(1) : line;
}

QString shellQuoted(const QString &text) {
    QString q = text;
    // Closes the quote, adds an escaped one and opens a new quote: it's becomes 'it'\''s'.
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QString installScript(const QString &publicLine, const QString &token) {
    QString s = header(publicLine);
    s += QStringLiteral("mkdir -p \"$d\" && touch \"$f\" && chmod 600 \"$f\" || exit 1\n"
                        "has \"$f\"; r=$?\n"
                        "if [ \"$r\" -eq 0 ]; then\n  ");
    s += result(token, kInstallPresent);
    // Only status 1 goes on to append. Command substitution drops a final line feed, so the tail
    // test is non-empty just when the last byte is something else.
    s += QStringLiteral("  exit\nfi\n"
                        "[ \"$r\" -eq 1 ] || exit \"$r\"\n"
                        // A last line without its line feed must not run
                        // into the new one.
                        "if [ -s \"$f\" ] && [ -n \"$(tail -c 1 \"$f\")\" ]; then printf '\\n' >> \"$f\" || exit 1; fi\n"
                        "printf '%s\\n' ");
    // The whole first line is written, not just K, which keeps the key type and comment. The
    // second has then confirms that it arrived before OK is printed.
    s += shellQuoted(firstLine(publicLine));
    s += QStringLiteral(" >> \"$f\" || exit 1\n"
                        "has \"$f\" || exit 1\n");
    s += result(token, kInstallOk);
    return s;
}

QString removeScript(const QString &publicLine, const QString &token) {
    QString s = header(publicLine);
    // keep strips the CR from a copy, so the lines it prints stay as they were.
    s += QStringLiteral(
        "keep() { VENDREL_K=$K awk 'BEGIN{k=ENVIRON[\"VENDREL_K\"]}"
        "{s=$0;sub(/\\r$/,\"\",s);n=split(s,a);x=0;for(i=1;i<=n;i++)if(a[i]\"\"==k\"\")x=1;if(!x)print}' \"$1\"; }\n"
        "if [ ! -e \"$f\" ] && [ ! -L \"$f\" ]; then\n  ");
    s += result(token, kRemoveAbsent);
    // A dangling link gets past the first test through -L and fails here at -f, so it is not
    // reported as ABSENT.
    s += QStringLiteral("  exit\nfi\n"
                        "[ -f \"$f\" ] && [ -r \"$f\" ] || exit 1\n"
                        "has \"$f\"; r=$?\n"
                        "if [ \"$r\" -eq 1 ]; then\n  ");
    s += result(token, kRemoveAbsent);
    // The signal trap turns a signal into an exit, which lets the EXIT trap clean up. The
    // temporary sits in $d so that mv is a plain rename there, and a link is written through
    // because mv would replace the link itself.
    s += QStringLiteral(
        "  exit\nfi\n"
        "[ \"$r\" -eq 0 ] || exit \"$r\"\n"
        "t=; b=\n"
        "trap 'rm -f ${t:+\"$t\"} ${b:+\"$b\"}' EXIT\n"
        "trap 'exit 1' HUP INT TERM PIPE\n"
        "t=$(mktemp \"$d/.authorized_keys.XXXXXX\") || exit 1\n"
        "keep \"$f\" > \"$t\" || exit 1\n"
        // A short write (a full disk) must not replace the file.
        "keep \"$f\" | cmp -s - \"$t\" || exit 1\n"
        "has \"$t\"; [ $? -eq 1 ] || exit 1\n"
        "if [ -L \"$f\" ]; then\n"
        "  b=$(mktemp \"$d/.authorized_keys.XXXXXX\") || exit 1\n"
        "  cat \"$f\" > \"$b\" && cmp -s \"$f\" \"$b\" || exit 1\n"
        "  if ! { cat \"$t\" > \"$f\" && cmp -s \"$t\" \"$f\"; }; then cat \"$b\" > \"$f\"; exit 1; fi\n"
        "else\n"
        "  mv -f \"$t\" \"$f\" || exit 1\n"
        "  t=\n"
        "fi\n"
        "has \"$f\"; [ $? -eq 1 ] || exit 1\n");
    s += result(token, kRemoveOk);
    return s;
}

QString installCommand(const QString &publicLine, const QString &token) {
    return CommandRun::portableCommand(installScript(publicLine, token));
}

QString removeCommand(const QString &publicLine, const QString &token) {
    return CommandRun::portableCommand(removeScript(publicLine, token));
}

std::optional<ResultLine> readResultLine(const QString &hit, const QString &token) {
    const QString start = token + QLatin1Char(' ');
    const qsizetype at = hit.indexOf(start);
    // With an empty token the search text would be a single blank and match almost anything.
    if (token.isEmpty() || at < 0)
        return std::nullopt;
    const QString rest = hit.mid(at + start.size()).trimmed();
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    ResultLine r;
    // "<token> VENDREL-INSTALL-OK root" gives that word and "root"; without a second blank the
    // whole rest is the word.
    r.word = blank < 0 ? rest : rest.left(blank);
    r.user = blank < 0 ? QString() : rest.mid(blank + 1).trimmed();
    return r;
}

} // namespace vendrel::AuthorizedKeys
