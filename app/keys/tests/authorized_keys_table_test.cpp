// The install and removal scripts on real files: one table of
// authorized_keys layouts, run as sshd would run them for the user
// (runuser -u <user> -- <shell> -c <command>) under every shell of the
// table there is, and again through the built vendrel-session and sshd
// with each shell as the user's login shell. Every case checks the file's
// exact bytes, the modes, the result line with its token and the account,
// the exit status, and that no temporary is left in ~/.ssh or /tmp.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "app/keys/model/authorized_keys_commands.h"
#include "app/keys/tests/server_test_support.h"

using namespace vendrel;
using namespace vendrel::test;
namespace AK = vendrel::AuthorizedKeys;

namespace {

enum class Op { install, remove };

// How ~/.ssh looks before a run.
enum class Layout {
    none,        // no ~/.ssh
    file,        // ~/.ssh 0700 and authorized_keys 0600 holding `before`
    rootLocked,  // ~/.ssh 0555 and authorized_keys 0644, both root's
    symlink,     // authorized_keys a link to ~/keys.real (0600) holding `before`
};

// One row of the table. The files are laid out once and then every entry of words is one more run
// on them, so {ok, present} means that the second install finds the key the first one added.
struct FileCase {
    const char *name;
    Op op;
    Layout layout;
    QByteArray before;
    QString comment;              // the key's comment in its public line
    QStringList words;            // the result word of each run; "" for a failure
    // Nothing here and an empty array are different results: std::nullopt demands that the file is
    // missing, QByteArray("") that it exists with no bytes in it.
    std::optional<QByteArray> after; // the file afterwards (none: no file)
};

// The key under test is kept as separate fields so that rows can write it with another comment or
// none; the two other keys are whole lines, since they only have to survive unchanged.
struct Keys {
    QString type, b64, other1, other2;
    // An empty comment also drops the blank before it, giving `type b64` with nothing behind it.
    QByteArray line(const QString &comment = QStringLiteral("me@laptop")) const {
        return (type + QLatin1Char(' ') + b64 + (comment.isEmpty() ? QString() : QLatin1Char(' ') + comment)).toUtf8();
    }
};

// The three key pairs are made on the first call and shared by every row and both server tests, so
// the same key lines come back each time table() is called.
const Keys &keys() {
    static const Keys k = [] {
        static QTemporaryDir dir;
        Keys out;
        const SshKey a = sshKeygen(dir.path(), QStringLiteral("a"));
        const SshKey b = sshKeygen(dir.path(), QStringLiteral("b"));
        const SshKey c = sshKeygen(dir.path(), QStringLiteral("c"));
        out.type = a.type;
        out.b64 = a.base64;
        out.other1 = b.type + QLatin1Char(' ') + b.base64 + QStringLiteral(" other@one");
        out.other2 = c.type + QLatin1Char(' ') + c.base64 + QStringLiteral(" other@two");
        return out;
    }();
    return k;
}

// The path hostile comments try to create. The random token keeps a file left by another run from
// counting, and the static keeps table() and checkAfter on the same path.
QString pwnedPath() {
    static const QString p = QStringLiteral("/tmp/vendrel-pwned-") + AK::newToken();
    return p;
}

QList<FileCase> table() {
    const Keys &k = keys();
    const QByteArray L = k.line();
    const QByteArray bare = k.line(QString());
    const QByteArray o1 = k.other1.toUtf8(), o2 = k.other2.toUtf8();
    // The key behind options and under another comment. Neither a comparison of whole lines nor
    // one of line starts would find it, so rows using it pass only if the script looks for the key
    // itself.
    const QByteArray opts = "from=\"127.0.0.1\",no-pty " + bare + " old@desk";
    const QString ok = AK::kInstallOk, present = AK::kInstallPresent, rok = AK::kRemoveOk,
                  absent = AK::kRemoveAbsent;
    // Each row gives name, operation, layout, bytes before, comment, result words and bytes after.
    // In "install: no final newline" the file starts as o1 LF o2 and must end as o1 LF o2 LF L LF;
    // without the added break the new key would become part of o2's comment. Rows with `present`
    // or `absent` expect their bytes back untouched, CRLF included, while a removal that leaves an
    // unfinished last line ends it with LF, as L LF o2 becomes o2 LF.
    QList<FileCase> t = {
        {"install: no ~/.ssh", Op::install, Layout::none, {}, QStringLiteral("me@laptop"), {ok}, L + "\n"},
        {"install: empty file", Op::install, Layout::file, "", QStringLiteral("me@laptop"), {ok}, L + "\n"},
        {"install: no final newline", Op::install, Layout::file, o1 + "\n" + o2, QStringLiteral("me@laptop"), {ok},
         o1 + "\n" + o2 + "\n" + L + "\n"},
        {"install: CRLF lines", Op::install, Layout::file, o1 + "\r\n" + o2 + "\r\n", QStringLiteral("me@laptop"),
         {ok}, o1 + "\r\n" + o2 + "\r\n" + L + "\n"},
        {"install: CRLF, the key without comment", Op::install, Layout::file, o1 + "\r\n" + bare + "\r\n",
         QStringLiteral("me@laptop"), {present}, o1 + "\r\n" + bare + "\r\n"},
        {"install: the key under another comment", Op::install, Layout::file, o1 + "\n" + bare + " old@desk\n",
         QStringLiteral("me@laptop"), {present}, o1 + "\n" + bare + " old@desk\n"},
        {"install: the key behind options", Op::install, Layout::file, opts + "\n", QStringLiteral("me@laptop"),
         {present}, opts + "\n"},
        {"install: the key twice", Op::install, Layout::file, L + "\n" + o1 + "\n" + L + "\n",
         QStringLiteral("me@laptop"), {present}, L + "\n" + o1 + "\n" + L + "\n"},
        {"install: two installs add one line", Op::install, Layout::file, o1 + "\n", QStringLiteral("me@laptop"),
         {ok, present}, o1 + "\n" + L + "\n"},
        {"install: through a symbolic link", Op::install, Layout::symlink, o1 + "\n", QStringLiteral("me@laptop"),
         {ok}, o1 + "\n" + L + "\n"},
        {"install: ~/.ssh 0555 of root", Op::install, Layout::rootLocked, o1 + "\n", QStringLiteral("me@laptop"),
         {QString()}, o1 + "\n"},
        {"remove: no ~/.ssh", Op::remove, Layout::none, {}, QStringLiteral("me@laptop"), {absent}, std::nullopt},
        {"remove: empty file", Op::remove, Layout::file, "", QStringLiteral("me@laptop"), {absent}, QByteArray("")},
        {"remove: not there", Op::remove, Layout::file, o1 + "\n" + o2 + "\n", QStringLiteral("me@laptop"), {absent},
         o1 + "\n" + o2 + "\n"},
        {"remove: the key last, no final newline", Op::remove, Layout::file, o1 + "\n" + L,
         QStringLiteral("me@laptop"), {rok}, o1 + "\n"},
        {"remove: another line last, no final newline", Op::remove, Layout::file, L + "\n" + o2,
         QStringLiteral("me@laptop"), {rok}, o2 + "\n"},
        {"remove: CRLF lines, the key without comment", Op::remove, Layout::file,
         o1 + "\r\n" + bare + "\r\n" + o2 + "\r\n", QStringLiteral("me@laptop"), {rok}, o1 + "\r\n" + o2 + "\r\n"},
        {"remove: every copy (other comment, options, twice)", Op::remove, Layout::file,
         L + "\n" + o1 + "\n" + opts + "\n" + bare + " old@desk\n" + o2 + "\n" + L + "\n",
         QStringLiteral("me@laptop"), {rok, absent}, o1 + "\n" + o2 + "\n"},
        {"remove: through a symbolic link", Op::remove, Layout::symlink, o1 + "\n" + L + "\n",
         QStringLiteral("me@laptop"), {rok}, o1 + "\n"},
        {"remove: ~/.ssh 0555 of root", Op::remove, Layout::rootLocked, o1 + "\n" + L + "\n",
         QStringLiteral("me@laptop"), {QString()}, o1 + "\n" + L + "\n"},
    };
    // Comments that must stay data: nothing runs, one line is appended, cut
    // at the first line break.
    const QString touch = QStringLiteral("touch ") + pwnedPath();
    // `kept` is the part of the comment that must reach the file. For "first", CR, touch it is
    // just "first"; without a line break it is the whole comment, with quotes, backslashes and
    // dollar signs as they were.
    const struct {
        const char *name;
        QString comment;
        QString kept;
    } hostile[] = {
        {"install: comment with '", QStringLiteral("it's mine"), QStringLiteral("it's mine")},
        {"install: comment with \"", QStringLiteral("say \"hi\""), QStringLiteral("say \"hi\"")},
        {"install: comment with \\", QStringLiteral("a\\b\\\\c\\n"), QStringLiteral("a\\b\\\\c\\n")},
        {"install: comment with $()", QStringLiteral("$(") + touch + QStringLiteral(")"),
         QStringLiteral("$(") + touch + QStringLiteral(")")},
        {"install: comment with backticks", QLatin1Char('`') + touch + QLatin1Char('`'),
         QLatin1Char('`') + touch + QLatin1Char('`')},
        {"install: comment with CR", QStringLiteral("first\r") + touch, QStringLiteral("first")},
        {"install: comment with LF", QStringLiteral("first\n") + touch + QStringLiteral("\nssh-rsa AAAA x"),
         QStringLiteral("first")},
        {"install: comment with % and !", QStringLiteral("100% !! $HOME ${x}"), QStringLiteral("100% !! $HOME ${x}")},
    };
    // Each of these starts from a file with one other key, so the result shows both that the old
    // line survived and that exactly one line followed it.
    for (const auto &h : hostile)
        t.append({h.name, Op::install, Layout::file, o1 + "\n", h.comment, {ok}, o1 + "\n" + k.line(h.kept) + "\n"});
    // Here the hostile comment stands in the file as well as in the command, and the line must
    // still be found and removed without being run.
    t.append({"remove: comment with $() and quotes", Op::remove, Layout::file,
              o1 + "\n" + k.line(QStringLiteral("'$(") + touch + QStringLiteral(")'")) + "\n",
              QStringLiteral("'$(") + touch + QStringLiteral(")'"), {rok}, o1 + "\n"});
    return t;
}

QString sshDir() { return serverPeer().home + QStringLiteral("/.ssh"); }
QString keysFile() { return sshDir() + QStringLiteral("/authorized_keys"); }
QString realFile() { return serverPeer().home + QStringLiteral("/keys.real"); }

// Builds the starting state of one row. It returns void because the ASSERT macros need that, and
// it clears the folder first so that nothing from the previous row counts.
void layOut(const FileCase &c) {
    clearSshFolder();
    switch (c.layout) {
    case Layout::none:
        break;
    case Layout::file:
        ASSERT_TRUE(makeDirAs(sshDir(), 0700));
        ASSERT_TRUE(writeFileAs(keysFile(), c.before, 0600));
        break;
    case Layout::rootLocked:
        // With root as owner and mode 0555 the user may list the folder and read the file, but can
        // neither write the file nor create a temporary beside it. Install and removal must both
        // fail and leave `before` as it was.
        ASSERT_TRUE(makeDirAs(sshDir(), 0700, true));
        ASSERT_TRUE(writeFileAs(keysFile(), c.before, 0644, true));
        ASSERT_EQ(::chmod(QFile::encodeName(sshDir()).constData(), 0555), 0);
        break;
    case Layout::symlink:
        ASSERT_TRUE(makeDirAs(sshDir(), 0700));
        ASSERT_TRUE(writeFileAs(realFile(), c.before, 0600));
        ASSERT_TRUE(QFile::link(realFile(), keysFile()));
        // lchown changes the link itself, where chown would follow it to keys.real. The link was
        // made by the test process, so it is handed to the user here.
        ASSERT_EQ(::lchown(QFile::encodeName(keysFile()).constData(), serverPeer().uid, serverPeer().gid), 0);
        break;
    }
}

// Checks the state after the last run of a row, not after each one: contents, side effects,
// leftovers, and then the modes that belong to the layout.
void checkAfter(const FileCase &c) {
    // Behind a link the bytes are expected in the target; that the link is still a link is checked
    // further down.
    const QString file = c.layout == Layout::symlink ? realFile() : keysFile();
    EXPECT_EQ(readBytes(file), c.after);
    EXPECT_FALSE(QFile::exists(pwnedPath())) << "a comment ran as a command";
    // Removed even after a failure, so that one bad row does not make the following ones fail too.
    QFile::remove(pwnedPath());
    QStringList expected;
    // exists() follows links and is false for a dangling one, so the link is asked for separately;
    // otherwise a broken link would show up as a leftover file.
    if (QFileInfo::exists(keysFile()) || QFileInfo(keysFile()).isSymLink())
        expected << QStringLiteral("authorized_keys");
    // A removal that started without ~/.ssh must not have created it, so there is no folder to
    // list; its absence is checked in the switch.
    if (c.layout != Layout::none || c.op == Op::install) {
        EXPECT_EQ(entriesOf(sshDir()), expected) << "a temporary was left";
    }
    EXPECT_EQ(tmpFilesOf(serverPeer().uid), QStringList()) << "something went to /tmp";
    switch (c.layout) {
    case Layout::rootLocked:
        EXPECT_EQ(modeOf(sshDir()), 0555);
        EXPECT_EQ(modeOf(keysFile()), 0644);
        EXPECT_EQ(ownerOf(keysFile()), 0u);
        break;
    case Layout::symlink:
        EXPECT_TRUE(QFileInfo(keysFile()).isSymLink()) << "the link was replaced";
        EXPECT_EQ(modeOf(realFile()), 0600);
        EXPECT_EQ(modeOf(sshDir()), 0700);
        break;
    case Layout::none:
        if (c.op == Op::remove) {
            EXPECT_FALSE(QFileInfo::exists(sshDir())) << "removal made ~/.ssh";
            break;
        }
        // An install that started from nothing must end like the ordinary layout: the script has
        // made ~/.ssh as 0700 and the file as 0600, both checks shared with the case below.
        [[fallthrough]];
    case Layout::file:
        EXPECT_EQ(modeOf(sshDir()), 0700);
        EXPECT_EQ(modeOf(keysFile()), 0600);
        EXPECT_EQ(ownerOf(keysFile()), serverPeer().uid);
        break;
    }
}

// The comment is appended raw, line breaks included, so cutting and quoting it is left entirely to
// the command builders under test.
QString commandFor(const FileCase &c, const QString &token) {
    const QString line = QString::fromUtf8(keys().line(QString())) + QLatin1Char(' ') + c.comment;
    return c.op == Op::install ? AK::installCommand(line, token) : AK::removeCommand(line, token);
}

QString prefixFor(const FileCase &c) { return c.op == Op::install ? AK::kInstallPrefix : AK::kRemovePrefix; }

// The line the result ends with: the token, the word, the account.
QString expectedLine(const QString &token, const QString &word) {
    // For example `0123abcd VENDREL-INSTALL-OK alice`: token, word and account with one blank
    // between them.
    return token + QLatin1Char(' ') + word + QLatin1Char(' ') + serverPeer().user;
}

// Supplies both server tests with the shells to try and puts the account back afterwards.
class AuthorizedKeysTable : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP leaves SetUp and keeps the test body from running, so without a usable peer
        // nothing below is attempted.
        if (!serverPeer().skip.isEmpty())
            GTEST_SKIP() << serverPeer().skip.toStdString();
        shells = tableShells(&missing);
        // A missing shell fails the test but does not stop it: ADD_FAILURE records the gap and the
        // shells that were found still run.
        if (!missing.isEmpty())
            ADD_FAILURE() << "missing shells (tools/install-deps installs them): "
                          << missing.join(QStringLiteral(", ")).toStdString();
    }
    // The login shell is reset because the sshd test changes it for the real account; left alone,
    // the last shell of the table would stay in place for later tests.
    void TearDown() override {
        clearSshFolder();
        setLoginShell(QStringLiteral("/bin/sh"));
    }
    QStringList shells, missing;
};

} // namespace

