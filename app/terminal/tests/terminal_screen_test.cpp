// The pane's screen with its sheets: a request's sheet opens window-modal,
// a new identifier replaces it, closing it is its Escape answer, it goes
// when the request is cleared and the terminal has the focus after the
// last answer; the log-file question; the specials tree and menu; the
// event log; the window-only settings sheet with and without an editor
// registered. Pictures of each sheet in light and dark.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/terminal/change_settings_sheet.h"
#include "app/terminal/event_log_view.h"
#include "app/terminal/host_key_sheet.h"
#include "app/terminal/log_file_exists_sheet.h"
#include "app/terminal/prompt_sheet.h"
#include "app/terminal/security_dialog_sheet.h"
#include "app/terminal/specials_menu.h"
#include "app/terminal/terminal_host.h"
#include "app/terminal/terminal_screen.h"
#include "app/terminal/tests/pane_test_support.h"
#include "core/settings/preferences.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using vendrel::test::TestPane;

namespace {

// Each string in parts becomes a paragraph item of its own. The sheet shows them joined with
// nothing between, so {"/var/log/", "a b.log"} and {"/var/log/a b.log"} name the same path. The
// identifier is what tells one request from the next.
DialogRequest logFileDialog(std::uint32_t id, QStringList parts) {
    DialogRequest d;
    d.id = id;
    d.kind = DialogRequest::Kind::logFileExists;
    for (const QString &p : parts)
        d.text.append({DialogTextItem::Kind::paragraph, p});
    return d;
}

// Holds exactly one field, which is what lets a test type its answer into fields()[0].
PromptRequest passwordPrompt(std::uint32_t id) {
    PromptRequest p;
    p.id = id;
    p.name = QStringLiteral("SSH login");
    p.fields.append({QStringLiteral("Password: "), false});
    return p;
}

// A window with something focusable beside the pane's screen.
struct ScreenWindow {
    // The controller is borrowed, not owned. Declare the TestPane before the ScreenWindow, as the
    // tests do, so that the screen is destroyed first.
    ScreenWindow(TerminalController *c, bool focus,
                 TerminalScreen::SheetMakers makers = TerminalScreen::defaultSheetMakers())
        : window(std::make_unique<QWidget>()) {
        window->resize(720, 440);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        field = new QLineEdit(window.get());
        layout->addWidget(field);
        screen = new TerminalScreen(c, focus, window.get(), std::move(makers));
        layout->addWidget(screen, 1);
        window->show();
        // Keyboard focus in Qt belongs to the active window, so the window is made active here
        // before a test asks where the focus is.
        QApplication::setActiveWindow(window.get());
        test::settle();
    }
    // Owns the whole tree: field and screen are children of this widget and are deleted with it,
    // so the two raw pointers are good only as long as the window.
    std::unique_ptr<QWidget> window;
    QLineEdit *field;
    TerminalScreen *screen;
};

// Prompt and host-key sheets that take themselves off screen like any
// dialog, so the screen's own Escape rule is what answers.
TerminalScreen::SheetMakers plainMakers() {
    // Only the prompt and host-key makers are replaced; a log-file request still gets its real
    // sheet with this set. Neither maker touches the controller it is handed, so these dialogs
    // cannot answer a request themselves. The identifier goes into the object name, as in
    // "prompt-3", for a test to check which request a dialog was made for.
    TerminalScreen::SheetMakers m;
    m.prompt = [](TerminalController *, const PromptRequest &r, QWidget *parent) -> QDialog * {
        auto *d = new QDialog(parent);
        d->setObjectName(QStringLiteral("prompt-%1").arg(r.id));
        return d;
    };
    m.hostKey = [](TerminalController *, const HostKeyRequest &r, QWidget *parent) -> QDialog * {
        auto *d = new QDialog(parent);
        d->setObjectName(QStringLiteral("hostkey-%1").arg(r.id));
        return d;
    };
    return m;
}

// Adds the appearance to the file name, so "event-log" gives "event-log-light" and
// "event-log-dark" and the two passes do not share a name. It does not switch the appearance; the
// caller must do that before building the widget. Callers treat an empty result as failure.
QString picture(QWidget &w, const QString &name, bool dark) {
    return test::saveWidgetPicture(w, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
}

} // namespace

TEST(TerminalScreen, SheetFollowsTheRequestAndANewIdReplacesIt) {
    TestPane p;
    p.start();
    ScreenWindow w(p.controller.get(), true);
    EXPECT_EQ(w.screen->dialogSheet(), nullptr);

    p.backend->emitEvent(DialogEvent{logFileDialog(7, {QStringLiteral("/var/log/"), QStringLiteral("a b.log")})});
    test::settle();
    // A QPointer turns null when its object is destroyed, so the later check on it proves that the
    // old sheet was deleted and not merely hidden.
    QPointer<QDialog> first = w.screen->dialogSheet();
    ASSERT_TRUE(first);
    auto *sheet = qobject_cast<LogFileExistsSheet *>(first.data());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), w.window.get());
    EXPECT_EQ(sheet->pathLabel()->text(), QStringLiteral("/var/log/a b.log"));

    // The same request again keeps the sheet; a new identifier replaces it.
    p.backend->emitEvent(DialogEvent{logFileDialog(7, {QStringLiteral("/var/log/a b.log")})});
    test::settle();
    EXPECT_EQ(w.screen->dialogSheet(), first.data());
    p.backend->emitEvent(DialogEvent{logFileDialog(8, {QStringLiteral("/tmp/"), QStringLiteral("x.log")})});
    test::settle();
    EXPECT_FALSE(first);
    auto *second = qobject_cast<LogFileExistsSheet *>(w.screen->dialogSheet());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pathLabel()->text(), QStringLiteral("/tmp/x.log"));
    // Taking away the sheet of request 7 must not count as an answer: request 8 has to be still
    // open in the controller.
    ASSERT_TRUE(p.controller->dialog());
    EXPECT_EQ(p.controller->dialog()->id, 8u);

    // Its answer clears the request, and that takes the sheet away.
    QPointer<QDialog> shown = second;
    // The click clears the request before it returns, so the controller is checked at once. The
    // sheet's deletion is checked only after settling.
    second->appendButton()->click();
    EXPECT_FALSE(p.controller->dialog());
    test::settle();
    EXPECT_FALSE(shown);
    EXPECT_EQ(w.screen->dialogSheet(), nullptr);
}

