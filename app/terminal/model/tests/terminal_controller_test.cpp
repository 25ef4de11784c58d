// The terminal controller's rules and byte paths: newline and paste
// tables, the helper map, the input path and line editor, output batching
// and the marker watch, the bell, titles, the clipboard, the lifecycle
// rules (close-on-exit, reconnect, backoff, failed starts, replaced
// backends) and the frames that go to a helper (tests/support's scripted
// helper, which speaks the real protocol).
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include "app/terminal/model/tests/controller_support.h"
#include "core/client/session_process.h"

using namespace vendrel;
using namespace vendrel::testing;
using Settings = QMap<QString, QString>;

namespace {

SessionEvent output(const QByteArray &bytes) { return OutputEvent{bytes, false}; }

} // namespace

// The first flag expands a lone LF to CR LF, the second a lone CR. A pair already in the input
// counts as one line end and is not doubled. With both flags, "\r\r\n" has a lone CR and then a
// pair, so two line ends come out. A CR that ends the input counts as lone.
TEST(ControllerRules, TranslateNewlines) {
    struct Case {
        const char *in;
        bool lfCr, crLf;
        const char *out;
    } cases[] = {
        {"a\nb", true, false, "a\r\nb"},     {"a\r\nb", true, false, "a\r\nb"},
        {"\n", true, false, "\r\n"},         {"a\rb", false, true, "a\r\nb"},
        {"a\r", false, true, "a\r\n"},       {"a\r\nb", false, true, "a\r\nb"},
        {"a\rb", true, false, "a\rb"},       {"\r\r\n", true, true, "\r\n\r\n"},
        {"x\n\n", true, false, "x\r\n\r\n"}, {"plain", true, true, "plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TerminalController::translateNewlines(c.in, c.lfCr, c.crLf), QByteArray(c.out))
            << c.in;
}

// Only the complete six-byte markers are removed, wherever they stand and however often they
// repeat. Near misses pass unchanged, and an ESC directly before a marker stays: ESC ESC [201~
// leaves one ESC.
TEST(ControllerRules, BracketedPasteFilter) {
    struct Case {
        QByteArray in, out;
    } cases[] = {
        {"\x1b[200~hi\x1b[201~", "hi"},
        {"a\x1b[200~\x1b[200~b", "ab"},
        {"\x1b[200", "\x1b[200"},            // five bytes, no tilde: kept
        {"\x1b[20~x", "\x1b[20~x"},
        {"\x1b\x1b[201~", "\x1b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TerminalController::stripBracketedPasteMarkers(c.in), c.out);
}

// The map is the filtered copy of the settings meant for a helper: the application's own
// "Vendrel." keys and the proxy password stay out of it, and a log file name is made absolute.
TEST(ControllerRules, HelperMap) {
    const QString home = QDir::homePath();
    Settings s = {{QStringLiteral("HostName"), QStringLiteral("h")},
                  {QStringLiteral("Vendrel.StartupCommand"), QStringLiteral("x")},
                  {QStringLiteral("ProxyPassword"), QStringLiteral("p")},
                  {QStringLiteral("LogType"), QStringLiteral("1")}};
    Settings m = TerminalController::helperMap(s);
    EXPECT_FALSE(m.contains(QStringLiteral("Vendrel.StartupCommand")));
    EXPECT_FALSE(m.contains(QStringLiteral("ProxyPassword")));
    // The settings name no log file here, so the result depends on the category's fallback. The
    // test asks for that fallback instead of fixing a value: if there is one it must come out
    // absolute, if not the key must be missing.
    const auto fallback = SettingCategory::fallback(QStringLiteral("LogFileName"));
    if (fallback && !fallback->isEmpty()) {
        EXPECT_TRUE(m.value(QStringLiteral("LogFileName")).startsWith(QLatin1Char('/')));
    } else {
        EXPECT_FALSE(m.contains(QStringLiteral("LogFileName")));
    }
    struct Case {
        const char *logType, *name;
        QString expected; // empty: absent
    } cases[] = {
        {"0", "logs/x.log", home + QStringLiteral("/logs/x.log")},
        {"0", "~/x.log", home + QStringLiteral("/x.log")},
        {"1", "/var/x.log", QStringLiteral("/var/x.log")},
        {"0", "", QString()},
    };
    // A relative name and a "~/" name both resolve against the home directory, so "logs/x.log"
    // becomes home plus "/logs/x.log". A name that starts with a slash is kept as it is.
    for (const Case &c : cases) {
        Settings t = {{QStringLiteral("LogType"), QString::fromUtf8(c.logType)},
                      {QStringLiteral("LogFileName"), QString::fromUtf8(c.name)}};
        const Settings r = TerminalController::helperMap(t);
        EXPECT_EQ(r.value(QStringLiteral("LogFileName")), c.expected) << c.name;
    }
}

// An end counts as lost when it carries an error text, even with exit code 0, or when the code is
// -1 or 2147483647, the largest 32-bit value. One below that, 2147483646, is still an ordinary
// exit code. The reconnect rules build on this split.
TEST(ControllerRules, LostOrNormalEnd) {
    EXPECT_FALSE(TerminalController::looksLost({0, QString()}));
    EXPECT_FALSE(TerminalController::looksLost({3, QString()}));
    EXPECT_FALSE(TerminalController::looksLost({2147483646, QString()}));
    EXPECT_TRUE(TerminalController::looksLost({2147483647, QString()}));
    EXPECT_TRUE(TerminalController::looksLost({-1, QString()}));
    EXPECT_TRUE(TerminalController::looksLost({0, QStringLiteral("fatal")}));
}

TEST(ControllerRules, LocalShellLookupOrder) {
    EXPECT_EQ(TerminalController::localShellPath({{QStringLiteral("Vendrel.Shell"),
                                                   QStringLiteral("/bin/dash")}}),
              QStringLiteral("/bin/dash"));
    // The environment belongs to the whole process, so the value is kept before the lookup steps
    // overwrite and remove it.
    const QByteArray saved = qgetenv("SHELL");
    qputenv("SHELL", "/bin/from-env");
    EXPECT_EQ(TerminalController::localShellPath({}), QStringLiteral("/bin/from-env"));
    // With the variable gone and no shell in the settings, the lookup has to move on to its next
    // source.
    qunsetenv("SHELL");
    const QString fromPasswd = TerminalController::localShellPath({});
    EXPECT_FALSE(fromPasswd.isEmpty()); // the passwd entry, else /bin/sh
    qputenv("SHELL", saved);
    // An empty terminal type gets the default name; a given one, such as vt100 below, is passed on
    // unchanged.
    const auto env = TerminalController::localShellEnvironment(QString());
    EXPECT_EQ(env.value(QStringLiteral("TERM")), QStringLiteral("xterm-256color"));
    EXPECT_EQ(TerminalController::localShellEnvironment(QStringLiteral("vt100"))
                  .value(QStringLiteral("TERM")),
              QStringLiteral("vt100"));
    EXPECT_EQ(TerminalController::startDirectory({{QStringLiteral("Vendrel.StartDir"),
                                                   QStringLiteral("~/w")}}),
              QDir::homePath() + QStringLiteral("/w"));
    EXPECT_EQ(TerminalController::startDirectory({}), QDir::homePath());
}

// -- input path ---------------------------------------------------------------

TEST(ControllerInput, SendTextAndKeyPath) {
    // These are plain pointers for inspection; the factory hands the backends themselves to the
    // controller. An entry is valid only while its backend lives.
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
    p.c->start();
    ASSERT_EQ(made.size(), 1);
    // Every line end, whether CR LF, LF or CR, leaves as a single CR. Without the return flag
    // trailing line ends are dropped, so "x\r\r" sends just "x" and pasted text does not run by
    // itself. With the flag they stay and one more CR follows: "y\n" sends "y\r\r".
    struct Case {
        QString text;
        bool ret;
        QByteArray sent;
    } cases[] = {
        {QStringLiteral("ls"), true, "ls\r"},
        {QStringLiteral("a\r\nb\nc\rd"), false, "a\rb\rc\rd"},
        {QStringLiteral("x\r\r"), false, "x"},
        {QStringLiteral("y\n"), true, "y\r\r"},
        {QStringLiteral("\u00e9"), true, "\xC3\xA9\r"},
    };
    for (const Case &c : cases) {
        // Cleared for each row, so the comparison sees only the bytes of this call.
        made[0]->sent.clear();
        p.c->sendText(c.text, c.ret);
        EXPECT_EQ(made[0]->sentBytes(), c.sent) << c.text.toStdString();
    }
    // Function keys are rewritten before they leave (mode 0).
    made[0]->sent.clear();
    // The key arrives as ESC O P and leaves as ESC [11~, so send does more than forward bytes.
    p.c->send("\x1bOP");
    EXPECT_EQ(made[0]->sentBytes(), QByteArray("\x1b[11~"));
}

// With local editing on, typed bytes collect in the controller and the backend sees nothing until
// the line is finished. Local echo shows them in the view meanwhile.
TEST(ControllerInput, LocalEditAndEcho) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("LocalEdit"), QStringLiteral("1")},
            {QStringLiteral("LocalEcho"), QStringLiteral("1")}},
           Pane::recording(&made));
    p.c->start();
    RecordingBackend *b = made[0];
    // Drops whatever the start itself fed, so that only the echo is compared below.
    p.view.feeds.clear();
    p.c->send("l");
    p.c->send("s");
    EXPECT_TRUE(b->sent.isEmpty());
    p.c->send("\r");
    // The whole line leaves in one send, ending in a bare CR, while the echo of the same key is CR
    // LF so that the cursor moves to the next line.
    ASSERT_EQ(b->sent.size(), 1);
    EXPECT_EQ(b->sent[0], QByteArray("ls\r"));
    EXPECT_EQ(p.view.fedBytes(), QByteArray("ls\r\n"));
    // An arrow goes out at once; the line stays.
    p.c->send("a");
    // An escape sequence is no part of the line text. It bypasses the buffer, which still holds
    // "a" afterwards.
    p.c->send("\x1b[A");
    EXPECT_EQ(b->sent.last(), QByteArray("\x1b[A"));
    EXPECT_EQ(p.c->localEditBuffer(), QByteArray("a"));
    // Removes the "a", so the next part begins with an empty line.
    p.c->send("\x7f");
    // é then one backspace: both bytes go, one erase echoed, nothing sent.
    p.view.feeds.clear();
    const qsizetype before = b->sent.size();
    p.c->send("\xC3\xA9");
    // Backspace works on characters, not bytes. The two bytes C3 A9 leave the buffer together, and
    // the single echo of back, space, back clears one column. Removing one byte would leave half a
    // character to be sent.
    p.c->send("\x7f");
    EXPECT_TRUE(p.c->localEditBuffer().isEmpty());
    EXPECT_EQ(p.view.fedBytes(), QByteArray("\xC3\xA9\b \b"));
    p.c->send("\x7f"); // empty line: nothing, no echo
    EXPECT_EQ(p.view.fedBytes(), QByteArray("\xC3\xA9\b \b"));
    EXPECT_EQ(b->sent.size(), before);
}

