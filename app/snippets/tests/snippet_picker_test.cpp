// The picker offscreen on a pane whose controller is real and whose backend
// records the bytes the controller sends: what is listed for the pane's
// session, keys and clicks, what Insert and Run send, the placeholder
// sheet, sending after the session ended, drag reordering, and pictures.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "app/snippets/snippet_editor_sheet.h"
#include "app/snippets/snippet_picker_list.h"
#include "app/snippets/snippet_picker_view.h"
#include "app/snippets/snippet_vars_sheet.h"
#include "app/snippets/tests/snippets_test_support.h"
#include "app/terminal/command_input.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;

namespace {

QString qs(const char *utf8) { return QString::fromUtf8(utf8); }

// The session a Pane belongs to unless told otherwise; a snippet scoped to this id is offered
// there.
const QUuid kSession = test::letterId('s');

// A pane opened from a saved session (or none), started over a backend
// that records what it is sent.
struct Pane {
    // The backend factory keeps `this`, so a Pane has to stay where it was made and is not to be
    // copied or moved. The settings are the values the placeholder tests expect: {host} gives
    // h.example, {user} ann, {port} 2222 and {session} "prod box".
    explicit Pane(std::optional<QUuid> session = kSession) {
        ConnectionRequest request{QUuid::createUuid(), session, qs("prod box"),
                                  {{qs("HostName"), qs("h.example")},
                                   {qs("UserName"), qs("ann")},
                                   {qs("PortNumber"), qs("2222")},
                                   {qs("CloseOnExit"), qs("0")}}};
        controller = makeTerminalController(request, [this] {
            auto b = std::make_unique<test::RecordingBackend>();
            // The plain pointer is taken before the unique_ptr is handed over; afterwards the Pane
            // can only look at the backend, not own it.
            backend = b.get();
            return std::unique_ptr<SessionBackend>(std::move(b));
        });
        host.resize(800, 600);
        host.show();
        // An active window, as on a desktop: without one Qt counts the
        // application inactive once a sheet closes and closes its popups.
        host.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&host));
        controller->start();
    }
    // Holds everything sent since the start and is not cleared by reading, so a test with several
    // sends on one pane compares the sum of them.
    QByteArray sent() const { return backend ? backend->sent : QByteArray(); }
    QWidget host;
    // Null until the controller asks for a backend, and valid only as long as the controller keeps
    // it.
    test::RecordingBackend *backend = nullptr;
    std::unique_ptr<TerminalController> controller;
};

// Names in the order of the list, after both the pane's scope and the search text have been
// applied.
QStringList shownNames(const SnippetPickerView &picker) {
    QStringList out;
    for (const Snippet &s : picker.shownSnippets())
        out.append(s.name);
    return out;
}

// The picker deletes itself once it is done, so tests hold it in a QPointer and take null as
// "closed". The settle gives the list its layout, without which the row rectangles used for clicks
// would not be ready. The store and the pane must stay alive as long as the picker does.
QPointer<SnippetPickerView> openPicker(test::TestStore &store, Pane &pane) {
    QPointer<SnippetPickerView> picker = SnippetPickerView::forPane(*store.store, nullptr, pane.controller.get(), &pane.host);
    picker->popUp(pane.host.mapToGlobal(QPoint(20, 20)));
    test::settle();
    return picker;
}