// Runs the scripts without a connection, which separates faults of the script under a given shell
// from those of the session and sshd path tested next.
TEST_F(AuthorizedKeysTable, AsSshdRunsItUnderEveryShell) {
    for (const QString &shell : shells) {
        for (const FileCase &c : table()) {
            SCOPED_TRACE(shell.toStdString() + ": " + c.name);
            layOut(c);
            for (const QString &word : c.words) {
                // A new token for each run, so the second run of a row cannot be satisfied by a
                // result line of the first.
                const QString token = AK::newToken();
                QProcess p;
                p.setWorkingDirectory(serverPeer().home);
                // QProcess hands the script over as one argument with no shell in between, so the
                // shell under test is the only one that parses it.
                p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), serverPeer().user,
                                                               QStringLiteral("--"), shell, QStringLiteral("-c"),
                                                               commandFor(c, token)});
                ASSERT_TRUE(p.waitForFinished(60000));
                const QString out = QString::fromUtf8(p.readAllStandardOutput());
                const QString err = QString::fromUtf8(p.readAllStandardError());
                // Empty parts are skipped; otherwise the final line break would make the last
                // entry an empty string instead of the result line.
                const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                // A failing run must say so twice: with a nonzero exit status and by printing no
                // result prefix at all, so that a caller watching for the marker cannot take it
                // for a success.
                if (word.isEmpty()) {
                    EXPECT_NE(p.exitCode(), 0) << out.toStdString();
                    EXPECT_FALSE(out.contains(prefixFor(c))) << out.toStdString();
                } else {
                    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
                    ASSERT_FALSE(lines.isEmpty()) << err.toStdString();
                    // Only the last line counts, so a shell may print something before the result.
                    EXPECT_EQ(lines.last(), expectedLine(token, word)) << err.toStdString();
                    const auto read = AK::readResultLine(lines.last(), token);
                    ASSERT_TRUE(read);
                    EXPECT_EQ(read->word, word);
                    EXPECT_EQ(read->user, serverPeer().user);
                }
            }
            checkAfter(c);
        }
    }
}

