// Keys, pastes and mouse reports against the bytes xterm sends for them.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/terminal/model/terminal_engine.h"

namespace vendrel {
namespace {

// Collects the bytes the engine emits while an action runs, and compares them with what a terminal
// should send for keys, pastes and mouse events. The output signal must fire during the call
// itself, since no event loop runs here. Modes come first in each test, either through a setter or
// as a sequence fed like remote output, and the input follows, because the mode decides the
// encoding. Results are often compared as hex, which keeps control bytes readable when a check
// fails.
QByteArray sent(TerminalEngine &e, const std::function<void()> &act) {
    QByteArray all;
    auto c = QObject::connect(&e, &TerminalEngine::output,
                              [&](const QByteArray &b) { all.append(b); });
    act();
    // The handler writes to a local variable, so it has to be gone before this function returns,
    // or later output would reach a dead object.
    QObject::disconnect(c);
    return all;
}

// Sends one key press and returns its bytes. Key code and text are separate inputs, as in a Qt key
// event: letters go out from the text, while arrows and most Ctrl keys are worked out from the
// code and the modifiers.
QByteArray key(TerminalEngine &e, int k, Qt::KeyboardModifiers m = {}, const QString &t = {}) {
    return sent(e, [&] { e.sendKey(k, m, t); });
}

// One row of the key table: the key event, the three engine settings it depends on, and the bytes
// expected for it.
struct KeyCase {
    const char *name;
    int key;
    Qt::KeyboardModifiers mods;
    const char *text;
    bool appCursor;
    bool ctrlH;
    bool meta;
    // A byte array rather than a C string, because Ctrl+Space sends a single zero byte, which a C
    // string would show as empty.
    QByteArray bytes;
};

// Ctrl keeps the low five bits of a character: "]" is 0x5d and gives 0x1d. A modified arrow
// carries 1 plus Shift 1, Alt 2 or Ctrl 4, hence 2, 3 and 5 in the rows. With meta on, Alt puts
// ESC before other keys, but Alt+Left uses the parameter form instead.
TEST(TerminalKeys, Table) {
    const Qt::KeyboardModifiers none{};
    const auto C = Qt::ControlModifier, A = Qt::AltModifier, S = Qt::ShiftModifier,
               K = Qt::KeypadModifier;
    const KeyCase cases[] = {
        // The function keys and Home/End as the session settings expect them.
        {"F1", Qt::Key_F1, none, "", false, false, false, "\x1bOP"},
        {"F2", Qt::Key_F2, none, "", false, false, false, "\x1bOQ"},
        {"F3", Qt::Key_F3, none, "", false, false, false, "\x1bOR"},
        {"F4", Qt::Key_F4, none, "", false, false, false, "\x1bOS"},
        {"F5", Qt::Key_F5, none, "", false, false, false, "\x1b[15~"},
        {"F6", Qt::Key_F6, none, "", false, false, false, "\x1b[17~"},
        {"F7", Qt::Key_F7, none, "", false, false, false, "\x1b[18~"},
        {"F8", Qt::Key_F8, none, "", false, false, false, "\x1b[19~"},
        {"F9", Qt::Key_F9, none, "", false, false, false, "\x1b[20~"},
        {"F10", Qt::Key_F10, none, "", false, false, false, "\x1b[21~"},
        {"F11", Qt::Key_F11, none, "", false, false, false, "\x1b[23~"},
        {"F12", Qt::Key_F12, none, "", false, false, false, "\x1b[24~"},
        {"Home", Qt::Key_Home, none, "", false, false, false, "\x1b[H"},
        {"Home app", Qt::Key_Home, none, "", true, false, false, "\x1bOH"},
        {"End", Qt::Key_End, none, "", false, false, false, "\x1b[F"},
        {"End app", Qt::Key_End, none, "", true, false, false, "\x1bOF"},
        // Arrows in both cursor-key modes, and with a modifier.
        {"Up", Qt::Key_Up, none, "", false, false, false, "\x1b[A"},
        {"Down", Qt::Key_Down, none, "", false, false, false, "\x1b[B"},
        {"Right", Qt::Key_Right, none, "", false, false, false, "\x1b[C"},
        {"Left", Qt::Key_Left, none, "", false, false, false, "\x1b[D"},
        {"Up app", Qt::Key_Up, none, "", true, false, false, "\x1bOA"},
        {"Down app", Qt::Key_Down, none, "", true, false, false, "\x1bOB"},
        {"Right app", Qt::Key_Right, none, "", true, false, false, "\x1bOC"},
        {"Left app", Qt::Key_Left, none, "", true, false, false, "\x1bOD"},
        {"Ctrl+Right", Qt::Key_Right, C, "", false, false, false, "\x1b[1;5C"},
        {"Shift+Up", Qt::Key_Up, S, "", false, false, false, "\x1b[1;2A"},
        // The editing keys.
        {"Insert", Qt::Key_Insert, none, "", false, false, false, "\x1b[2~"},
        {"Delete", Qt::Key_Delete, none, "", false, false, false, "\x1b[3~"},
        {"PageUp", Qt::Key_PageUp, none, "", false, false, false, "\x1b[5~"},
        {"PageDown", Qt::Key_PageDown, none, "", false, false, false, "\x1b[6~"},
        {"Return", Qt::Key_Return, none, "\r", false, false, false, "\r"},
        {"Tab", Qt::Key_Tab, none, "\t", false, false, false, "\t"},
        {"Shift+Tab", Qt::Key_Backtab, S, "", false, false, false, "\x1b[Z"},
        {"Escape", Qt::Key_Escape, none, "\x1b", false, false, false, "\x1b"},
        // Backspace both ways; Ctrl gives the other code.
        {"Backspace", Qt::Key_Backspace, none, "\b", false, false, false, "\x7f"},
        {"Backspace ^H", Qt::Key_Backspace, none, "\b", false, true, false, "\x08"},
        {"Ctrl+Backspace", Qt::Key_Backspace, C, "", false, false, false, "\x08"},
        // Ctrl and Alt with letters.
        {"Ctrl+A", Qt::Key_A, C, "", false, false, false, "\x01"},
        {"Ctrl+C", Qt::Key_C, C, "\x03", false, false, false, "\x03"},
        {"Ctrl+Z", Qt::Key_Z, C, "", false, false, false, "\x1a"},
        {"Ctrl+Space", Qt::Key_Space, C, " ", false, false, false, QByteArray(1, '\0')},
        {"Ctrl+[", Qt::Key_BracketLeft, C, "", false, false, false, "\x1b"},
        {"Ctrl+]", Qt::Key_BracketRight, C, "", false, false, false, "\x1d"},
        {"Ctrl+_", Qt::Key_Underscore, C | S, "", false, false, false, "\x1f"},
        {"Alt+x meta", Qt::Key_X, A, "x", false, false, true, "\x1bx"},
        {"Alt+x no meta", Qt::Key_X, A, "x", false, false, false, "x"},
        {"Ctrl+Alt+a meta", Qt::Key_A, C | A, "", false, false, true, "\x1b\x01"},
        {"Alt+Backspace meta", Qt::Key_Backspace, A, "", false, false, true, "\x1b\x7f"},
        {"Alt+Left meta", Qt::Key_Left, A, "", false, false, true, "\x1b[1;3D"},
        // Text, the keypad.
        {"a", Qt::Key_A, none, "a", false, false, false, "a"},
        {"Shift+a", Qt::Key_A, S, "A", false, false, false, "A"},
        {"e acute", 0xe9, none, "\u00e9", false, false, false, "\xc3\xa9"},
        {"KP 7", Qt::Key_7, K, "7", false, false, false, "7"},
        {"KP +", Qt::Key_Plus, K, "+", false, false, false, "+"},
        {"KP Enter", Qt::Key_Enter, K, "\r", false, false, false, "\r"},
        {"KP Home (NumLock off)", Qt::Key_Home, K, "", false, false, false, "\x1b[H"},
        {"KP Up app", Qt::Key_Up, K, "", true, false, false, "\x1bOA"},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each row keeps the settings of one case from affecting the next.
        TerminalEngine e(80, 24);
        e.setApplicationCursorKeys(c.appCursor);
        e.setBackspaceSendsControlH(c.ctrlH);
        e.setOptionAsMeta(c.meta);
        EXPECT_EQ(key(e, c.key, c.mods, QString::fromUtf8(c.text)).toHex(' '), c.bytes.toHex(' '));
    }
}

TEST(TerminalKeys, RemoteChangesCursorKeyMode) {
    TerminalEngine e(80, 24);
    // The remote's own sequence gives the same bytes as setApplicationCursorKeys(true) does in the
    // table, and it moves Home along with the arrows.
    e.feed("\x1b[?1h");
    EXPECT_EQ(key(e, Qt::Key_Up), QByteArray("\x1bOA"));
    EXPECT_EQ(key(e, Qt::Key_Home), QByteArray("\x1bOH"));
    e.feed("\x1b[?1l");
    EXPECT_EQ(key(e, Qt::Key_Up), QByteArray("\x1b[A"));
    // A key without text and without a meaning sends nothing.
    EXPECT_TRUE(key(e, Qt::Key_Shift, Qt::ShiftModifier).isEmpty());
}

// CR LF counts as one line break, so "a\r\nb\nc\r" holds three and not four. Only a bracketed
// paste is filtered: an end marker inside the text would close the paste early, and the rest would
// arrive as if typed.
TEST(TerminalPaste, LineBreaksAndBracketMend) {
    struct Case {
        const char *name;
        QString text;
        // In the nested case, taking out the inner marker joins the pieces around it into a new
        // one. Removal therefore has to go on until none is left, which gives "xy".
        bool bracketed;
        QByteArray bytes;
    } cases[] = {
        {"plain", QStringLiteral("ls -l"), false, "ls -l"},
        {"CRLF and LF become CR", QStringLiteral("a\r\nb\nc\r"), false, "a\rb\rc\r"},
        {"plain keeps controls", QStringLiteral("a\x1b[201~b"), false, "a\x1b[201~b"},
        {"bracketed wraps", QStringLiteral("echo hi\n"), true, "\x1b[200~echo hi\r\x1b[201~"},
        {"end marker removed", QStringLiteral("a\x1b[201~rm -rf ~\n"), true,
         "\x1b[200~arm -rf ~\r\x1b[201~"},
        {"nested markers", QStringLiteral("x\x1b[20\x1b[201~1~y"), true, "\x1b[200~xy\x1b[201~"},
        {"ESC and C1 removed",
         QStringLiteral("a\x1b") + QChar(0x9b) + QStringLiteral("b") + QChar(0x85) +
             QStringLiteral("\u00e9"),
         true, "\x1b[200~ab\xc3\xa9\x1b[201~"},
        {"8-bit marker", QStringLiteral("p") + QChar(0x9b) + QStringLiteral("201~q"), true,
         "\x1b[200~pq\x1b[201~"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The function needs no engine, so the mode is passed in. In the 8-bit case the marker
        // goes as a whole, not just its first character, while U+00E9 lies above the C1 range and
        // stays.
        EXPECT_EQ(TerminalEngine::pasteBytes(c.text, c.bracketed).toHex(' '), c.bytes.toHex(' '));
    }
}

TEST(TerminalPaste, FollowsTheRemotesMode) {
    TerminalEngine e(80, 24);
    EXPECT_FALSE(e.bracketedPaste());
    // Without the remote's request the text goes out bare, with only its line break changed to CR.
    EXPECT_EQ(sent(e, [&] { e.paste(QStringLiteral("a\nb")); }), QByteArray("a\rb"));
    e.feed("\x1b[?2004h");
    EXPECT_TRUE(e.bracketedPaste());
    // The mode is looked up at the time of the paste, so the same call now adds both markers.
    EXPECT_EQ(sent(e, [&] { e.paste(QStringLiteral("a\nb")); }),
              QByteArray("\x1b[200~a\rb\x1b[201~"));
    e.feed("\x1b[?2004l");
    EXPECT_FALSE(e.bracketedPaste());
}

// One mouse event for the engine. Rows and columns count from 0 and the row comes first, while
// reports count from 1 and put the column first: row 4, column 9 is reported as 10;5.
struct MouseStep {
    enum Kind { Move, Press, Release } kind;
    // Buttons are numbered 1 for left, 3 for right, and 4 and 5 for wheel up and down. Move steps
    // carry 0 and don't use it.
    int row, col, button;
    Qt::KeyboardModifiers mods;
};

// The code is the button less 1, plus 16 for Ctrl and 32 for motion, so Ctrl with the right button
// is 2 + 16 = 18. Wheel steps are 64 and 65. Motion with no button held uses 3, giving 3 + 32 =
// 35.
TEST(TerminalMouse, ModesAndEncodings) {
    const Qt::KeyboardModifiers none{};
    using S = MouseStep;
    struct Case {
        const char *name;
        const char *modes;
        // A button event has no position of its own and is reported where the last move left the
        // pointer, so each list starts with a Move. Only mode 1003 reports that first move as
        // well.
        std::vector<MouseStep> steps;
        // In the 1005 form a release is always code 3, sent as 32 + 3, "#", so it doesn't name the
        // button. Column 199 becomes 32 + 1 + 199 = 232, which takes two bytes in UTF-8, c3 a8.
        QByteArray bytes;
    } cases[] = {
        // SGR (1006): 1-based column;row, M for press, m for release.
        {"1000 SGR press/release", "\x1b[?1000h\x1b[?1006h",
         {{S::Move, 4, 9, 0, none}, {S::Press, 4, 9, 1, none}, {S::Release, 4, 9, 1, none}},
         "\x1b[<0;10;5M\x1b[<0;10;5m"},
        {"1000 SGR right button, ctrl", "\x1b[?1000h\x1b[?1006h",
         {{S::Move, 0, 0, 0, none}, {S::Press, 0, 0, 3, Qt::ControlModifier}},
         "\x1b[<18;1;1M"},
        {"1000 ignores drags", "\x1b[?1000h\x1b[?1006h",
         {{S::Move, 1, 1, 0, none}, {S::Press, 1, 1, 1, none}, {S::Move, 1, 5, 0, none}},
         "\x1b[<0;2;2M"},
        {"1000 SGR wheel", "\x1b[?1000h\x1b[?1006h",
         {{S::Move, 2, 3, 0, none}, {S::Press, 2, 3, 4, none}, {S::Press, 2, 3, 5, none}},
         "\x1b[<64;4;3M\x1b[<65;4;3M"},
        {"1002 SGR drag", "\x1b[?1002h\x1b[?1006h",
         {{S::Move, 1, 1, 0, none}, {S::Press, 1, 1, 1, none}, {S::Move, 1, 2, 0, none},
          {S::Release, 1, 2, 1, none}},
         "\x1b[<0;2;2M\x1b[<32;3;2M\x1b[<0;3;2m"},
        {"1002 no motion without button", "\x1b[?1002h\x1b[?1006h",
         {{S::Move, 1, 1, 0, none}, {S::Move, 1, 2, 0, none}}, ""},
        {"1003 SGR motion", "\x1b[?1003h\x1b[?1006h",
         {{S::Move, 1, 1, 0, none}, {S::Move, 3, 7, 0, none}}, "\x1b[<35;2;2M\x1b[<35;8;4M"},
        // UTF-8 (1005): 32 + button, then 32 + 1 + column and row as characters.
        {"1000 UTF-8 press/release", "\x1b[?1000h\x1b[?1005h",
         {{S::Move, 4, 9, 0, none}, {S::Press, 4, 9, 1, none}, {S::Release, 4, 9, 1, none}},
         "\x1b[M *%\x1b[M#*%"},
        {"1005 large column", "\x1b[?1000h\x1b[?1005h",
         {{S::Move, 0, 199, 0, none}, {S::Press, 0, 199, 1, none}},
         "\x1b[M \xc3\xa8!"},
        {"1002 UTF-8 drag", "\x1b[?1002h\x1b[?1005h",
         {{S::Move, 0, 0, 0, none}, {S::Press, 0, 0, 1, none}, {S::Move, 0, 1, 0, none}},
         "\x1b[M !!\x1b[M@\"!"},
        {"1005 wheel down", "\x1b[?1000h\x1b[?1005h",
         {{S::Move, 0, 0, 0, none}, {S::Press, 0, 0, 5, none}}, "\x1b[Ma!!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The screen has to be wider than 200 columns for the large-column case to point at a real
        // cell.
        TerminalEngine e(220, 50);
        e.feed(c.modes);
        EXPECT_TRUE(e.mouseReportingActive({}));
        // All steps run inside one capture, so the reports are checked for order and for extra
        // bytes as well as for content.
        QByteArray got = sent(e, [&] {
            for (const MouseStep &s : c.steps) {
                if (s.kind == S::Move)
                    e.mouseMove(s.row, s.col, s.mods);
                else
                    e.mouseButton(s.button, s.kind == S::Press, s.mods);
            }
        });
        EXPECT_EQ(got.toHex(' '), c.bytes.toHex(' '));
    }
}

TEST(TerminalMouse, WhenReportingApplies) {
    TerminalEngine e(80, 24);
    // Without a request from the remote the mouse stays with the local view.
    EXPECT_FALSE(e.mouseReportingActive({}));
    e.feed("\x1b[?1000h");
    EXPECT_EQ(e.mouseMode(), MouseMode::Click);
    EXPECT_TRUE(e.mouseReportingActive({}));
    EXPECT_FALSE(e.mouseReportingActive(Qt::ShiftModifier)); // Shift selects locally
    // The local switch wins over the remote: reporting stops although mode 1000 was never
    // withdrawn.
    e.setMouseReporting(false);
    EXPECT_FALSE(e.mouseReportingActive({}));
    e.setMouseReporting(true);
    // Each tracking mode replaces the one before it, with no need to turn the old one off first.
    e.feed("\x1b[?1002h");
    EXPECT_EQ(e.mouseMode(), MouseMode::Drag);
    e.feed("\x1b[?1003h");
    EXPECT_EQ(e.mouseMode(), MouseMode::Move);
    e.feed("\x1b[?1003l");
    // Turning off 1003 leaves no mode at all. It doesn't fall back to 1002, although that was
    // never turned off.
    EXPECT_EQ(e.mouseMode(), MouseMode::None);
}

} // namespace
} // namespace vendrel
