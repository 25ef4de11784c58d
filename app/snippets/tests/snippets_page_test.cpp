// The snippets page offscreen over a real store and a real session library:
// its texts, search, rows, the context menu, the editor, export of the
// whole list and imports of hostile files through the file dialog, and
// pictures in light and dark.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <sys/stat.h>
#include <unistd.h>

#include "app/common/settings_blocks.h"
#include "app/library/model/session_library.h"
#include "app/snippets/model/snippet_files.h"
#include "app/snippets/snippet_editor_sheet.h"
#include "app/snippets/snippets_manager_view.h"
#include "app/snippets/tests/snippets_test_support.h"
#include "core/settings/preference_keys.h"
#include "core/sessions/session_store.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;

namespace {

// Expected texts hold characters such as "…" and "—", so literals must be read as UTF-8; read as
// Latin-1, each would turn into several wrong characters and the comparison would fail.
QString qs(const char *utf8) { return QString::fromUtf8(utf8); }

// A session library over its own folder.
struct Sessions {
    // The store and the preferences come first because the library is built on references to both.
    Sessions() {
        store = std::make_unique<SessionStore>(dir.filePath(qs("data")));
        prefs = std::make_unique<Preferences>(dir.filePath(qs("sessions.conf")));
        library = std::make_unique<SessionLibrary>(*store, *prefs, dir.filePath(qs("jump")));
    }
    // Each call makes a fresh id, so two sessions may share a name. Tests take the id from the
    // returned session, which is what the library's save handed back.
    SavedSession add(const QString &name) {
        SavedSession s;
        s.id = QUuid::createUuid();
        s.name = name;
        return library->save(s);
    }
    // Declared first so that the constructor body can build paths in it, and so that it is
    // destroyed last: the library goes before the objects it refers to, and the folder is removed
    // after all three. VN_TEST_STATE must name a folder that can be written to.
    QTemporaryDir dir{QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")) + qs("/sessions-XXXXXX")};
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SessionLibrary> library;
};

// Reads the labels on the page, while storeNames reads the model. Comparing both with the same
// list shows that the page followed the store.
QStringList rowNames(const SnippetsManagerView &page) {
    QStringList out;
    for (SnippetRow *r : page.rows())
        out.append(r->nameLabel()->text());
    return out;
}

QStringList storeNames(const SnippetLibrary &store) {
    QStringList out;
    for (const Snippet &s : store.snippets())
        out.append(s.name);
    return out;
}

// Polls until a file dialog under the page is visible. On a timeout the failure is recorded but
// the function still returns, with null or a hidden dialog, so callers check the pointer. A closed
// dialog that still exists under the page could be found in place of the new one, which is why the
// helpers settle after closing.
QFileDialog *openDialog(QWidget *page) {
    QFileDialog *dialog = nullptr;
    EXPECT_TRUE(test::waitFor([&] {
        dialog = page->findChild<QFileDialog *>();
        return dialog && dialog->isVisible();
    }));
    return dialog;
}

QMessageBox *openAlert(QWidget *page) {
    // The alert opens as the file is handled, not later.
    test::settle();
    // A hidden box counts as no alert, so null serves as the sign that an import or export raised
    // no complaint.
    QMessageBox *box = page->findChild<QMessageBox *>();
    return box && box->isVisible() ? box : nullptr;
}

// The fatal check leaves only this helper, not the calling test. The path travels in the signal
// and is not read from the dialog's selection, so it can be one the dialog itself would refuse,
// such as a file in a missing folder.
void choose(QFileDialog *dialog, const QString &path) {
    ASSERT_NE(dialog, nullptr);
    // What accepting the chosen file does, without the dialog's own
    // overwrite question.
    emit dialog->fileSelected(path);
    // QFileDialog makes done() protected, so the call goes through QDialog, where it is public;
    // being virtual, it still runs the file dialog's version. accept() would bring in the
    // overwrite question.
    static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    test::settle();
}

TEST(SnippetsPage, TextsSearchAndEmptyStates) {
    // This constructor loads from a preferences file with no snippets in it, which gives the
    // twelve built-ins counted below.
    test::TestStore store(test::TestStore::BuiltIns{});
    SnippetsManagerView page(*store.store, nullptr);
    page.resize(720, 640);
    page.show();
    EXPECT_EQ(page.titleLabel()->text(), qs("Snippets"));
    EXPECT_EQ(page.subtitleLabel()->text(), qs("Reusable commands — Ctrl+Shift+Alt+V opens the picker in a terminal."));
    EXPECT_EQ(page.menuButton()->toolTip(), qs("Import or export snippets"));
    EXPECT_EQ(page.importAction()->text(), qs("Import…"));
    EXPECT_EQ(page.exportAction()->text(), qs("Export…"));
    EXPECT_EQ(page.newButton()->text(), qs("New Snippet"));
    EXPECT_EQ(page.searchField()->placeholderText(), qs("Search snippets"));
    EXPECT_LE(page.searchField()->maximumWidth(), 340);
    EXPECT_EQ(page.rows().size(), 12);
    EXPECT_FALSE(page.emptyLabel()->isVisibleTo(&page));
    for (bool dark : {false, true}) {
        test::setDarkAppearance(dark);
        test::settle();
        EXPECT_FALSE(test::saveWidgetPicture(page, dark ? qs("page-dark") : qs("page-light")).isEmpty());
    }
    // The appearance is set by a call that names no page, so light is put back before the checks
    // go on.
    test::setDarkAppearance(false);
    // The two result fields pick one of three checks: a text in empty means no rows and that
    // label, no text and no names means all twelve rows, and otherwise the names must match in
    // order. " DF " must find "Disk usage", so outer spaces and case don't count, and the match
    // can't come from the name, which has no "df" in it.
    const struct {
        const char *search;
        QStringList rows;
        const char *empty; // null: rows show
    } cases[] = {
        {" DF ", {qs("Disk usage")}, nullptr},
        {"\tsystemctl", {qs("Service status"), qs("Failed units")}, nullptr},
        {"   ", {}, nullptr}, // spaces only: everything
        {"no such thing", {}, "No matches"},
    };
    for (const auto &c : cases) {
        page.searchField()->setText(qs(c.search));
        test::settle();
        if (c.empty) {
            EXPECT_TRUE(page.rows().isEmpty()) << c.search;
            EXPECT_TRUE(page.emptyLabel()->isVisibleTo(&page));
            EXPECT_EQ(page.emptyLabel()->text(), qs(c.empty));
        } else if (c.rows.isEmpty()) {
            EXPECT_EQ(page.rows().size(), 12) << c.search;
        } else {
            EXPECT_EQ(rowNames(page), c.rows) << c.search;
        }
    }
    // The filter goes first because the last check wants the text for an empty store, not the "No
    // matches" text of a search.
    page.searchField()->clear();
    for (const Snippet &s : store.store->snippets())
        store.store->remove(s.id);
    test::settle();
    EXPECT_TRUE(page.emptyLabel()->isVisibleTo(&page));
    EXPECT_EQ(page.emptyLabel()->text(), qs("No snippets yet"));
}

TEST(SnippetsPage, UnreadableStoredValueIsNamedNotCalledEmpty) {
    test::TestStore store;
    // An empty string from setBytes means the write worked. The JSON is cut off after two
    // characters, and it goes straight into the preferences, past the library that TestStore
    // already holds; only the second library below reads it.
    ASSERT_EQ(store.prefs->setBytes(prefs::kSnippets, QByteArray("[{")), QString());
    SnippetLibrary damaged(*store.prefs);
    damaged.load();
    // The page is built after the load, so it must take the unreadable state from the store as it
    // stands and can't rely on a change signal.
    SnippetsManagerView page(damaged, nullptr);
    ASSERT_TRUE(damaged.unreadableCopy());
    EXPECT_EQ(page.emptyLabel()->text(),
              qs("Saved snippets could not be read; a copy was kept in %1.").arg(*damaged.unreadableCopy()));
    page.resize(720, 300);
    test::saveWidgetPicture(page, qs("page-unreadable"));
    // A damaged stored value must not block new work: the added snippet takes the place of the
    // message.
    damaged.add(test::letterSnippet('A', qs("A"), qs("a")));
    test::settle();
    EXPECT_EQ(rowNames(page), QStringList{qs("A")});
}

TEST(SnippetsPage, RowsCountsTooltipsAndPlainText) {
    Sessions sessions;
    const SavedSession one = sessions.add(qs("web-1"));
    const SavedSession two = sessions.add(qs("db <b>2</b>"));
    const SavedSession gone = sessions.add(qs("gone"));
    // The first snippet has markup for a name, two lines of text and no session list. The second
    // starts its text with a terminal escape and lists three sessions in the order one, gone, two.
    test::TestStore store(QList<Snippet>{test::letterSnippet('A', qs("<img src=x>"), qs("first\nsecond")),
                           test::letterSnippet('B', qs("Scoped"), qs("\x1b[1mbold"),
                                               QList<QUuid>{one.id, gone.id, two.id})});
    // Deleted only after the snippet was stored with its id. The list keeps the id, so the count
    // below stays 3, while the tooltip can name just the two sessions that still exist.
    ASSERT_FALSE(sessions.library->deleteSession(gone.id));
    SnippetsManagerView page(*store.store, sessions.library.get());
    page.resize(720, 400);
    page.show();
    test::settle();
    ASSERT_EQ(page.rows().size(), 2);
    SnippetRow *a = page.rows().at(0);
    EXPECT_EQ(a->nameLabel()->text(), qs("<img src=x>"));
    EXPECT_EQ(a->nameLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(a->commandLabel()->text(), qs("first"));
    // Without a session list the row has no count label at all, as opposed to one reading "0".
    EXPECT_EQ(a->countLabel(), nullptr);
    SnippetRow *b = page.rows().at(1);
    EXPECT_EQ(b->commandLabel()->textFormat(), Qt::PlainText);
    ASSERT_NE(b->countLabel(), nullptr);
    EXPECT_EQ(b->countLabel()->text(), qs("3"));
    // The names as typed, not as markup.
    QTextDocument tip;
    // Parsing the tooltip as HTML gives the text a user would see. An escaped name comes back as
    // "db <b>2</b>"; an unescaped one would lose its tags and read "db 2".
    tip.setHtml(b->countLabel()->toolTip());
    EXPECT_EQ(tip.toPlainText(), qs("web-1, db <b>2</b>"));
    test::saveWidgetPicture(page, qs("page-rows"));

    // The context menu's items in order, none disabled.
    std::unique_ptr<QMenu> menu(b->makeContextMenu(nullptr));
    QStringList items;
    for (QAction *action : menu->actions()) {
        // Separators become "-" so that the grouping is compared along with the order.
        items.append(action->isSeparator() ? qs("-") : action->text());
        // This is the last row, yet Move Down is enabled too: a step with nowhere to go is
        // ignored, not greyed out.
        EXPECT_TRUE(action->isEnabled());
    }
    EXPECT_EQ(items, (QStringList{qs("Edit…"), qs("Duplicate"), qs("-"), qs("Move Up"), qs("Move Down"), qs("-"),
                                  qs("Delete")}));
}

TEST(SnippetsPage, ActionsReachTheStore) {
    Sessions sessions;
    sessions.add(qs("web-1"));
    test::TestStore store(QList<Snippet>{test::letterSnippet('A', qs("Alpha"), qs("a")), test::letterSnippet('B', qs("Beta"), qs("b")),
                           test::letterSnippet('C', qs("Gamma"), qs("c"))});
    SnippetsManagerView page(*store.store, sessions.library.get());
    page.resize(720, 500);
    page.show();
    test::settle();
    // The row number counts the rows now showing, and the row is looked up anew each time because
    // a store change may replace the row widgets. An item text that matches nothing triggers
    // nothing, so only the check after the call would notice a misspelt one.
    const auto act = [&](int row, const QString &item) {
        std::unique_ptr<QMenu> menu(page.rows().at(row)->makeContextMenu(nullptr));
        for (QAction *action : menu->actions())
            if (action->text() == item)
                action->trigger();
        test::settle();
    };
    // The first row can't go up and the last can't go down; neither wraps round to the other end.
    act(0, qs("Move Up"));
    EXPECT_EQ(storeNames(*store.store), (QStringList{qs("Alpha"), qs("Beta"), qs("Gamma")}));
    act(2, qs("Move Down"));
    EXPECT_EQ(storeNames(*store.store), (QStringList{qs("Alpha"), qs("Beta"), qs("Gamma")}));
    // Under a filter, the step is taken in the full list.
    page.searchField()->setText(qs("a"));
    test::settle();
    ASSERT_EQ(rowNames(page), (QStringList{qs("Alpha"), qs("Beta"), qs("Gamma")}));
    page.searchField()->setText(qs("alpha"));
    test::settle();
    // Alpha is the only row showing, so a step within the filtered rows would go nowhere. In the
    // full list it passes the hidden Beta: Alpha, Beta, Gamma becomes Beta, Alpha, Gamma.
    act(0, qs("Move Down"));
    EXPECT_EQ(storeNames(*store.store), (QStringList{qs("Beta"), qs("Alpha"), qs("Gamma")}));
    page.searchField()->clear();
    test::settle();
    act(0, qs("Duplicate"));
    // The copy goes to the end, not next to its original, so it is row 3 for the delete that
    // follows.
    EXPECT_EQ(storeNames(*store.store), (QStringList{qs("Beta"), qs("Alpha"), qs("Gamma"), qs("Beta copy")}));
    act(3, qs("Delete"));
    EXPECT_EQ(storeNames(*store.store), (QStringList{qs("Beta"), qs("Alpha"), qs("Gamma")}));

    // A click on the text block opens the editor for that snippet.
    QTest::mouseClick(page.rows().at(1)->textBlock(), Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.editor()->isVisible(); }));
    EXPECT_EQ(page.editor()->titleLabel()->text(), qs("Edit Snippet"));
    EXPECT_EQ(page.editor()->nameField()->text(), qs("Alpha"));
    // The session is offered in the editor even though Alpha has no session list.
    EXPECT_NE(page.editor()->sessionBox(sessions.library->sessions().first().id), nullptr);
    page.editor()->nameField()->setText(qs("Alpha 2"));
    page.editor()->saveButton()->click();
    test::settle();
    EXPECT_EQ(storeNames(*store.store), (QStringList{qs("Beta"), qs("Alpha 2"), qs("Gamma")}));
    // "New Snippet" adds at the end.
    page.newButton()->click();
    ASSERT_TRUE(test::waitFor([&] { return page.editor() && page.editor()->isVisible(); }));
    EXPECT_EQ(page.editor()->titleLabel()->text(), qs("New Snippet"));
    page.editor()->nameField()->setText(qs("Delta"));
    page.editor()->saveButton()->click();
    test::settle();
    EXPECT_EQ(storeNames(*store.store).last(), qs("Delta"));
}

TEST(SnippetsPage, ExportWritesTheWholeListWhateverTheFilter) {
    test::TestStore store(test::TestStore::BuiltIns{});
    SnippetsManagerView page(*store.store, nullptr);
    page.show();
    page.searchField()->setText(qs("df"));
    const QString path = store.dir.filePath(QString::fromLatin1(kSnippetExportFileName));
    page.exportAction()->trigger();
    QFileDialog *dialog = openDialog(&page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(QString::fromLatin1(kSnippetExportFileName)));
    EXPECT_TRUE(dialog->nameFilters().join(qs(";")).contains(qs("*.json")));
    choose(dialog, path);
    EXPECT_EQ(openAlert(&page), nullptr);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Equal bytes prove both that the "df" filter had no effect and that an export has the same
    // form as the stored value.
    EXPECT_EQ(f.readAll(), store.prefs->bytesValue(prefs::kSnippets));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits. The export must be readable by others, so a mode of 0600
    // would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A failed export says so; a cancelled one says nothing.
    page.exportAction()->trigger();
    // The folder doesn't exist, so the write fails, and the markup in its name ends up in the
    // reason shown.
    choose(openDialog(&page), store.dir.filePath(qs("missing <b>folder</b>/x.json")));
    QMessageBox *alert = openAlert(&page);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), qs("Export failed"));
    // QMessageBox has no accessor for this label, so it is found by the object name Qt gives it.
    auto *reason = alert->findChild<QLabel *>(qs("qt_msgbox_informativelabel"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    EXPECT_TRUE(reason->text().contains(qs("<b>folder</b>")));
    EXPECT_TRUE(alert->informativeText().contains(qs("No such file"))) << alert->informativeText().toStdString();
    alert->button(QMessageBox::Ok)->click();
    test::settle();
    page.exportAction()->trigger();
    openDialog(&page)->reject();
    test::settle();
    EXPECT_EQ(openAlert(&page), nullptr);
}

TEST(SnippetsPage, HostileImportsFailAndChangeNothing) {
    test::TestStore store(QList<Snippet>{test::letterSnippet('A', qs("Alpha"), qs("a"))});
    SnippetsManagerView page(*store.store, nullptr);
    page.show();
    // Kept as raw bytes, so even a rewrite that left the same snippets in another form would count
    // as a change.
    const QByteArray before = store.prefs->bytesValue(prefs::kSnippets);
    // The file is closed, and so flushed, when the helper returns, before the import opens it.
    const auto put = [&](const char *name, const QByteArray &bytes) {
        const QString p = store.dir.filePath(qs(name));
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p;
    };
    const QString fifo = store.dir.filePath(qs("fifo.json"));
    // Nothing writes to this pipe, so a plain blocking open for reading would hang the test; the
    // import has to refuse it without waiting.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = store.dir.filePath(qs("big.json"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Resizing gives a file of 104,857,600 zero bytes without writing them from here.
        ASSERT_TRUE(f.resize(100LL * 1024 * 1024));
    }
    // Each text file breaks one thing: the syntax, the outer array, the type of name or savedAt,
    // the presence of an id, or the encoding, as the byte 0xff never occurs in UTF-8. The 10,000
    // nested arrays are valid in syntax but could exhaust the stack of a parser that recurses
    // without a limit.
    const QString files[] = {
        put("not-json.json", "hello"),
        put("object.json", R"({"id":"0E3D5C4A-1111-4222-8333-944455556666"})"),
        put("name-number.json", R"([{"id":"0E3D5C4A-1111-4222-8333-944455556666","name":1,"text":"t","savedAt":1}])"),
        put("savedat-string.json", R"([{"id":"0E3D5C4A-1111-4222-8333-944455556666","name":"n","text":"t","savedAt":"x"}])"),
        put("no-id.json", R"([{"name":"n","text":"t","savedAt":1}])"),
        put("bad-utf8.json", "[{\"id\":\"0E3D5C4A-1111-4222-8333-944455556666\",\"name\":\"\xff\",\"text\":\"t\",\"savedAt\":1}]"),
        put("deep.json", QByteArray(10000, '[') + QByteArray(10000, ']')),
        fifo,
        big,
    };
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        page.importAction()->trigger();
        choose(openDialog(&page), file);
        QMessageBox *alert = openAlert(&page);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), qs("Import failed"));
        const QString message = alert->informativeText();
        EXPECT_TRUE(message.startsWith(qs("The file is not a Vendrel snippets export: "))) << message.toStdString();
        // At least four characters must follow the fixed opening, so a message with no actual
        // reason fails.
        EXPECT_GT(message.size(), qs("The file is not a Vendrel snippets export: ").size() + 3);
        if (file == files[0])
            test::saveWidgetPicture(*alert, qs("import-failed"));
        // The alert must be gone before the next round, or openAlert could take it for the next
        // file's.
        alert->button(QMessageBox::Ok)->click();
        test::settle();
        EXPECT_EQ(storeNames(*store.store), QStringList{qs("Alpha")});
        EXPECT_EQ(store.prefs->bytesValue(prefs::kSnippets), before);
    }
    // One id twice: one snippet, the later entry; a known id is replaced in
    // place.
    const QString twice = put("twice.json",
        R"([{"id":"0E3D5C4A-1111-4222-8333-944455556666","name":"first","text":"1","savedAt":1},)"
        R"({"id":"0E3D5C4A-1111-4222-8333-944455556666","name":"later","text":"2","savedAt":2},)"
        R"({"id":")" + test::letterId('A').toString(QUuid::WithoutBraces).toUpper().toUtf8() +
        R"(","name":"Alpha again","text":"a2","savedAt":3}])");
    page.importAction()->trigger();
    choose(openDialog(&page), twice);
    EXPECT_EQ(openAlert(&page), nullptr);
    EXPECT_EQ(storeNames(*store.store), (QStringList{qs("Alpha again"), qs("later")}));
    EXPECT_EQ(rowNames(page), (QStringList{qs("Alpha again"), qs("later")}));
}

} // namespace