// Both local settings are on, yet a local shell ignores them: the text goes out at once without
// waiting for a CR, and nothing is fed to the view. The paste markers around it are stripped
// because bracketed paste is disabled.
TEST(ControllerInput, LocalEchoNotInALocalShellAndPasteFilter) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("local")},
            {QStringLiteral("LocalEcho"), QStringLiteral("1")},
            {QStringLiteral("LocalEdit"), QStringLiteral("1")},
            {QStringLiteral("DisableBracketedPaste"), QStringLiteral("1")}},
           Pane::recording(&made));
    p.c->start();
    p.view.feeds.clear();
    p.c->send("\x1b[200~pasted\x1b[201~");
    EXPECT_EQ(made[0]->sentBytes(), QByteArray("pasted"));
    EXPECT_TRUE(p.view.feeds.isEmpty());
}

// Input reaches send as UTF-8 and is converted to the session's code page. The é fits ISO-8859-1
// as the single byte E9; the euro sign has no place there and becomes a question mark.
TEST(ControllerInput, EncodesForTheCodePage) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("LineCodePage"), QStringLiteral("ISO-8859-1")}},
           Pane::recording(&made));
    p.c->start();
    p.c->send("\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(made[0]->sentBytes(), QByteArray("\xE9?"));
}

// -- output -------------------------------------------------------------------