// Takes a row of the filtered list. A click on the run button runs the snippet; one near the left
// edge inserts it.
void clickRow(SnippetPickerView &picker, int row, bool run) {
    SnippetPickerList *list = picker.list();
    const QRect r = list->visualRect(list->snippetModel()->index(row));
    const QPoint at = run ? list->runRect(r).center() : QPoint(r.left() + 20, r.center().y());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

TEST(SnippetPicker, ListsThePanesSnippetsAndTakesKeys) {
    // The four cases of scope: no id list means everywhere, a list with this session means here, a
    // list with another session hides the snippet, and an empty list offers it nowhere. A missing
    // list and an empty one are therefore opposites.
    test::TestStore store(QList<Snippet>{test::letterSnippet('A', qs("Everywhere"), qs("echo a")),
                           test::letterSnippet('B', qs("Here"), qs("echo b"), QList<QUuid>{kSession}),
                           test::letterSnippet('C', qs("Elsewhere"), qs("echo c"), QList<QUuid>{test::letterId('o')}),
                           test::letterSnippet('D', qs("Nowhere"), qs("echo d"), QList<QUuid>{})});
    Pane pane;
    QPointer<SnippetPickerView> picker = openPicker(store, pane);
    EXPECT_TRUE(picker->windowFlags().testFlag(Qt::Popup));
    EXPECT_EQ(picker->size(), QSize(SnippetPickerView::kWidth, SnippetPickerView::kHeight));
    // Typing can start at once, without a click into the field.
    EXPECT_EQ(picker->focusWidget(), picker->searchField());
    EXPECT_EQ(picker->searchField()->placeholderText(), qs("Search snippets"));
    EXPECT_EQ(picker->newButton()->text(), qs("New Snippet"));
    EXPECT_EQ(picker->menuButton()->toolTip(), qs("Import or export snippets"));
    EXPECT_EQ(picker->list()->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_EQ(shownNames(*picker), (QStringList{qs("Everywhere"), qs("Here")}));
    for (bool dark : {false, true}) {
        test::setDarkAppearance(dark);
        test::settle();
        EXPECT_FALSE(test::saveWidgetPicture(*picker, dark ? qs("picker-dark") : qs("picker-light")).isEmpty());
    }
    // The appearance is shared by the whole test program, so it is put back for the tests that
    // follow.
    test::setDarkAppearance(false);
    // Down enters the list at the first row; Return inserts it.
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    EXPECT_EQ(picker->focusWidget(), picker->list());
    EXPECT_EQ(picker->list()->currentIndex().row(), 0);
    // The list was entered at row 0, so this Down moves to row 1, "Here", and Return sends that
    // snippet's text.
    QTest::keyClick(picker->list(), Qt::Key_Down);
    QTest::keyClick(picker->list(), Qt::Key_Return);
    // No carriage return at the end: Return in the list inserts, it does not run.
    EXPECT_EQ(pane.sent(), QByteArray("echo b"));
    // The bytes are there at once, but the picker goes away a little later, so this one needs a
    // wait.
    EXPECT_TRUE(test::waitFor([&] { return picker.isNull(); }));

    // Escape closes without sending.
    picker = openPicker(store, pane);
    QTest::keyClick(picker->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitFor([&] { return picker.isNull(); }));
    // The record still holds the first insert; the same value as before means that Escape added
    // nothing.
    EXPECT_EQ(pane.sent(), QByteArray("echo b"));

    // Nothing offered here: "No matches", also with an empty search.
    Pane adHoc(std::nullopt);
    // This pane comes from no saved session, so "Here" drops out and just the snippet without a
    // scope is left.
    picker = openPicker(store, adHoc);
    EXPECT_EQ(shownNames(*picker), QStringList{qs("Everywhere")});
    picker->searchField()->setText(qs("zzz"));
    EXPECT_EQ(picker->emptyLabel()->text(), qs("No matches"));
    picker->close();
    test::TestStore onlyOthers(QList<Snippet>{test::letterSnippet('C', qs("Elsewhere"), qs("c"), QList<QUuid>{test::letterId('o')})});
    picker = openPicker(onlyOthers, pane);
    EXPECT_TRUE(picker->shownSnippets().isEmpty());
    EXPECT_EQ(picker->emptyLabel()->text(), qs("No matches"));
    picker->close();
    // A store with no snippets gets a text of its own, unlike the one above, which has a snippet
    // that is meant for another session.
    test::TestStore none;
    picker = openPicker(none, pane);
    EXPECT_EQ(picker->emptyLabel()->text(), qs("No snippets yet"));
    picker->close();
}

TEST(SnippetPicker, InsertAndRunSendWhatThePaneExpects) {
    // `sent` is the exact bytes expected. Insert drops the line breaks at the end. Run turns each
    // line break into a carriage return and adds one more, so "echo 1\necho 2" goes out as "echo
    // 1\recho 2\r" and "uptime\n" ends in two of them.
    const struct {
        const char *what;
        const char *text;
        bool run;
        QByteArray sent;
    } cases[] = {
        {"insert", "uptime", false, "uptime"},
        {"insert drops trailing line breaks", "uptime\n\n", false, "uptime"},
        {"run adds one CR", "uptime\n", true, "uptime\r\r"},
        {"run of two lines", "echo 1\necho 2", true, "echo 1\recho 2\r"},
        {"session values filled at once", "ssh {user}@{host} -p {port} # {session}", true,
         "ssh ann@h.example -p 2222 # prod box\r"},
    };
    // A new store and pane for each case, so the record starts empty and the whole of it can be
    // compared.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        test::TestStore store(QList<Snippet>{test::letterSnippet('A', qs("A"), qs(c.text))});
        Pane pane;
        QPointer<SnippetPickerView> picker = openPicker(store, pane);
        clickRow(*picker, 0, c.run);
        // Checked without a wait: with nothing to ask, the text is sent within the click.
        EXPECT_EQ(pane.sent(), c.sent);
        EXPECT_TRUE(test::waitFor([&] { return picker.isNull(); }));
    }
}

TEST(SnippetPicker, PlaceholderSheetCancelKeepsThePicker) {
    // {{host}} is asked and {host} comes from the session. The same name in both forms shows that
    // an answer to one does not fill the other.
    test::TestStore store(QList<Snippet>{test::letterSnippet('A', qs("Ping host"), qs("ping -c 4 {{host}} # {host}")),
                           test::letterSnippet('B', qs("Optional"), qs("ls {{dir?}}"))});
    Pane pane;
    QPointer<SnippetPickerView> picker = openPicker(store, pane);
    clickRow(*picker, 0, true);
    ASSERT_TRUE(test::waitFor([&] { return picker->varsSheet() && picker->varsSheet()->isVisible(); }));
    SnippetVarsSheet *sheet = picker->varsSheet();
    // The sheet belongs to the pane's window and not to the picker, which is hidden meanwhile and
    // would hide a child along with it.
    EXPECT_EQ(sheet->parentWidget(), &pane.host);
    EXPECT_FALSE(picker->isVisible());
    // "host" is required and still empty.
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    test::saveWidgetPicture(*sheet, qs("picker-vars-sheet"));
    sheet->cancelButton()->click();
    // The QPointer is tested first because the picker could be deleted while this polls; if it
    // went away, the wait fails instead of reading a dead object.
    ASSERT_TRUE(test::waitFor([&] { return picker && picker->isVisible(); }, 3000));
    EXPECT_TRUE(pane.sent().isEmpty());

    // The picker that came back is used again, so a cancelled sheet must leave it able to open
    // another.
    clickRow(*picker, 0, true);
    ASSERT_TRUE(test::waitFor([&] { return picker->varsSheet() && picker->varsSheet()->isVisible(); }));
    // The leading space is typed on purpose: it is kept and follows the space in the command,
    // which gives the two spaces in the bytes below.
    QTest::keyClicks(picker->varsSheet()->input(qs("host"))->field(), qs(" 10.0.0.1"));
    // Return in the field is the sheet's Send.
    QTest::keyClick(picker->varsSheet()->input(qs("host"))->field(), Qt::Key_Return);
    EXPECT_EQ(pane.sent(), QByteArray("ping -c 4  10.0.0.1 # h.example\r"));
    EXPECT_TRUE(test::waitFor([&] { return picker.isNull(); }));

    // Only optional placeholders: the sheet still opens, Send at once.
    picker = openPicker(store, pane);
    clickRow(*picker, 1, false);
    ASSERT_TRUE(test::waitFor([&] { return picker->varsSheet() && picker->varsSheet()->isVisible(); }));
    // An optional value may stay empty, so there is nothing to wait for.
    EXPECT_TRUE(picker->varsSheet()->sendButton()->isEnabled());
    picker->varsSheet()->sendButton()->click();
    // The ping line from before is still in the record, so only its end is compared. The empty
    // answer leaves "ls " with its space.
    EXPECT_TRUE(pane.sent().endsWith("ls "));
}

TEST(SnippetPicker, AfterTheEndOnlyTheContextMenuSends) {
    test::TestStore store(QList<Snippet>{test::letterSnippet('A', qs("A"), qs("echo a"))});
    Pane pane;
    QPointer<SnippetPickerView> picker = openPicker(store, pane);
    EXPECT_TRUE(picker->canSend());
    // The exit event comes first and finished() second; the controller then reports the session as
    // ended, which the open picker has to notice by itself.
    pane.backend->emitEvent(ExitEvent{0, QString()});
    emit pane.backend->finished();
    ASSERT_TRUE(test::waitFor([&] { return pane.controller->ended().has_value(); }));
    EXPECT_FALSE(picker->canSend());
    EXPECT_FALSE(picker->list()->buttonsEnabled());
    test::saveWidgetPicture(*picker, qs("picker-ended"));
    // Both kinds of click and then Return in the list are tried on the ended pane.
    clickRow(*picker, 0, false);
    clickRow(*picker, 0, true);
    QTest::keyClick(picker->searchField(), Qt::Key_Down);
    QTest::keyClick(picker->list(), Qt::Key_Return);
    // A send closes the picker, so one that is still there shows that none of these attempts sent
    // anything.
    ASSERT_FALSE(picker.isNull());
    picker->close();

    // The menu's Insert and Run still hand the text to the pane.
    QList<QPair<QString, bool>> handed;
    // A context filled by hand in place of forPane(): it says that the pane cannot send, and
    // records the text and the run flag as the picker hands them over, before a controller turns
    // them into bytes.
    SnippetPickerContext context;
    context.canSend = false;
    context.onSend = [&](const QString &t, bool execute) { handed.append({t, execute}); };
    for (const char *item : {"Insert", "Run"}) {
        auto *p = new SnippetPickerView(*store.store, {}, context, &pane.host);
        p->popUp(QPoint(10, 10));
        // Made without a parent, so the unique_ptr is the menu's one owner, and the menu lives
        // through the trigger and the settle below even if the picker goes away.
        std::unique_ptr<QMenu> menu(p->makeContextMenu(0, nullptr));
        QStringList items;
        for (QAction *a : menu->actions()) {
            items.append(a->isSeparator() ? qs("-") : a->text());
            // Insert and Run stay enabled here although canSend is false; the buttons and keys are
            // what that flag turns off.
            EXPECT_TRUE(a->isEnabled());
        }
        EXPECT_EQ(items, (QStringList{qs("Insert"), qs("Run"), qs("-"), qs("Edit…"), qs("Duplicate"), qs("-"),
                                      qs("Delete")}));
        for (QAction *a : menu->actions())
            if (a->text() == qs(item))
                a->trigger();
        test::settle();
    }
    // The text arrives without a carriage return in both cases; the flag alone tells a run from an
    // insert.
    EXPECT_EQ(handed, (QList<QPair<QString, bool>>{{qs("echo a"), false}, {qs("echo a"), true}}));
}

TEST(SnippetPicker, DragReordersOnlyTheShownRows) {
    // "E x" matches the search below but belongs to another session, so it stays out of the list
    // and must not be moved by the drag.
    test::TestStore store(QList<Snippet>{test::letterSnippet('A', qs("A x"), qs("a")), test::letterSnippet('B', qs("B"), qs("b")),
                           test::letterSnippet('C', qs("C x"), qs("c")), test::letterSnippet('D', qs("D"), qs("d")),
                           test::letterSnippet('E', qs("E x"), qs("e"), QList<QUuid>{test::letterId('o')})});
    Pane pane;
    QPointer<SnippetPickerView> picker = openPicker(store, pane);
    picker->searchField()->setText(qs("x"));
    ASSERT_EQ(shownNames(*picker), (QStringList{qs("A x"), qs("C x")}));
    // Row numbers are those of the filtered list: shown row 1, "C x", is dropped before shown row
    // 0, "A x". In the store these two hold places 0 and 2 and trade them, while B, D and "E x"
    // keep places 1, 3 and 4.
    picker->list()->dropRows({1}, 0);
    QStringList order;
    for (const Snippet &s : store.store->snippets())
        order.append(s.name);
    EXPECT_EQ(order, (QStringList{qs("C x"), qs("B"), qs("A x"), qs("D"), qs("E x")}));
    EXPECT_EQ(shownNames(*picker), (QStringList{qs("C x"), qs("A x")}));
}

TEST(SnippetPicker, EditorAndDuplicateLeaveThePickerOpen) {
    test::TestStore store(QList<Snippet>{test::letterSnippet('A', qs("A"), qs("a"))});
    Pane pane;
    QPointer<SnippetPickerView> picker = openPicker(store, pane);
    picker->newButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return picker->editorSheet() && picker->editorSheet()->isVisible(); }));
    EXPECT_FALSE(picker->isVisible());
    // The command stays empty; a name is enough to save.
    picker->editorSheet()->nameField()->setText(qs("B"));
    picker->editorSheet()->saveButton()->click();
    // Saving closes the editor and brings the same picker back, with its list already showing the
    // new snippet.
    ASSERT_TRUE(test::waitFor([&] { return picker && picker->isVisible(); }, 3000));
    EXPECT_EQ(shownNames(*picker), (QStringList{qs("A"), qs("B")}));
    std::unique_ptr<QMenu> menu(picker->makeContextMenu(0, nullptr));
    for (QAction *a : menu->actions())
        if (a->text() == qs("Duplicate"))
            a->trigger();
    // The copy of the first row goes to the end of the list, not next to its original, and is
    // there as soon as the action returns.
    EXPECT_EQ(shownNames(*picker), (QStringList{qs("A"), qs("B"), qs("A copy")}));
    EXPECT_TRUE(picker->isVisible());
}

} // namespace