// Three requests of different kinds are open together, each with its own sheet, and are answered
// one by one. The focus must stay away from the terminal until the third answer, which separates
// "a sheet closed" from "the last sheet closed".
TEST(TerminalScreen, ClosingIsTheEscapeAnswerAndFocusReturnsAfterTheLast) {
    TestPane p;
    p.start();
    // With focus false the screen does not claim the focus when it opens, so focusCalls is still 0
    // below and the line edit can hold the focus.
    ScreenWindow w(p.controller.get(), false, plainMakers());
    VendrelTerminalView *view = p.view();
    w.field->setFocus();
    test::settle();
    ASSERT_EQ(w.window->focusWidget(), w.field);
    EXPECT_EQ(p.focusCalls, 0);

    p.backend->emitEvent(PromptEvent{passwordPrompt(3)});
    HostKeyRequest key;
    key.id = 4;
    key.host = QStringLiteral("example.org");
    p.backend->emitEvent(HostKeyEvent{key});
    p.backend->emitEvent(DialogEvent{logFileDialog(5, {QStringLiteral("/tmp/s.log")})});
    test::settle();
    QPointer<QDialog> prompt = w.screen->promptSheet();
    QPointer<QDialog> hostKey = w.screen->hostKeySheet();
    QPointer<QDialog> logFile = w.screen->dialogSheet();
    // The pointers are dereferenced below, so the test stops here if any of the three sheets is
    // missing.
    ASSERT_TRUE(prompt && hostKey && logFile);
    EXPECT_EQ(prompt->objectName(), QStringLiteral("prompt-3"));
    for (QDialog *d : {prompt.data(), hostKey.data(), logFile.data()})
        EXPECT_EQ(d->windowModality(), Qt::WindowModal);

    // Closing a plain sheet's window answers as Escape does.
    prompt->close();
    EXPECT_FALSE(p.controller->prompt());
    test::settle();
    EXPECT_FALSE(prompt);
    QTest::keyClick(hostKey, Qt::Key_Escape);
    EXPECT_FALSE(p.controller->hostKey());
    test::settle();
    // Two of the three requests are answered by now, but the log-file question is still open, so
    // the terminal must not have been given the focus.
    EXPECT_EQ(p.focusCalls, 0);
    EXPECT_NE(w.window->focusWidget(), view);

    // The log-file question stays on screen after its window's close
    // until the request is gone; its Escape answer is "Don't Log".
    logFile->close();
    EXPECT_FALSE(p.controller->dialog());
    test::settle();
    EXPECT_FALSE(logFile);
    // The last answer moves the focus to the terminal view, away from the line edit that had it
    // before the sheets opened, and the focus call comes once, not once per sheet.
    EXPECT_EQ(w.window->focusWidget(), view);
    EXPECT_EQ(p.focusCalls, 1);
}