TEST(ControllerOutput, BatchesAndShowsOutputBeforeTheEnd) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("CloseOnExit"), QStringLiteral("0")}},
           Pane::recording(&made));
    p.c->start();
    RecordingBackend *b = made[0];
    b->emitEvent(output("one "));
    // The second piece comes 3 ms later, while the first still waits in its batch, so the view
    // gets one feed with both in order instead of two.
    QTimer::singleShot(3, b, [b] { b->emitEvent(output("two")); });
    ASSERT_TRUE(waitUntil([&] { return !p.view.feeds.isEmpty(); }));
    ASSERT_EQ(p.view.feeds.size(), 1);
    EXPECT_EQ(p.view.feeds[0], QByteArray("one two"));

    // Output still waiting for its batch reaches the view before the end.
    QByteArray atEnd;
    // The callback copies what the view holds at the very moment the end is announced. Checking
    // after the event would not show whether the waiting output came before or after it.
    p.c->onEndedChanged = [&] { atEnd = p.view.fedBytes(); };
    b->emitEvent(output("last"));
    b->emitEvent(ExitEvent{3, QString()});
    EXPECT_TRUE(atEnd.endsWith("last"));
    // Code 3 without an error text is an ordinary end, so no countdown starts, and CloseOnExit 0
    // keeps the pane open.
    EXPECT_EQ(p.c->ended(), (SessionEnd{3, QString()}));
    EXPECT_EQ(p.closes, 0);
    EXPECT_FALSE(p.c->reconnectCountdown());
}