// The same table over a real login. One registry serves every run, so a connection that lingers
// would be noticed by the check at the end.
TEST_F(AuthorizedKeysTable, ThroughVendrelSessionAndSshdWithEachLoginShell) {
    PlainLibrary library;
    Connections registry;
    registry.setLibrary(&library);
    const SavedSession session = peerSession();
    for (const QString &shell : shells) {
        // sshd passes a command to the user's login shell, so changing that shell decides which
        // one parses the script.
        ASSERT_TRUE(setLoginShell(shell));
        for (const FileCase &c : table()) {
            SCOPED_TRACE(shell.toStdString() + ": " + c.name);
            layOut(c);
            for (const QString &word : c.words) {
                const QString token = AK::newToken();
                // The marker stops before the result word: token, blank and prefix. It therefore
                // matches OK as well as PRESENT or ABSENT, and the hit is then compared with the
                // full line.
                const RunOutcome r = runHidden(registry, session, commandFor(c, token),
                                               AK::marker(token, prefixFor(c)));
                ASSERT_TRUE(r.completed);
                // A failed script prints no result, so the run has to complete as unsuccessful and
                // without a marker, rather than not complete at all.
                if (word.isEmpty()) {
                    EXPECT_FALSE(r.success);
                    EXPECT_FALSE(r.sawMarker);
                } else {
                    EXPECT_TRUE(r.success) << r.message.toStdString();
                    EXPECT_EQ(r.hit, expectedLine(token, word));
                }
            }
            checkAfter(c);
        }
    }
    EXPECT_TRUE(registry.items().isEmpty());
}