// The event arrives before a screen exists to hear of it. The screen therefore has to look at the
// controller's open requests when it is built, and not only react to later changes.
TEST(TerminalScreen, RequestOpenBeforeTheScreenShowsItsSheet) {
    TestPane p;
    p.start();
    p.backend->emitEvent(DialogEvent{logFileDialog(9, {QStringLiteral("/tmp/early.log")})});
    ScreenWindow w(p.controller.get(), true);
    ASSERT_NE(w.screen->dialogSheet(), nullptr);
    EXPECT_TRUE(w.screen->dialogSheet()->isVisible());
}

TEST(LogFileExistsSheet, TextsKeysAndOneAnswer) {
    // Each case is one way to leave the sheet, with the answer it must give. Return and the
    // keypad's Enter are separate keys in Qt and are tried separately; Escape, closing the window
    // and "Don't Log" all mean cancel.
    struct Case {
        const char *what;
        std::function<void(LogFileExistsSheet &)> act;
        LogFileChoice choice;
    } cases[] = {
        {"Return", [](LogFileExistsSheet &s) { QTest::keyClick(&s, Qt::Key_Return); }, LogFileChoice::append},
        {"Enter", [](LogFileExistsSheet &s) { QTest::keyClick(&s, Qt::Key_Enter, Qt::KeypadModifier); },
         LogFileChoice::append},
        {"Escape", [](LogFileExistsSheet &s) { QTest::keyClick(&s, Qt::Key_Escape); }, LogFileChoice::cancel},
        {"close", [](LogFileExistsSheet &s) { s.close(); }, LogFileChoice::cancel},
        {"Don't Log", [](LogFileExistsSheet &s) { s.dontLogButton()->click(); }, LogFileChoice::cancel},
        {"Append", [](LogFileExistsSheet &s) { s.appendButton()->click(); }, LogFileChoice::append},
        {"Overwrite", [](LogFileExistsSheet &s) { s.overwriteButton()->click(); }, LogFileChoice::overwrite},
    };
    for (const Case &c : cases) {
        // Every call of the callback is recorded, not just the last one, so a second answer would
        // show up as a list of two.
        QList<LogFileChoice> chosen;
        LogFileExistsSheet sheet(QStringLiteral("/home/u/putty.log"),
                                 [&](LogFileChoice ch) { chosen.append(ch); });
        sheet.show();
        test::settle();
        c.act(sheet);
        EXPECT_EQ(chosen, QList<LogFileChoice>{c.choice}) << c.what;
        // Still there: the presenter takes it away when the request goes.
        EXPECT_TRUE(sheet.isVisible()) << c.what;
        // The sheet is still on screen after its answer, so more input can reach it. Both an
        // Overwrite click and Escape must now be ignored: the list stays at one entry.
        sheet.overwriteButton()->click();
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_EQ(chosen.size(), 1) << c.what;
        // Since close() only answers, dismiss() is the call that really hides the sheet.
        sheet.dismiss();
        EXPECT_FALSE(sheet.isVisible()) << c.what;
    }
    // Built without a callback, because this part only looks at texts and properties and presses
    // nothing.
    LogFileExistsSheet sheet(QStringLiteral("/p"), nullptr);
    EXPECT_EQ(sheet.width(), LogFileExistsSheet::kWidth);
    // The comparison below covers every label in the sheet and their order, so adding, removing or
    // moving a label means changing this list too.
    QStringList texts;
    for (const QLabel *l : sheet.findChildren<QLabel *>())
        texts.append(l->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("The log file already exists"), QStringLiteral("/p"),
                                  QStringLiteral("Do you want to overwrite it, or append the new log to the end?")}));
    EXPECT_EQ(sheet.dontLogButton()->text(), QStringLiteral("Don't Log"));
    // The default button is what Return presses, so this goes with the Return case above.
    // Overwrite must not be the default, or a quick Return would discard the existing log.
    EXPECT_TRUE(sheet.appendButton()->isDefault());
    EXPECT_FALSE(sheet.overwriteButton()->isDefault());
    EXPECT_TRUE(sheet.pathLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // QFontInfo describes the font that was really found, while QFont only tells what was asked
    // for.
    EXPECT_TRUE(QFontInfo(sheet.pathLabel()->font()).fixedPitch());
}