TEST(ControllerOutput, ExpectedMarker) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
    p.c->start();
    p.c->expectedOutput = QStringLiteral("MARK-42");
    made[0]->emitEvent(output("noise\n  done MAR"));
    // Only "MAR" has arrived, so the match has to be carried over to the next piece of output.
    EXPECT_FALSE(p.c->sawExpectedOutput());
    made[0]->emitEvent(output("K-42 ok \nafter"));
    EXPECT_TRUE(p.c->sawExpectedOutput());
    // The hit is the whole line around the marker with its outer spaces trimmed, not just the
    // marker, and "after" on the next line is left out.
    EXPECT_EQ(p.c->expectedOutputHit(), QStringLiteral("done MARK-42 ok"));

    // A line that began before the tail is clipped to the tail.
    Pane q({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
    q.c->start();
    q.c->expectedOutput = QStringLiteral("END");
    // All panes here share one list, so last() is the backend of the pane started most recently.
    made.last()->emitEvent(output(QByteArray(5000, 'x')));
    made.last()->emitEvent(output("END\n"));
    // The window is 4096 bytes. Of these, "END" and the newline take 4, which leaves 4092 of the
    // 5000 x characters.
    EXPECT_EQ(q.c->expectedOutputHit(), QString(4092, QLatin1Char('x')) + QStringLiteral("END"));

    // A marker longer than the window is still found.
    Pane r({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
    r.c->start();
    // At 5000 characters the marker exceeds the 4096-byte window. A tail cut to that fixed size
    // could never hold it, so the kept tail has to grow with the marker.
    r.c->expectedOutput = QString(5000, QLatin1Char('m'));
    made.last()->emitEvent(output(QByteArray(2500, 'm')));
    made.last()->emitEvent(output(QByteArray(2500, 'm')));
    EXPECT_TRUE(r.c->sawExpectedOutput());

    // Invalid UTF-8 in the hit line becomes U+FFFD.
    Pane u({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
    u.c->start();
    u.c->expectedOutput = QStringLiteral("OK");
    // The byte FF can't occur in UTF-8. It is replaced in the reported line and does not prevent
    // the match.
    made.last()->emitEvent(output("\xFF OK\n"));
    EXPECT_EQ(u.c->expectedOutputHit(), QStringLiteral("\ufffd OK"));
}

TEST(ControllerOutput, TitlesAndClipboard) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
    p.c->start();
    // Through the view's callbacks, as the widget calls them.
    TerminalViewCallbacks cb = p.c->viewCallbacks();
    cb.titleChanged(QStringLiteral("remote"));
    EXPECT_EQ(p.c->title(), QStringLiteral("remote"));
    // An empty title from the remote side is ignored, so the tab keeps its last name.
    cb.titleChanged(QString());
    EXPECT_EQ(p.c->title(), QStringLiteral("remote"));
    // The new settings act on the running session: later remote titles are refused, but the one
    // already shown is not taken back.
    p.c->applySettings({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                        {QStringLiteral("NoRemoteWinTitle"), QStringLiteral("1")}});
    cb.titleChanged(QStringLiteral("ignored"));
    EXPECT_EQ(p.c->title(), QStringLiteral("remote"));

    cb.copyToClipboard("caf\xC3\xA9");
    EXPECT_EQ(p.view.clipboard, QStringLiteral("caf\u00e9"));
    cb.copyToClipboard("bad\xFF");
    // The count stays at 1: text that is not valid UTF-8 is dropped whole, and the clipboard keeps
    // what it had.
    EXPECT_EQ(p.view.clipboardWrites, 1);

    cb.sizeChanged(100, 30);
    ASSERT_EQ(made[0]->sizes.size(), 1);
    EXPECT_EQ(made[0]->sizes[0], qMakePair(100, 30));
    // The callbacks were copied out and may outlive the controller, so they have to notice that it
    // is gone instead of using a dangling pointer.
    p.c.reset();
    cb.titleChanged(QStringLiteral("after")); // the controller is gone: nothing
}

// -- bell ---------------------------------------------------------------------

TEST(ControllerBell, OverloadMutesAndNewestMuteRestores) {
    Pane p({{QStringLiteral("BeepInd"), QStringLiteral("1")}});
    // The clock is moved by hand. Five bells at 100 ms steps all fall within the 2 s window, and
    // the fifth still rings because only four came before it, which is the allowed burst.
    for (int i = 0; i < 5; ++i) {
        p.c->bell();
        p.clock.advance(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(p.view.attention, (QList<int>{1500, 1500, 1500, 1500, 1500}));
    p.c->bell(); // the sixth within 2 s
    // The sixth bell finds five earlier ones, more than the burst of 4, so it asks for no
    // attention and switches the view's bell off.
    EXPECT_EQ(p.view.attention.size(), 5);
    EXPECT_EQ(p.view.bellStyle, BellStyle::None);
    // A second overload during the mute: only its timer restores.
    for (int i = 0; i < 6; ++i)
        p.c->bell();
    EXPECT_EQ(p.view.bellStyle, BellStyle::None);
    // Nothing advances the manual clock here, so the mute is ended by a running timer. The earlier
    // check for None shows that the second overload left the mute in force.
    ASSERT_TRUE(waitUntil([&] { return p.view.bellStyle == BellStyle::Sound; }));

    // Old bells are forgotten: 2 s later five more ring.
    p.clock.advance(std::chrono::seconds(3));
    // The recorded calls are cleared so that the count below covers only bells rung after the
    // quiet spell.
    p.view.attention.clear();
    for (int i = 0; i < 5; ++i)
        p.c->bell();
    EXPECT_EQ(p.view.attention.size(), 5);

    // With BellOverload at 0 the burst rule is off: eight bells at the same instant all reach the
    // view and its style never changes. BeepInd 2 passes 0 where 1 passed 1500.
    Pane q({{QStringLiteral("BeepInd"), QStringLiteral("2")},
            {QStringLiteral("BellOverload"), QStringLiteral("0")}});
    for (int i = 0; i < 8; ++i)
        q.c->bell();
    EXPECT_EQ(q.view.attention, QList<int>(8, 0));
    EXPECT_EQ(q.view.bellStyle, BellStyle::Sound);
}

// -- lifecycle ----------------------------------------------------------------

TEST(ControllerLifecycle, FailedStartsNeitherCloseNorReconnect) {
    // CloseOnExit 2 closes the pane even after an error, as the table in the next test shows. A
    // start that fails is the exception: the pane stays, so its message can be read, and no
    // countdown runs although code -1 would count as lost.
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("CloseOnExit"), QStringLiteral("2")}},
           []() -> std::unique_ptr<SessionBackend> {
               throw std::runtime_error("factory broke");
           });
    p.c->start();
    // The exception does not escape from start. Its text becomes the error of the recorded end.
    EXPECT_EQ(p.c->ended(), (SessionEnd{-1, QStringLiteral("factory broke")}));
    EXPECT_EQ(p.closes, 0);
    EXPECT_FALSE(p.c->reconnectCountdown());
    EXPECT_FALSE(p.c->isWatchdogArmed());

    // No helper where the helpers should be.
    QTemporaryDir empty;
    const QByteArray saved = qgetenv("VENDREL_HELPER_DIR");
    // The helper directory is pointed at an empty folder, and this pane gets no factory, so the
    // start has to look for a real helper and fail. The variable is put back right after the
    // start, before the checks.
    qputenv("VENDREL_HELPER_DIR", empty.path().toUtf8());
    Pane q({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("CloseOnExit"), QStringLiteral("2")}});
    q.c->start();
    qputenv("VENDREL_HELPER_DIR", saved);
    ASSERT_TRUE(q.c->ended());
    EXPECT_EQ(q.c->ended()->exitCode, -1);
    EXPECT_FALSE(q.c->ended()->error.isEmpty());
    EXPECT_EQ(q.closes, 0);
    EXPECT_FALSE(q.c->reconnectCountdown());
}

// Without the setting the pane closes only after code 0 with no error text. Value "0" keeps it
// open after a clean end, "2" closes it even after a failure, and "1" leaves it open when the
// session was lost.
TEST(ControllerLifecycle, CloseOnExitTable) {
    struct Case {
        const char *rule; // nullptr: absent
        std::int32_t code;
        const char *error;
        bool closes;
    } cases[] = {
        {nullptr, 0, "", true},        {nullptr, 3, "", false},  {nullptr, 0, "fatal", false},
        {"1", 2147483647, "", false},  {"2", 5, "x", true},      {"0", 0, "", false},
    };
    for (const Case &c : cases) {
        QList<RecordingBackend *> made;
        Settings s = {{QStringLiteral("Protocol"), QStringLiteral("ssh")}};
        // A null rule leaves the key out altogether, which is how the default is exercised.
        if (c.rule)
            s.insert(QStringLiteral("CloseOnExit"), QString::fromUtf8(c.rule));
        Pane p(s, Pane::recording(&made));
        p.c->start();
        made[0]->emitEvent(ExitEvent{c.code, QString::fromUtf8(c.error)});
        EXPECT_EQ(p.closes, c.closes ? 1 : 0) << (c.rule ? c.rule : "-") << " " << c.code;
        // A closed pane never reconnects; a lost one that stays open does.
        const bool lost = TerminalController::looksLost({c.code, QString::fromUtf8(c.error)});
        // Take two rows: code 2147483647 under rule "1" is lost and stays open, so a countdown
        // runs; code 5 with error "x" under rule "2" is lost too, but the pane closes and none may
        // start.
        EXPECT_EQ(bool(p.c->reconnectCountdown()), lost && !c.closes);
    }
}

// Each lost run in a row waits longer before the next attempt: 3, 5, 10, 15, then 30 seconds. The
// manual clock stands still during the loop, so no run counts as having held and the delay keeps
// climbing.
TEST(ControllerLifecycle, ReconnectBackoffAndOneLostLine) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
    p.c->start();
    QList<int> countdowns;
    const QList<int> expected = {3, 5, 10, 15, 30};
    for (int run = 0; run < 5; ++run) {
        // Every reconnect makes a new backend, so the one to end is always the last in the list.
        RecordingBackend *b = made.last();
        b->emitEvent(ExitEvent{-1, QStringLiteral("Connection reset")});
        b->finish(); // the second reconnect decision finds the first one's countdown
        ASSERT_TRUE(p.c->reconnectCountdown());
        countdowns.append(*p.c->reconnectCountdown());
        // The exit event and the finish both report the same loss, yet the line is printed once
        // per run. After the third run, for example, the count is 3.
        EXPECT_EQ(p.view.fedBytes().count("--- connection lost ---"), run + 1);
        const qsizetype before = made.size();
        // Waiting for one more backend lets the countdown run out and the next attempt start by
        // itself.
        ASSERT_TRUE(waitUntil([&] { return made.size() == before + 1; }));
        EXPECT_TRUE(p.c->isReconnecting());
        EXPECT_EQ(p.view.resets, 0); // the screen is kept
    }
    EXPECT_EQ(countdowns, expected);
    // A run that held 10 s or more waits 3 s again.
    p.clock.advance(std::chrono::seconds(11));
    made.last()->emitEvent(ExitEvent{-1, QStringLiteral("gone")});
    EXPECT_EQ(p.c->reconnectCountdown(), 3);

    // Disconnect during the countdown cancels it and keeps the end.
    p.c->disconnect();
    EXPECT_FALSE(p.c->reconnectCountdown());
    EXPECT_EQ(p.c->ended(), (SessionEnd{-1, QStringLiteral("gone")}));
}

TEST(ControllerLifecycle, NoReconnectWhenOffAbortedOrDisconnected) {
    QList<RecordingBackend *> made;
    {
        // With automatic reconnect off, a lost session gets neither a countdown nor the
        // "connection lost" line.
        Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                {QStringLiteral("Vendrel.AutoReconnect"), QStringLiteral("0")}},
               Pane::recording(&made));
        p.c->start();
        made.last()->emitEvent(ExitEvent{-1, QStringLiteral("lost")});
        EXPECT_FALSE(p.c->reconnectCountdown());
        EXPECT_FALSE(p.view.fedBytes().contains("connection lost"));
    }
    {
        Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
        p.c->start();
        PromptRequest req;
        req.id = 7;
        req.fields.append({QStringLiteral("Password: "), false});
        // The watchdog starts with the run and guards against silence. The prompt below counts as
        // a sign of life and disarms it.
        EXPECT_TRUE(p.c->isWatchdogArmed());
        made.last()->emitEvent(PromptEvent{req});
        ASSERT_TRUE(p.c->prompt());
        EXPECT_FALSE(p.c->isWatchdogArmed()); // a session at a prompt is alive
        // Answering with nullopt means the user cancelled the prompt. The -1 that follows would
        // otherwise count as lost and reconnect, only to ask the same question again.
        p.c->answerPrompt(req, std::nullopt);
        made.last()->emitEvent(ExitEvent{-1, QStringLiteral("aborted")});
        EXPECT_FALSE(p.c->reconnectCountdown());
    }
    {
        Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
        p.c->start();
        RecordingBackend *b = made.last();
        EXPECT_TRUE(p.c->isWatchdogArmed());
        p.c->disconnect();
        // Disconnect both closes and terminates the backend, each exactly once, and disarms the
        // watchdog so that it can't fire on a run already being ended.
        EXPECT_EQ(b->closes, 1);
        EXPECT_EQ(b->terminates, 1);
        EXPECT_FALSE(p.c->isWatchdogArmed());
        b->finish();
        // The end is recorded once the backend has finished, possibly after a turn of the event
        // loop. It then reads "Disconnected", which is not taken as a loss.
        ASSERT_TRUE(waitUntil([&] { return bool(p.c->ended()); }));
        EXPECT_EQ(p.c->ended(), (SessionEnd{-1, QStringLiteral("Disconnected")}));
        EXPECT_FALSE(p.c->reconnectCountdown());
    }
}