// The scripts' pieces, independent of any server.
TEST(AuthorizedKeysCommands, KeyFieldLineAndQuoting) {
    // The key is the second blank-separated field of the first line, or the whole line if it has
    // no blank; two blanks count as one separator. The line is cut before the field is taken:
    // `ssh-ed25519`, LF, `AAAAC3` gives `ssh-ed25519` as key, not the text after the break.
    const struct {
        const char *name;
        QString publicLine, key, line;
    } cases[] = {
        {"type, base64, comment", QStringLiteral("ssh-ed25519 AAAAC3 me@host"), QStringLiteral("AAAAC3"),
         QStringLiteral("ssh-ed25519 AAAAC3 me@host")},
        {"no comment", QStringLiteral("ssh-ed25519 AAAAC3"), QStringLiteral("AAAAC3"), QStringLiteral("ssh-ed25519 AAAAC3")},
        {"no blank: the whole line", QStringLiteral("AAAAC3"), QStringLiteral("AAAAC3"), QStringLiteral("AAAAC3")},
        {"double blanks", QStringLiteral("ssh-ed25519  AAAAC3  c"), QStringLiteral("AAAAC3"),
         QStringLiteral("ssh-ed25519  AAAAC3  c")},
        {"second line dropped", QStringLiteral("ssh-ed25519 AAAAC3 c\nssh-rsa BBBB d"), QStringLiteral("AAAAC3"),
         QStringLiteral("ssh-ed25519 AAAAC3 c")},
        {"CR cuts", QStringLiteral("ssh-ed25519 AAAAC3 c\rrest"), QStringLiteral("AAAAC3"), QStringLiteral("ssh-ed25519 AAAAC3 c")},
        {"a break before the key field", QStringLiteral("ssh-ed25519\nAAAAC3"), QStringLiteral("ssh-ed25519"),
         QStringLiteral("ssh-ed25519")},
        {"U+2028 cuts", QStringLiteral("ssh-ed25519 AAAAC3 c") + QChar(0x2028) + QStringLiteral("x"),
         QStringLiteral("AAAAC3"), QStringLiteral("ssh-ed25519 AAAAC3 c")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AK::keyField(c.publicLine), c.key);
        EXPECT_EQ(AK::firstLine(c.publicLine), c.line);
    }
    // Inside single quotes a shell has no way to escape a quote, so it's becomes 'it', an escaped
    // quote, then 's'. An empty string still gives a pair of quotes, or the argument would vanish.
    EXPECT_EQ(AK::shellQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    EXPECT_EQ(AK::shellQuoted(QString()), QStringLiteral("''"));
    // Fresh tokens each time, hex only (they go into the script unquoted).
    const QString a = AK::newToken(), b = AK::newToken();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.size(), 24);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(a).hasMatch());
    // One blank joins token and prefix, and the marker ends right after the prefix, ready for any
    // of its words.
    EXPECT_EQ(AK::marker(a, AK::kInstallPrefix), a + QStringLiteral(" VENDREL-INSTALL-"));
}