// -- specials ----------------------------------------------------------------------

namespace {

// The code matters only where a test compares what was sent; the tree tests leave it at 1.
SessionSpecial cmd(const char *name, std::uint32_t code = 1) {
    return {QString::fromUtf8(name), code, 0};
}
// Separators and submenu bounds travel in the same flat list as commands and are told apart by
// their code alone. An empty name is therefore normal for a separator, while a command with an
// empty name is left out of the tree.
const SessionSpecial kSep{QString(), SessionSpecial::separatorCode, 0};
SessionSpecial sub(const char *name) { return {QString::fromUtf8(name), SessionSpecial::submenuCode, 0}; }
const SessionSpecial kEnd{QString(), SessionSpecial::endSubmenuCode, 0};

// "A0 S1[B2 C3] -5": kinds, titles and ids, children in brackets.
QString shape(const QList<SpecialMenuItem> &items) {
    QStringList out;
    for (const SpecialMenuItem &i : items) {
        switch (i.kind) {
        case SpecialMenuItem::Kind::command:
            out.append(i.special.name + QString::number(i.id));
            break;
        case SpecialMenuItem::Kind::separator:
            out.append(QStringLiteral("-") + QString::number(i.id));
            break;
        case SpecialMenuItem::Kind::submenu:
            out.append(i.title() + QString::number(i.id) + QStringLiteral("[") + shape(i.children) +
                       QStringLiteral("]"));
            break;
        }
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

TEST(SpecialsMenu, TreeFromTheFlatList) {
    // An id is the entry's position in the flat list, counting markers and hidden entries. In the
    // first case A, S, B and C are 0 to 3, the end marker uses up 4 without appearing, and the
    // separator is 5. With empty names hidden, A is still 1 because the nameless command before it
    // holds position 0.
    struct Case {
        const char *what;
        QList<SessionSpecial> list;
        const char *tree;
    } cases[] = {
        {"command, submenu of two, separator", {cmd("A"), sub("S"), cmd("B"), cmd("C"), kEnd, kSep}, "A0 S1[B2 C3] -5"},
        {"end marker at the top ends the menu", {cmd("A"), kEnd, cmd("B"), kSep}, "A0"},
        {"submenu without its end takes the rest", {cmd("A"), sub("S"), cmd("B"), kSep, cmd("C")}, "A0 S1[B2 -3 C4]"},
        {"empty names hidden, positions kept", {cmd("", 2), cmd("A"), cmd(""), sub("S"), cmd(""), cmd("B"), kEnd},
         "A1 S3[B5]"},
        {"nested submenus", {sub("S"), sub("T"), cmd("A"), kEnd, cmd("B"), kEnd, cmd("C")}, "S0[T1[A2] B4] C6"},
        {"empty submenu", {sub("S"), kEnd, cmd("A")}, "S0[] A2"},
        {"nothing", {}, ""},
    };
    // In the nested case the first end marker, at position 3, closes only T, so B at 4 still
    // belongs to S. The second, at 5, closes S and C lands at the top as 6. An end marker with no
    // submenu open stops the reading, so everything after it is dropped.
    for (const Case &c : cases)
        EXPECT_EQ(shape(SpecialMenuItem::tree(c.list)), QString::fromUtf8(c.tree)) << c.what;
}

TEST(SpecialsMenu, MenuActionsSendTheSpecial) {
    const QList<SessionSpecial> list = {cmd("Break", 3), sub("Signals"), cmd("SIGINT", 20),
                                        cmd("SIGTERM", 21), kEnd, kSep, cmd("Tom & Jerry", 9)};
    QMenu menu;
    QList<SessionSpecial> sent;
    fillSpecialsMenu(&menu, SpecialMenuItem::tree(list), [&](const SessionSpecial &s) { sent.append(s); });
    const QList<QAction *> top = menu.actions();
    // Seven entries make four top-level actions: Break, the submenu, the separator and the last
    // command. The two signals sit inside the submenu and the end marker yields no action.
    ASSERT_EQ(top.size(), 4);
    EXPECT_EQ(top[0]->text(), QStringLiteral("Break"));
    ASSERT_NE(top[1]->menu(), nullptr);
    EXPECT_EQ(top[1]->text(), QStringLiteral("Signals"));
    EXPECT_TRUE(top[2]->isSeparator());
    // A single "&" in an action's text marks the shortcut letter and would vanish from the menu,
    // so the name's own "&" has to be doubled.
    EXPECT_EQ(top[3]->text(), QStringLiteral("Tom && Jerry"));
    // The trailing underscore is needed because Qt defines signals as a macro.
    const QList<QAction *> signals_ = top[1]->menu()->actions();
    ASSERT_EQ(signals_.size(), 2);
    // The nested action is triggered first, so the expected order is list[3], then list[0]. The
    // comparison is on whole specials, so the code must arrive along with the name.
    signals_[1]->trigger();
    top[0]->trigger();
    EXPECT_EQ(sent, (QList<SessionSpecial>{list[3], list[0]}));
    for (bool dark : {false, true}) {
        test::setDarkAppearance(dark);
        QMenu shown;
        // No callback is needed, as nothing in this menu is triggered.
        fillSpecialsMenu(&shown, SpecialMenuItem::tree(list), nullptr);
        // The menu is never popped up, so it is given its proper size by hand before the picture
        // is taken.
        shown.adjustSize();
        EXPECT_FALSE(picture(shown, QStringLiteral("specials-menu"), dark).isEmpty());
    }
    // The appearance is not tied to any widget here and would carry over into later tests, so it
    // is put back to light.
    test::setDarkAppearance(false);
}

// -- the event log ------------------------------------------------------------------

TEST(EventLogView, FixedSizeMonospacedSelectable) {
    // The size must be the same with no lines, with three and with two hundred: the text scrolls
    // inside the view and does not stretch it.
    EventLogView empty;
    EXPECT_EQ(empty.size(), QSize(520, 320));
    EXPECT_TRUE(empty.toPlainText().isEmpty());
    const QStringList lines = {QStringLiteral("Looking up host \"example.org\""),
                               QStringLiteral("Connecting to 127.0.0.1 port 22"),
                               QStringLiteral("Remote version: SSH-2.0-OpenSSH_9.2p1")};
    EventLogView log(lines);
    EXPECT_EQ(log.size(), QSize(520, 320));
    EXPECT_EQ(log.toPlainText(), lines.join(QLatin1Char('\n')));
    EXPECT_TRUE(QFontInfo(log.font()).fixedPitch());
    EXPECT_TRUE(log.isReadOnly());
    EXPECT_TRUE(log.textInteractionFlags() & Qt::TextSelectableByMouse);
    log.selectAll();
    // Only the lengths are compared, because selectedText() separates lines with the Unicode
    // paragraph separator instead of "\n". Each is one character, so the sizes agree although the
    // strings differ.
    EXPECT_EQ(log.textCursor().selectedText().size(), lines.join(QLatin1Char('\n')).size());
    QStringList many;
    // Two hundred lines are far more than 320 pixels can show, which gives the scroll bar a range
    // to test with.
    for (int i = 0; i < 200; ++i)
        many.append(QStringLiteral("event line %1").arg(i));
    log.show();
    // The view is at its end with the three short lines, so the longer text must carry it along to
    // the new maximum.
    log.setLines(many);
    EXPECT_EQ(log.size(), QSize(520, 320));
    // A reader at the end stays there; one who scrolled up keeps the place.
    QScrollBar *bar = log.verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Position 10 stands for a reader who has scrolled up. Adding a line replaces the whole list
    // through setLines, and the bar must still be at 10 afterwards.
    bar->setValue(10);
    many.append(QStringLiteral("newest"));
    log.setLines(many);
    EXPECT_EQ(bar->value(), 10);
    for (bool dark : {false, true}) {
        test::setDarkAppearance(dark);
        EventLogView shown(lines);
        EXPECT_FALSE(picture(shown, QStringLiteral("event-log"), dark).isEmpty());
    }
    test::setDarkAppearance(false);
}

// -- window-only settings -----------------------------------------------------------

namespace {

// Stands in for the settings editor: a category list and one field.
struct TestEditor {
    // Overwritten each time a sheet builds its editor, so the members describe the newest sheet
    // only. The two widget pointers belong to that sheet and must not be used once it is gone.
    ChangeSettingsEditorContext context;
    QLineEdit *host = nullptr;
    QComboBox *categories = nullptr;
};

TestEditor *registerTestEditor() {
    // Static, because the registered function goes on writing to it after this function has
    // returned.
    static TestEditor editor;
    registerChangeSettingsEditor([](const ChangeSettingsEditorContext &c, QWidget *parent) {
        editor.context = c;
        auto *w = new QWidget(parent);
        auto *layout = new QVBoxLayout(w);
        editor.categories = new QComboBox(w);
        editor.categories->addItems({QString(), QStringLiteral("connection"), QStringLiteral("terminal")});
        // Set before the signal is connected, so that loading the stored category does not write
        // it back through the setter.
        editor.categories->setCurrentText(c.category.get());
        QObject::connect(editor.categories, &QComboBox::currentTextChanged, w,
                         [set = c.category.set](const QString &id) { set(id); });
        editor.host = new QLineEdit(c.settings.get().value(QStringLiteral("HostName")), w);
        // textEdited reports typing only, not changes made by code. The context is captured by
        // value, since the reference passed in need not outlive this call.
        QObject::connect(editor.host, &QLineEdit::textEdited, w, [c](const QString &text) {
            // Reads the whole map, changes one key and writes it all back, so settings the editor
            // does not show, such as PortNumber, are kept.
            auto s = c.settings.get();
            s[QStringLiteral("HostName")] = text;
            c.settings.set(s);
        });
        layout->addWidget(editor.categories);
        layout->addWidget(editor.host);
        layout->addStretch(1);
        return w;
    });
    return &editor;
}

} // namespace

TEST(ChangeSettingsSheet, StandInUntilAnEditorIsRegistered) {
    // The registration is shared by the whole process, so it is cleared first; otherwise the
    // result would depend on which tests ran before.
    registerChangeSettingsEditor(nullptr);
    // Both the preferences and the apply callback may be null: the sheet must be buildable without
    // them.
    ChangeSettingsSheet sheet({{QStringLiteral("HostName"), QStringLiteral("h")}}, nullptr, nullptr);
    EXPECT_EQ(sheet.size(), QSize(560, 560));
    EXPECT_EQ(sheet.header()->text(),
              QStringLiteral("Changes apply to this window only and are not saved. Host, connection type "
                             "and port take effect after Restart Session."));
    EXPECT_EQ(sheet.editor()->objectName(), QStringLiteral("settingsEditorStandIn"));
    EXPECT_TRUE(sheet.applyButton()->isDefault());
    EXPECT_EQ(sheet.cancelButton()->text(), QStringLiteral("Cancel"));
    for (bool dark : {false, true}) {
        test::setDarkAppearance(dark);
        ChangeSettingsSheet shown({}, nullptr, nullptr);
        EXPECT_FALSE(picture(shown, QStringLiteral("change-settings-stand-in"), dark).isEmpty());
    }
    test::setDarkAppearance(false);
}

TEST(ChangeSettingsSheet, EditorOnACopyCancelDropsApplyHandsOn) {
    TestEditor *editor = registerTestEditor();
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("Vendrel.conf")));
    // Stored before any sheet exists, so that the editor can be seen to open on this category.
    prefs.setString(prefs::kSettingsNavCategory, QStringLiteral("terminal"));
    const QMap<QString, QString> original = {{QStringLiteral("HostName"), QStringLiteral("one.example")},
                                             {QStringLiteral("PortNumber"), QStringLiteral("22")}};

    // The empty string stands for a map with no Protocol key at all, not for an empty value. The
    // editor must then be told "ssh"; "local" and "telnet" reach it unchanged.
    for (const char *protocol : {"", "local", "telnet"}) {
        QMap<QString, QString> s = original;
        if (*protocol)
            s[QStringLiteral("Protocol")] = QString::fromUtf8(protocol);
        ChangeSettingsSheet sheet(s, &prefs, nullptr);
        EXPECT_EQ(editor->context.protocol, *protocol ? QString::fromUtf8(protocol) : QStringLiteral("ssh"));
    }

    // Cancel (and Escape) drop the edits.
    for (bool escape : {false, true}) {
        int applied = 0;
        ChangeSettingsSheet sheet(original, &prefs, [&](const auto &) { ++applied; });
        sheet.show();
        test::settle();
        EXPECT_EQ(editor->categories->currentText(), QStringLiteral("terminal"));
        // The keys go straight to the field and land after its text, so "one.example" becomes
        // "one.example-edited".
        QTest::keyClicks(editor->host, QStringLiteral("-edited"));
        // The edit is already visible in the sheet's own settings before anything is applied,
        // which shows that cancelling really has something to drop.
        EXPECT_EQ(sheet.settings().value(QStringLiteral("HostName")), QStringLiteral("one.example-edited"));
        if (escape)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            sheet.cancelButton()->click();
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(applied, 0);
    }

    // The chosen category is the shared preference.
    QList<QMap<QString, QString>> applied;
    ChangeSettingsSheet sheet(original, &prefs, [&](const auto &m) { applied.append(m); });
    sheet.show();
    test::settle();
    editor->categories->setCurrentText(QStringLiteral("connection"));
    // The category is stored as soon as it is chosen, without waiting for Apply, and it is not
    // among the settings handed on below.
    EXPECT_EQ(prefs.stringValue(prefs::kSettingsNavCategory), QStringLiteral("connection"));
    editor->host->clear();
    QTest::keyClicks(editor->host, QStringLiteral("two.example"));
    // Return typed in the field reaches the sheet's default button, so this is the same as
    // pressing Apply.
    QTest::keyClick(editor->host, Qt::Key_Return);
    ASSERT_EQ(applied.size(), 1);
    // Only HostName may differ. PortNumber must come through as "22" even though the editor never
    // showed it.
    QMap<QString, QString> expected = original;
    expected[QStringLiteral("HostName")] = QStringLiteral("two.example");
    EXPECT_EQ(applied[0], expected);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    for (bool dark : {false, true}) {
        test::setDarkAppearance(dark);
        ChangeSettingsSheet shown(original, &prefs, nullptr);
        EXPECT_FALSE(picture(shown, QStringLiteral("change-settings"), dark).isEmpty());
    }
    test::setDarkAppearance(false);
    registerChangeSettingsEditor(nullptr);
}

// -- pictures of the pane's sheets --------------------------------------------------

TEST(TerminalScreen, PicturesOfTheLogFileSheet) {
    for (bool dark : {false, true}) {
        test::setDarkAppearance(dark);
        // A much longer path than in the other tests, to show how the sheet lays it out.
        LogFileExistsSheet sheet(QStringLiteral("/home/user/.local/share/Vendrel/logs/example.org-2026-12-19.log"),
                                 nullptr);
        EXPECT_FALSE(picture(sheet, QStringLiteral("log-file-exists"), dark).isEmpty());
    }
    test::setDarkAppearance(false);
}

TEST(TerminalScreen, HelperSheetsAnswerTheController) {
    TestPane p;
    p.start();
    // Uses the default makers, so these are the real sheets answering the controller, unlike the
    // plain dialogs of the focus test.
    ScreenWindow w(p.controller.get(), true);

    // A prompt: typed answer and Return; the sheet goes with the request.
    p.backend->emitEvent(PromptEvent{passwordPrompt(11)});
    test::settle();
    auto *prompt = qobject_cast<PromptSheet *>(w.screen->promptSheet());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowModality(), Qt::WindowModal);
    ASSERT_EQ(prompt->fields().size(), 1);
    QTest::keyClicks(prompt->fields()[0], QStringLiteral("not-a-real-secret"));
    QTest::keyClick(prompt->fields()[0], Qt::Key_Return);
    EXPECT_FALSE(p.controller->prompt());
    test::settle();
    EXPECT_EQ(w.screen->promptSheet(), nullptr);