TEST(ControllerLifecycle, RestartResetsAndReplacedBackendIsIgnored) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
    p.c->start();
    RecordingBackend *old = made.last();
    // QPointer turns null when the object is destroyed, so the deletion can be observed without
    // touching freed memory.
    QPointer<RecordingBackend> oldAlive(old);
    p.c->restart();
    // Restart clears the screen, unlike the automatic reconnect above, which leaves it as it was.
    EXPECT_EQ(p.view.resets, 1);
    ASSERT_EQ(made.size(), 2);
    EXPECT_EQ(old->closes, 1);
    EXPECT_EQ(old->terminates, 1);
    // Its late events change nothing.
    old->emitEvent(ExitEvent{-1, QStringLiteral("late")});
    old->emitEvent(output("late output"));
    old->finish();
    EXPECT_FALSE(p.c->ended());
    EXPECT_FALSE(p.c->reconnectCountdown());
    // The old backend outlives the restart so that it can finish, and is deleted afterwards. The
    // events above are sent before this wait, while the raw pointer is still valid.
    ASSERT_TRUE(waitUntil([&] { return oldAlive.isNull(); }));
    EXPECT_FALSE(p.view.fedBytes().contains("late"));
}

TEST(ControllerLifecycle, WatchdogEndsASilentHelperRun) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made),
           [](TerminalTiming &t) { t.connectWatchdog = std::chrono::milliseconds(30); });
    p.c->start();
    // This backend emits nothing, so once the shortened limit of 30 ms has passed the controller
    // terminates it.
    ASSERT_TRUE(waitUntil([&] { return made[0]->terminates == 1; }));
    // Output shows the run is alive: a second run's watchdog stays quiet.
    p.c->reconnect();
    made.last()->emitEvent(output("$ "));
    EXPECT_FALSE(p.c->isWatchdogArmed());
}

