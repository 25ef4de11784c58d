// The placeholder sheet and the editor sheet offscreen: their rules as
// tables, typed text kept as typed, and pictures in light and dark.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/snippets/snippet_editor_sheet.h"
#include "app/snippets/snippet_vars_sheet.h"
#include "app/snippets/tests/snippets_test_support.h"
#include "app/terminal/command_input.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;

namespace {

// What the sheet has reported. An empty outer value means no answer yet, an outer value with
// nothing inside means Cancel, and both filled is the text to send.
struct VarsRun {
    std::optional<std::optional<QString>> result; // outer: completion ran
    int calls = 0;
    // Declared last and so destroyed first, while the fields its completion writes to still exist.
    std::unique_ptr<SnippetVarsSheet> sheet;
};

// Lives on the heap because the completion keeps a plain pointer to it, which has to stay good
// when the unique_ptr is passed to the caller. The fields asked for come from the text itself;
// HostName is the one session setting, so {host} becomes h.example.
std::unique_ptr<VarsRun> varsSheet(const QString &text) {
    auto run = std::make_unique<VarsRun>();
    Snippet s = test::letterSnippet('A', QStringLiteral("Ping host"), text);
    VarsRequest request{s, SnippetExpander::promptVariables(text), false};
    SettingsMap settings{{QStringLiteral("HostName"), QStringLiteral("h.example")}};
    VarsRun *r = run.get();
    run->sheet = std::make_unique<SnippetVarsSheet>(request, settings, QStringLiteral("title"),
                                                    [r](std::optional<QString> t) {
                                                        r->result = t;
                                                        ++r->calls;
                                                    });
    return run;
}

// Fails and returns when there is no field of that name, before the missing field is used.
void type(CommandInput *input, const QString &text) {
    ASSERT_NE(input, nullptr);
    QTest::keyClicks(input->field(), text);
}

TEST(SnippetVarsSheet, SendRules) {
    // A required value of nothing but blanks counts as no answer, yet blanks around real text are
    // kept: "ping -c 4 " and "  h2" give three spaces in a row. An empty optional value leaves the
    // spaces on both sides of it, as in "a 1 b  c".
    const struct {
        const char *what;
        const char *command;
        QList<QPair<QString, QString>> typed;
        bool sendEnabled;
        const char *sent; // null: not sent
    } cases[] = {
        {"empty required", "ping -c 4 {{host}}", {}, false, nullptr},
        {"spaces only", "ping -c 4 {{host}}", {{QStringLiteral("host"), QStringLiteral("  \t")}}, false, nullptr},
        {"answered, leading spaces kept", "ping -c 4 {{host}}", {{QStringLiteral("host"), QStringLiteral("  h2")}}, true,
         "ping -c 4   h2"},
        {"required answered, optional empty", "a {{x}} b {{y?}} c", {{QStringLiteral("x"), QStringLiteral("1")}}, true,
         "a 1 b  c"},
        {"optional only", "ls {{dir?}}", {}, true, "ls "},
        {"one field for a repeated name, session values filled", "{{n}}-{{n}}@{host}",
         {{QStringLiteral("n"), QStringLiteral("v")}}, true, "v-v@h.example"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto run = varsSheet(QString::fromUtf8(c.command));
        run->sheet->show();
        // A repeated name has one field, so "n" is typed once and fills both of its places.
        for (const auto &[name, value] : c.typed)
            type(run->sheet->input(name), value);
        EXPECT_EQ(run->sheet->sendButton()->isEnabled(), c.sendEnabled);
        // Clicked in the disabled cases too: Qt ignores a click on a disabled button, so the
        // completion must not have run.
        run->sheet->sendButton()->click();
        if (c.sent) {
            // Stops the test here if there was no answer, since the next line reads the outer
            // value.
            ASSERT_EQ(run->calls, 1);
            EXPECT_EQ(*run->result, QString::fromUtf8(c.sent));
        } else {
            EXPECT_EQ(run->calls, 0);
        }
    }
}

TEST(SnippetVarsSheet, LabelsFieldsAndCancel) {
    auto run = varsSheet(QStringLiteral("cp {{src}} {{dest?}} {{src}}"));
    SnippetVarsSheet &sheet = *run->sheet;
    EXPECT_EQ(sheet.width(), SnippetVarsSheet::kWidth);
    EXPECT_EQ(sheet.titleLabel()->text(), QStringLiteral("Ping host"));
    EXPECT_EQ(sheet.label(QStringLiteral("src"))->text(), QStringLiteral("src"));
    EXPECT_EQ(sheet.label(QStringLiteral("dest"))->text(), QStringLiteral("dest (optional)"));
    ASSERT_NE(sheet.input(QStringLiteral("src")), nullptr);
    EXPECT_FALSE(sheet.input(QStringLiteral("src"))->isMultiline());
    EXPECT_EQ(sheet.input(QStringLiteral("src"))->height(), SnippetVarsSheet::kFieldHeight);
    // Three placeholders but two names, so two fields.
    EXPECT_EQ(sheet.findChildren<CommandInput *>().size(), 2);
    // Typed quotes and dashes stay as typed.
    type(sheet.input(QStringLiteral("src")), QStringLiteral("\"a\" -- 'b'"));
    for (bool dark : {false, true}) {
        test::setDarkAppearance(dark);
        sheet.show();
        test::settle();
        const QString path = test::saveWidgetPicture(sheet, dark ? QStringLiteral("vars-sheet-dark")
                                                                 : QStringLiteral("vars-sheet-light"));
        EXPECT_FALSE(path.isEmpty());
    }
    test::setDarkAppearance(false);
    sheet.cancelButton()->click();
    ASSERT_EQ(run->calls, 1);
    // The completion did run, with no text: that is how a cancel differs from a sheet still open.
    EXPECT_FALSE(run->result->has_value());
    // Escape after the answer does not answer twice.
    sheet.reject();
    EXPECT_EQ(run->calls, 1);
}

// The editor reports a save and nothing else, so a cancel shows as `calls` staying 0.
struct EditorRun {
    std::optional<Snippet> saved;
    int calls = 0;
    std::unique_ptr<SnippetEditorSheet> sheet;
};

// No snippet opens the sheet for a new one. The run is on the heap for the same reason as above:
// the callback writes through a plain pointer to it.
std::unique_ptr<EditorRun> editor(std::optional<Snippet> snippet, QList<SavedSession> sessions) {
    auto run = std::make_unique<EditorRun>();
    EditorRun *r = run.get();
    run->sheet = std::make_unique<SnippetEditorSheet>(snippet, sessions, [r](const Snippet &s) {
        r->saved = s;
        ++r->calls;
    });
    run->sheet->show();
    return run;
}

SavedSession session(char letter, const QString &name) {
    SavedSession s;
    s.id = test::letterId(letter);
    s.name = name;
    return s;
}

TEST(SnippetEditorSheet, NewSnippetRules) {
    // "B" sorts before "A" here: ids order by their text, not by the list.
    const QUuid idB = QUuid(QStringLiteral("10000000-0000-4000-8000-000000000000"));
    const QUuid idA = QUuid(QStringLiteral("F0000000-0000-4000-8000-000000000000"));
    SavedSession a = session('a', QStringLiteral("Alpha"));
    a.id = idA;
    SavedSession b = session('b', QStringLiteral("Beta"));
    b.id = idB;
    // Passed in the order Alpha, Beta, the reverse of the order of their ids.
    auto run = editor(std::nullopt, {a, b});
    SnippetEditorSheet &sheet = *run->sheet;
    EXPECT_EQ(sheet.titleLabel()->text(), QStringLiteral("New Snippet"));
    EXPECT_EQ(sheet.width(), SnippetEditorSheet::kWidth);
    EXPECT_TRUE(sheet.commandInput()->isMultiline());
    EXPECT_GE(sheet.commandInput()->height(), SnippetEditorSheet::kCommandMinHeight);
    EXPECT_TRUE(sheet.helpLabel()->text().startsWith(QStringLiteral("Use {host} {user} {port}")));
    EXPECT_TRUE(sheet.helpLabel()->wordWrap());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    // A name of blanks and a tab is no name.
    QTest::keyClicks(sheet.nameField(), QStringLiteral(" \t "));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    // Replaces the blanks typed before. The no-break space at the end has to be trimmed as well,
    // so "Logs" is what gets saved.
    sheet.nameField()->setText(QStringLiteral("  Logs \u00A0"));
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    sheet.commandInput()->textView()->setFocus();
    QTest::keyClicks(sheet.commandInput()->textView(), QStringLiteral("tail -f \"x\" -- y"));
    // Return in the command is a line break and not the sheet's Save, which is why the saved text
    // ends in one.
    QTest::keyClick(sheet.commandInput()->textView(), Qt::Key_Return);
    // isVisibleTo() asks whether the list would show inside the sheet, whatever state the window
    // itself is in.
    EXPECT_FALSE(sheet.sessionList()->isVisibleTo(&sheet));
    sheet.scopeBox()->setChecked(true);
    EXPECT_TRUE(sheet.sessionList()->isVisibleTo(&sheet));
    // A scope without a session would offer the snippet nowhere, so Save waits until one is
    // ticked.
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    sheet.sessionBox(idA)->setChecked(true);
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    sheet.sessionBox(idB)->setChecked(true);
    sheet.saveButton()->click();
    ASSERT_EQ(run->calls, 1);
    EXPECT_EQ(run->saved->name, QStringLiteral("Logs"));
    EXPECT_EQ(run->saved->text, QStringLiteral("tail -f \"x\" -- y\n"));
    // Alpha was ticked first and is listed first, but the id of Beta starts with 1 and that of
    // Alpha with F, so Beta's comes first.
    EXPECT_EQ(run->saved->sessionIDs, (QList<QUuid>{idB, idA}));
    // A new snippet gets its id from the sheet.
    EXPECT_FALSE(run->saved->id.isNull());
}

TEST(SnippetEditorSheet, ScopeOffRemovesTheListAndCancelSavesNothing) {
    auto run = editor(std::nullopt, {session('a', QStringLiteral("Alpha"))});
    run->sheet->nameField()->setText(QStringLiteral("n"));
    run->sheet->scopeBox()->setChecked(true);
    run->sheet->sessionBox(test::letterId('a'))->setChecked(true);
    // The ticked session must not outlive the scope: the saved list is missing, which means
    // everywhere, and not empty, which would mean nowhere.
    run->sheet->scopeBox()->setChecked(false);
    run->sheet->saveButton()->click();
    ASSERT_EQ(run->calls, 1);
    EXPECT_FALSE(run->saved->sessionIDs.has_value());

    auto cancelled = editor(std::nullopt, {});
    // With a name the snippet could be saved, so it is Cancel that keeps it from being stored.
    cancelled->sheet->nameField()->setText(QStringLiteral("n"));
    cancelled->sheet->cancelButton()->click();
    EXPECT_EQ(cancelled->calls, 0);
}

TEST(SnippetEditorSheet, EditingKeepsIdDeletedSessionsAndPlace) {
    // An id that none of the sessions below has, as is left in a snippet after its session was
    // deleted.
    const QUuid gone = QUuid(QStringLiteral("00000000-0000-4000-8000-00000000dead"));
    test::TestStore store(QList<Snippet>{test::letterSnippet('A', QStringLiteral("A"), QStringLiteral("a")),
                           test::letterSnippet('B', QStringLiteral("B"), QStringLiteral("b"), QList<QUuid>{gone}),
                           test::letterSnippet('C', QStringLiteral("C"), QStringLiteral("c"))});
    // A copy, so its id can still be compared after the store has been changed.
    const Snippet b = store.store->snippets().at(1);
    QList<SavedSession> sessions;
    for (int i = 0; i < 12; ++i)
        sessions.append(session(char('a' + i), QStringLiteral("Session %1").arg(i)));
    auto run = editor(b, sessions);
    SnippetEditorSheet &sheet = *run->sheet;
    EXPECT_EQ(sheet.titleLabel()->text(), QStringLiteral("Edit Snippet"));
    EXPECT_EQ(sheet.nameField()->text(), QStringLiteral("B"));
    EXPECT_EQ(sheet.commandInput()->text(), QStringLiteral("b"));
    EXPECT_TRUE(sheet.scopeBox()->isChecked());
    EXPECT_TRUE(sheet.saveButton()->isEnabled()); // only the deleted session's id
    test::settle();
    // Twelve sessions do not fit: the list scrolls within its cap.
    EXPECT_LE(sheet.sessionList()->parentWidget()->height(), SnippetEditorSheet::kSessionListMaxHeight);
    // A maximum above 0 means that the content is taller than the visible part. The settle above
    // is needed for this, as the sizes are known only after layout.
    EXPECT_GT(sheet.sessionList()->verticalScrollBar()->maximum(), 0);
    for (bool dark : {false, true}) {
        test::setDarkAppearance(dark);
        test::settle();
        EXPECT_FALSE(test::saveWidgetPicture(sheet, dark ? QStringLiteral("editor-sheet-dark")
                                                         : QStringLiteral("editor-sheet-light"))
                         .isEmpty());
    }
    test::setDarkAppearance(false);
    sheet.sessionBox(test::letterId('c'))->setChecked(true);
    sheet.nameField()->setText(QStringLiteral("B2"));
    sheet.saveButton()->click();
    ASSERT_EQ(run->calls, 1);
    EXPECT_EQ(run->saved->id, b.id);
    // The ticked session joins the deleted one's id, which is carried along although the session
    // list no longer has it.
    EXPECT_EQ(run->saved->sessionIDs, (QList<QUuid>{test::letterId('c'), gone}));
    // The store finds the snippet by its id, so the renamed one keeps the middle place instead of
    // moving to the end.
    store.store->update(*run->saved);
    EXPECT_EQ(store.store->snippets().at(1).name, QStringLiteral("B2"));
    EXPECT_EQ(store.store->snippets().at(1).id, b.id);
}

} // namespace