    // A prompt closed with Escape is cancelled.
    p.backend->emitEvent(PromptEvent{passwordPrompt(12)});
    test::settle();
    ASSERT_NE(w.screen->promptSheet(), nullptr);
    // The first prompt ended with Return in its field; here Escape is sent to the sheet itself.
    // Either way the request must be gone as soon as the key is handled.
    QTest::keyClick(w.screen->promptSheet(), Qt::Key_Escape);
    EXPECT_FALSE(p.controller->prompt());

    // A host key: Return does nothing; Connect Once answers.
    HostKeyRequest key;
    key.id = 13;
    key.host = QStringLiteral("example.org");
    key.text = {{DialogTextItem::Kind::paragraph, QStringLiteral("The host key is not cached.")}};
    p.backend->emitEvent(HostKeyEvent{key});
    test::settle();
    auto *hostKey = qobject_cast<HostKeySheet *>(w.screen->hostKeySheet());
    ASSERT_NE(hostKey, nullptr);
    // Return must not accept a host key, so the request has to be still open after it. Only the
    // explicit button click settles the question.
    QTest::keyClick(hostKey, Qt::Key_Return);
    EXPECT_TRUE(p.controller->hostKey());
    hostKey->connectOnceButton()->click();
    EXPECT_FALSE(p.controller->hostKey());