TEST(AuthorizedKeysCommands, ResultLines) {
    const QString t = QStringLiteral("0123abcd");
    // The token may stand anywhere in the line, since other output can come before it without a
    // line break. A missing account gives an empty user, a trailing blank is dropped from `bob `,
    // and a line without this run's token gives no result.
    const struct {
        const char *name;
        QString hit;
        std::optional<AK::ResultLine> read;
    } cases[] = {
        {"word and user", t + QStringLiteral(" VENDREL-INSTALL-OK alice"), AK::ResultLine{AK::kInstallOk, QStringLiteral("alice")}},
        {"no user (no id)", t + QStringLiteral(" VENDREL-REMOVE-ABSENT"), AK::ResultLine{AK::kRemoveAbsent, QString()}},
        {"output before it on the line", QStringLiteral("noise ") + t + QStringLiteral(" VENDREL-INSTALL-PRESENT bob "),
         AK::ResultLine{AK::kInstallPresent, QStringLiteral("bob")}},
        {"another run's token", QStringLiteral("ffff VENDREL-INSTALL-OK eve"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = AK::readResultLine(c.hit, t);
        // An assertion rather than an expectation: once both sides agree on having a value, c.read
        // can be dereferenced below.
        ASSERT_EQ(r.has_value(), c.read.has_value());
        if (r) {
            EXPECT_EQ(r->word, c.read->word);
            EXPECT_EQ(r->user, c.read->user);
        }
    }
}
