// The picker on a pane running the built vendrel-session against OpenSSH's
// sshd on loopback: a run with session values and an asked value writes
// its line on the server, an insert runs nothing until Return is typed,
// and a two-line command runs both lines.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QLineEdit>

#include "app/snippets/snippet_picker_list.h"
#include "app/snippets/snippet_picker_view.h"
#include "app/snippets/snippet_vars_sheet.h"
#include "app/snippets/tests/snippets_test_support.h"
#include "app/terminal/command_input.h"

using namespace vendrel;

namespace {

QString qs(const char *utf8) { return QString::fromUtf8(utf8); }
QString env(const char *name) { return qEnvironmentVariable(name); }

// The login's home on the server side (sshd's, not the test's HOME).
QString serverHome() { return QFile::decodeName(::getpwuid(::getuid())->pw_dir); }

// A file that cannot be opened reads as empty, so a polling check can start before the shell on
// the server has created it.
QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// `row` counts the rows the picker shows now, not the store's. The rectangles are in the
// viewport's coordinates, so the click goes to the viewport: the middle of the row's run button
// for a run, a point 20 pixels in from the left edge for an insert.
void clickRow(SnippetPickerView &picker, int row, bool run) {
    SnippetPickerList *list = picker.list();
    const QRect r = list->visualRect(list->snippetModel()->index(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      run ? list->runRect(r).center() : QPoint(r.left() + 20, r.center().y()));
}

TEST(SnippetPickerOnSshd, RunInsertAndTwoLines) {
    if (env("VN_SSHD_PORT").isEmpty())
        GTEST_SKIP() << "run under sshd_env.py";
    // Twelve hex digits without braces or dashes, so the names need no quoting in the shell and do
    // not collide with files of another run.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString runFile = qs("snip-") + tag;
    const QString insertFile = qs("snip-insert-") + tag;
    const QString twoFile = qs("snip-two-") + tag;
    const QUuid session = QUuid::createUuid();
    // The saved session's id goes in here and into the scope of snippet A below; with a different
    // id there, row 0 would not be that snippet. The settings are also what {user}, {host} and
    // {port} are filled from, and the title "snip-box" is what {session} becomes.
    ConnectionRequest request{QUuid::createUuid(), session, qs("snip-box"),
                              {{qs("Protocol"), qs("ssh")},
                               {qs("HostName"), env("VN_SSHD_HOST")},
                               {qs("PortNumber"), env("VN_SSHD_PORT")},
                               {qs("UserName"), env("VN_SSHD_USER")},
                               {qs("PublicKeyFile"), env("VN_SSHD_NATIVE_KEY")},
                               {qs("TryAgent"), qs("0")},
                               {qs("CloseOnExit"), qs("0")}}};
    auto pane = makeTerminalController(request);
    TerminalController *c = pane.get();
    // Connected before start(), so a host key that arrives early still gets its answer. Nobody is
    // there to accept the key, and the connection would wait for one. The inner check is needed
    // because the signal tells of a change, which need not leave a key to answer.
    QObject::connect(c, &TerminalController::hostKeyChanged, c, [c] {
        if (c->hostKey())
            c->answerHostKey(*c->hostKey(), HostKeyDecision::connectOnce);
    });
    QWidget host;
    host.resize(800, 600);
    host.show();
    host.activateWindow();
    // A popup closes when Qt counts the application inactive, so the pickers below need an active
    // window first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    c->start();
    // Reads the screen again at each call, so a wait sees new output.
    const auto screen = [c] { return terminalViewOf(c)->screenText(); };
    // The shell has to work out the sum: the echoed command line holds "$((20+22))", so "READY-42"
    // can come only from a shell that ran it.
    c->sendText(qs("echo READY-$((20+22))"), true);
    // An ended session stops the wait too, so a failed login shows at once instead of after 30
    // seconds; the check after it tells the two outcomes apart.
    ASSERT_TRUE(test::waitFor([&] { return screen().contains(qs("READY-42")) || c->ended(); }, 30000))
        << c->eventLog().join(QLatin1Char('\n')).toStdString();
    ASSERT_FALSE(c->ended());

    // Both %1 in the last command become the same file name. It writes with > and then >>, so the
    // order shows in the file: run the other way round, "echo one" would empty the file and leave
    // just "one".
    test::TestStore store(QList<Snippet>{
        test::letterSnippet('A', qs("Run"), qs("echo {user}@{host}:{port} {session} {{x}} > ~/") + runFile,
                            QList<QUuid>{session}),
        test::letterSnippet('B', qs("Insert"), qs("echo inserted-$((40+2)) > ~/") + insertFile),
        test::letterSnippet('C', qs("Two"), qs("echo one > ~/%1\necho two >> ~/%1").arg(twoFile)),
    });
    // sshd runs on this machine, so what the remote shell writes under ~ can be read here as a
    // local file.
    const QString home = serverHome();

    // Run, with the asked value "a b".
    QPointer<SnippetPickerView> picker = SnippetPickerView::forPane(*store.store, nullptr, c, &host);
    picker->popUp(host.mapToGlobal(QPoint(10, 10)));
    clickRow(*picker, 0, true);
    // The snippet has {{x}}, which no session setting answers, so the click opens the sheet and
    // sends nothing yet.
    ASSERT_TRUE(test::waitFor([&] { return picker->varsSheet() && picker->varsSheet()->isVisible(); }));
    QTest::keyClicks(picker->varsSheet()->input(qs("x"))->field(), qs("a b"));
    picker->varsSheet()->sendButton()->click();
    // For user u, host h and port 22 this is "u@h:22 snip-box a b" and the line break that echo
    // adds.
    const QByteArray expected = (env("VN_SSHD_USER") + qs("@") + env("VN_SSHD_HOST") + qs(":") + env("VN_SSHD_PORT") +
                                 qs(" snip-box a b\n")).toUtf8();
    // Compares the whole content in the wait, since the shell creates the file empty before echo
    // fills it.
    EXPECT_TRUE(test::waitFor([&] { return readFile(home + qs("/") + runFile) == expected; }, 20000))
        << readFile(home + qs("/") + runFile).toStdString();

    // Insert: the shell shows the line but runs nothing until Return.
    picker = SnippetPickerView::forPane(*store.store, nullptr, c, &host);
    picker->popUp(host.mapToGlobal(QPoint(10, 10)));
    clickRow(*picker, 1, false);
    // Waits for the echoed text first; a check for the missing file before the text has reached
    // the shell would prove nothing.
    ASSERT_TRUE(test::waitFor([&] { return screen().contains(qs("echo inserted-$((40+2)) > ~/") + insertFile); }, 20000))
        << screen().toStdString();
    EXPECT_FALSE(QFile::exists(home + qs("/") + insertFile));
    EXPECT_FALSE(screen().contains(qs("inserted-42")));
    // Empty text with a Return runs the line that is already at the prompt.
    c->sendText(QString(), true);
    EXPECT_TRUE(test::waitFor([&] { return readFile(home + qs("/") + insertFile) == "inserted-42\n"; }, 20000));

    // Two lines run one after the other.
    picker = SnippetPickerView::forPane(*store.store, nullptr, c, &host);
    picker->popUp(host.mapToGlobal(QPoint(10, 10)));
    clickRow(*picker, 2, true);
    EXPECT_TRUE(test::waitFor([&] { return readFile(home + qs("/") + twoFile) == "one\ntwo\n"; }, 20000))
        << readFile(home + qs("/") + twoFile).toStdString();

    // These files lie in the login's real home, not in a folder that goes away with the test.
    for (const QString &f : {runFile, insertFile, twoFile})
        QFile::remove(home + qs("/") + f);
    c->disconnect();
}

} // namespace