    // A weak-algorithm confirmation: its window closed is Cancel.
    DialogRequest weak;
    weak.id = 14;
    weak.kind = DialogRequest::Kind::weakCrypto;
    weak.text = {{DialogTextItem::Kind::paragraph, QStringLiteral("The first cipher is below the threshold.")}};
    p.backend->emitEvent(DialogEvent{weak});
    test::settle();
    // The log-file question and this confirmation share dialogSheet(); the request's kind decides
    // which sheet class is made, and the cast checks that choice.
    auto *security = qobject_cast<SecurityDialogSheet *>(w.screen->dialogSheet());
    ASSERT_NE(security, nullptr);
    security->close();
    EXPECT_FALSE(p.controller->dialog());
    test::settle();
    // With the last request answered and its sheet gone, the terminal has the focus again.
    EXPECT_EQ(w.window->focusWidget(), p.view());
}

TEST(TerminalScreen, PicturesOfEverySheet) {
    HostKeyRequest key;
    key.id = 2;
    key.host = QStringLiteral("example.org");
    key.text = {{DialogTextItem::Kind::scaryHeading, QStringLiteral("WARNING - POTENTIAL SECURITY BREACH!")},
                {DialogTextItem::Kind::paragraph,
                 QStringLiteral("The host key does not match the one Vendrel has cached for this server.")},
                {DialogTextItem::Kind::moreInfoKey, QStringLiteral("Fingerprint")},
                {DialogTextItem::Kind::moreInfoValueShort,
                 QStringLiteral("ssh-ed25519 255 SHA256:Zm9vYmFyYmF6cXV4cXV1eGZvb2JhcmJhenF1eA")}};
    DialogRequest weak;
    weak.id = 3;
    weak.kind = DialogRequest::Kind::weakCrypto;
    weak.text = {{DialogTextItem::Kind::title, QStringLiteral("Weak cipher")},
                 {DialogTextItem::Kind::paragraph,
                  QStringLiteral("The first cipher supported by the server is 3DES, which is below the "
                                 "configured warning threshold.")}};
    for (bool dark : {false, true}) {
        test::setDarkAppearance(dark);
        // A new pane and window for each appearance, so every sheet is built after the switch and
        // none is carried over from the light pass.
        TestPane p;
        p.start();
        ScreenWindow w(p.controller.get(), true);
        // The terminal needs "\r" as well as "\n" here: line feed moves down a row, carriage
        // return goes back to the first column.
        p.view()->feed("user@example:~$ ls\r\nREADME.md  src  tests\r\nuser@example:~$ ");
        p.backend->emitEvent(PromptEvent{passwordPrompt(1)});
        p.backend->emitEvent(HostKeyEvent{key});
        p.backend->emitEvent(DialogEvent{weak});
        test::settle();
        // Fed text may still be waiting to be processed, and a picture taken too early could lack
        // some of it.
        ASSERT_TRUE(test::waitFor([&] { return !p.view()->hasPendingOutput(); }));
        EXPECT_FALSE(picture(*w.window, QStringLiteral("screen"), dark).isEmpty());
        for (QDialog *d : {w.screen->promptSheet(), w.screen->hostKeySheet(), w.screen->dialogSheet()}) {
            ASSERT_NE(d, nullptr);
            // The class name may carry its namespace, so only the part after the last "::" is
            // used: "vendrel::PromptSheet" gives "screen-PromptSheet", and the appearance is added
            // after that.
            EXPECT_FALSE(picture(*d, QStringLiteral("screen-") + QString::fromLatin1(d->metaObject()->className())
                                         .section(QStringLiteral("::"), -1),
                                 dark)
                             .isEmpty());
        }
        // The pane shows one dialog sheet at a time, so the log-file sheet cannot be part of the
        // loop above. Request 4 replaces the weak-cipher request 3, and the new sheet is pictured
        // on its own.
        p.backend->emitEvent(DialogEvent{logFileDialog(4, {QStringLiteral("/home/user/vendrel.log")})});
        test::settle();
        ASSERT_NE(w.screen->dialogSheet(), nullptr);
        EXPECT_FALSE(picture(*w.screen->dialogSheet(), QStringLiteral("screen-LogFileExistsSheet"), dark).isEmpty());
    }
    test::setDarkAppearance(false);
}