// A startup command must not be typed into an open question. It is held back until the host key
// check is answered and the session has then been quiet for a while.
TEST(ControllerLifecycle, StartupCommandWaitsForQuietAndAnswers) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("Vendrel.StartupCommand"), QStringLiteral("uptime")}},
           Pane::recording(&made));
    p.c->start();
    RecordingBackend *b = made[0];
    HostKeyRequest key;
    key.id = 9;
    b->emitEvent(HostKeyEvent{key});
    // Held while the check is open: twice the quiet time passes unsent.
    waitUntil([] { return false; }, 300);
    // The wait above has a condition that never holds; it only keeps the event loop turning so
    // that a timer sending too early would be caught.
    EXPECT_TRUE(b->sent.isEmpty());
    // Answered: goes out after the quiet time even without more output.
    p.c->answerHostKey(key, HostKeyDecision::connectOnce);
    ASSERT_TRUE(waitUntil([&] { return !b->sent.isEmpty(); }));
    // The command goes out once, with a CR added to run it, and the pending state is then over.
    EXPECT_EQ(b->sentBytes(), QByteArray("uptime\r"));
    EXPECT_FALSE(p.c->isStartupPending());
}

// A default TerminalTiming carries the values used outside the tests, while panes here may be
// given shorter ones. Pinning them catches a test value that slips into the defaults.
TEST(ControllerRules, RealTimingValues) {
    const TerminalTiming t;
    EXPECT_EQ(t.outputBatch, std::chrono::milliseconds(8));
    EXPECT_EQ(t.startupQuiet, std::chrono::seconds(1));
    EXPECT_EQ(t.connectWatchdog, std::chrono::seconds(30));
    EXPECT_EQ(t.countdownStep, std::chrono::seconds(1));
    EXPECT_EQ(t.bellMute, std::chrono::seconds(5));
    EXPECT_EQ(t.eventLogBatch, std::chrono::milliseconds(300));
    EXPECT_EQ(TerminalController::kBellBurst, 4);
    EXPECT_EQ(TerminalController::kBellWindow, std::chrono::seconds(2));
    EXPECT_EQ(TerminalController::kBellMemory, std::chrono::seconds(7));
    // The log may grow to 4000 entries before it is cut to 3000, so a full log is not trimmed
    // again for each new line.
    EXPECT_EQ(TerminalController::kEventLogTrimAbove, 4000);
    EXPECT_EQ(TerminalController::kEventLogKeep, 3000);
    EXPECT_EQ(TerminalController::kMarkerWindow, 4096);
}

TEST(ControllerLifecycle, EventLogBurstKeepsTheNewest) {
    QList<RecordingBackend *> made;
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}}, Pane::recording(&made));
    p.c->start();
    for (int i = 0; i < 5000; ++i)
        made[0]->emitEvent(EventLogEvent{QString::number(i)});
    // Entries are collected and added in batches, so the log is still empty right after the loop
    // and the test has to wait for the first batch.
    ASSERT_TRUE(waitUntil([&] { return !p.c->eventLog().isEmpty(); }));
    // The burst of 5000 exceeds 4000 and is cut to the newest 3000. The oldest 2000, numbered 0 to
    // 1999, are dropped, so the log runs from 2000 to 4999.
    ASSERT_EQ(p.c->eventLog().size(), 3000);
    EXPECT_EQ(p.c->eventLog().front(), QStringLiteral("2000"));
    EXPECT_EQ(p.c->eventLog().back(), QStringLiteral("4999"));
}
