// The session page's tags and note: the flow layout's arithmetic, the tag
// editor's commits (Return, one turn after the focus leaves, on leaving the
// screen) and suggestions, the note's save-on-blur, and both on a real
// session page saving through the library.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include "app/library/flow_layout.h"
#include "app/library/pane_detail.h"
#include "app/library/session_page.h"
#include "app/library/tag_editor.h"
#include "app/library/tests/window_fixture.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel::test {
namespace {

TEST(FlowLayoutArrange, Table) {
    using P = FlowLayout::Placement;
    // With a spacing of 4, the second item starts at 60 + 4 = 64 and ends at 94. The third would
    // end at 98 + 20 = 118, over 100, so it wraps to y = 14 + 4 = 18, below the taller of the two.
    // The total is 94 wide and 18 + 8 = 26 high. An item wider than the limit keeps its width, so
    // the total can exceed the limit too.
    const struct {
        const char *what;
        QList<QSize> sizes;
        int width;
        QList<P> placements;
        QSize total;
    } cases[] = {
        {"two share a line, the third wraps", {{60, 10}, {30, 14}, {20, 8}}, 100,
         {{0, {0, 0}, {60, 10}}, {1, {64, 0}, {30, 14}}, {2, {0, 18}, {20, 8}}}, {94, 26}},
        {"first two alone", {{60, 10}, {30, 14}}, 100, {{0, {0, 0}, {60, 10}}, {1, {64, 0}, {30, 14}}}, {94, 14}},
        {"too wide: alone at full width", {{150, 10}, {20, 10}}, 100,
         {{0, {0, 0}, {150, 10}}, {1, {0, 14}, {20, 10}}}, {150, 24}},
        {"no width limit: one line", {{60, 10}, {30, 10}, {20, 10}}, INT_MAX,
         {{0, {0, 0}, {60, 10}}, {1, {64, 0}, {30, 10}}, {2, {98, 0}, {20, 10}}}, {118, 10}},
        {"nothing", {}, 100, {}, {0, 0}},
    };
    for (const auto &c : cases) {
        const FlowLayout::Arrangement a = FlowLayout::arrange(c.sizes, c.width, 4);
        EXPECT_EQ(a.placements, c.placements) << c.what;
        EXPECT_EQ(a.size, c.total) << c.what;
    }
}

TEST(FlowLayoutWidgets, PlacesChildWidgetsAndWraps) {
    QWidget host;
    auto *flow = new FlowLayout(4, &host);
    QList<QWidget *> items;
    for (int w : {60, 30, 20}) {
        // Created without a parent; adding it to a layout installed on the host gives it to the
        // host, which deletes it.
        auto *item = new QWidget;
        item->setFixedSize(w, 10);
        flow->addWidget(item);
        items << item;
    }
    // The items of 60 and 30 share a line and the third wraps, so the height is 10 + 4 + 10 = 24.
    // The size hint ignores wrapping: 60 + 4 + 30 + 4 + 20 = 118 on one line.
    EXPECT_EQ(flow->heightForWidth(100), 24);
    EXPECT_EQ(flow->sizeHint(), QSize(118, 10));
    host.resize(100, 40);
    host.show();
    // The children get their places when the layout is activated, so the host has to be shown and
    // events processed before their geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(items[1]->geometry(), QRect(64, 0, 30, 10));
    EXPECT_EQ(items[2]->geometry(), QRect(0, 14, 20, 10));
}

// A binding over a plain list that counts its writes.
struct Tags {
    QStringList list;
    int writes = 0;
    // Both functions capture this object's address, so it must stay in place and outlive every use
    // of the binding. The tests declare it before the editor or window for that reason.
    TagsBinding binding() {
        return {[this] { return list; }, [this](QStringList t) {
                    list = std::move(t);
                    ++writes;
                }};
    }
};

TEST(TagEditorUnit, CommitSplitsNormalisesAndSkipsDuplicates) {
    // Text is split at commas, trimmed and lower-cased, and empty pieces are dropped. "Web, DB
    // ,,web " adds web and db with one write each, and the second web is skipped as a duplicate. A
    // tab inside a tag becomes a space instead of splitting it.
    const struct {
        QStringList before;
        const char *typed;
        QStringList after;
        int writes;
    } cases[] = {
        {{}, "Web, DB ,,web ", {qs("web"), qs("db")}, 2},
        {{qs("web")}, "WEB", {qs("web")}, 0},
        {{}, "a\tb", {qs("a b")}, 1},
        {{}, " , ,", {}, 0},
    };
    for (const auto &c : cases) {
        Tags tags{c.before};
        TagEditor editor(tags.binding(), {});
        editor.field()->setText(qs(c.typed));
        editor.commitDraft();
        EXPECT_EQ(tags.list, c.after) << c.typed;
        EXPECT_EQ(tags.writes, c.writes) << c.typed;
        // The field is emptied even when nothing was written, so a duplicate or a row of commas
        // does not stay behind to be committed again.
        EXPECT_TRUE(editor.draft().isEmpty()) << c.typed;
        EXPECT_EQ(editor.chips().size(), c.after.size()) << c.typed;
    }
}

TEST(TagEditorUnit, SuggestionsRemoveAndReturn) {
    // The tag web is there twice on purpose, to show that removing it takes out both copies.
    Tags tags{{qs("web"), qs("db"), qs("web")}};
    TagEditor editor(tags.binding(), {qs("Web"), qs("Prod"), qs("eu")});
    // Suggestions are compared with the tags regardless of case, so "Web" is left out because web
    // is present. The rest keep their own spelling on the buttons and are normalised only when
    // added.
    EXPECT_EQ(editor.availableSuggestions(), (QStringList{qs("Prod"), qs("eu")}));
    ASSERT_EQ(editor.suggestionButtons().size(), 2);
    EXPECT_EQ(editor.suggestionButtons().first()->text(), qs("+Prod"));
    editor.suggestionButtons().first()->click();
    EXPECT_EQ(tags.list.last(), qs("prod")) << "the normalised form";
    EXPECT_EQ(editor.availableSuggestions(), QStringList{qs("eu")});

    // Both copies go, in one write.
    const int before = tags.writes;
    editor.remove(qs("web"));
    EXPECT_EQ(tags.list, (QStringList{qs("db"), qs("prod")}));
    EXPECT_EQ(tags.writes, before + 1);
    // The chip's own button.
    settle();
    ASSERT_EQ(editor.chips().size(), 2);
    ASSERT_TRUE(editor.chips().first()->removeButton());
    editor.chips().first()->removeButton()->click();
    settle();
    EXPECT_EQ(tags.list, QStringList{qs("prod")});

    // Return commits at once.
    editor.show();
    editor.field()->setFocus();
    QTest::keyClicks(editor.field(), qs("Linux"));
    EXPECT_EQ(tags.list, QStringList{qs("prod")}) << "typing alone writes nothing";
    QTest::keyClick(editor.field(), Qt::Key_Return);
    EXPECT_EQ(tags.list, (QStringList{qs("prod"), qs("linux")}));
}

TEST(TagEditorUnit, FocusLossAndHidingCommitOneTurnLater) {
    // Declared before the window, and so destroyed after it, because the editor inside the window
    // writes through a binding to this object.
    Tags tags;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *editor = new TagEditor(tags.binding(), {});
    auto *other = new QLineEdit;
    column->addWidget(editor);
    column->addWidget(other);
    window.show();
    // Focus changes take effect only in the active window, and without this call the field might
    // not get or lose focus at all.
    QApplication::setActiveWindow(&window);
    editor->field()->setFocus();
    QTest::keyClicks(editor->field(), qs("db"));
    other->setFocus();
    EXPECT_TRUE(tags.list.isEmpty()) << "not within the same turn";
    settle();
    EXPECT_EQ(tags.list, QStringList{qs("db")});

    // The text is set without giving the field focus, so hiding alone has to trigger the commit
    // and no focus loss can do it instead.
    editor->field()->setText(qs("web"));
    editor->hide();
    settle();
    EXPECT_EQ(tags.list, (QStringList{qs("db"), qs("web")}));

    // Gone with text typed (its page replaced): the text still arrives.
    editor->show();
    editor->field()->setText(qs("eu"));
    // The tag is not written during the destructor but one turn later, when the editor is gone.
    // What is queued must therefore carry the text and the binding itself and not reach back into
    // the editor.
    delete editor;
    EXPECT_EQ(tags.list.size(), 2);
    settle();
    EXPECT_EQ(tags.list, (QStringList{qs("db"), qs("web"), qs("eu")}));
}

TEST(NoteFieldUnit, SavesOnlyOnBlurOrHideWhenChanged) {
    // The note and the counter are captured by reference, so they are declared before the window
    // that owns the field and are still valid when it is destroyed.
    QString note = qs("rack 4");
    int writes = 0;
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *field = new NoteField(StringBinding{[&] { return note; }, [&](QString n) {
                                                  note = std::move(n);
                                                  ++writes;
                                              }});
    auto *other = new QLineEdit;
    column->addWidget(field);
    column->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    EXPECT_EQ(field->height(), NoteField::kHeight);
    EXPECT_EQ(field->editor()->placeholderText(), qs("Details about this server\u2026"));
    EXPECT_FALSE(field->placeholderShown());

    // Focus in and out without a change: nothing written.
    field->editor()->setFocus();
    other->setFocus();
    settle();
    EXPECT_EQ(writes, 0);

    field->editor()->setFocus();
    // Selecting everything first makes the typed text replace the old note instead of being added
    // to it.
    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), qs("rack 5"));
    EXPECT_EQ(writes, 0) << "typing alone writes nothing";
    other->setFocus();
    EXPECT_EQ(writes, 0) << "one turn later";
    settle();
    EXPECT_EQ(note, qs("rack 5"));
    EXPECT_EQ(writes, 1);

    // An emptied note counts as a change and is saved as an empty string, while hiding the field
    // again without editing must not write.
    field->editor()->clear();
    EXPECT_TRUE(field->placeholderShown());
    field->hide();
    settle();
    EXPECT_EQ(note, QString());
    EXPECT_EQ(writes, 2);
    field->show();
    field->hide();
    settle();
    EXPECT_EQ(writes, 2) << "unchanged: no second write";
}

// --- on the session page, through the library ------------------------------------

class TagsOnSessionPage : public WindowFixture {};

TEST_F(TagsOnSessionPage, TagsAndNoteSaveThroughTheLibrary) {
    SavedSession s = make("db", ssh("db.example.net"));
    SessionAppSettings app;
    app.tags = {qs("prod")};
    s.appSettings = app;
    s = lib->save(s);
    const SavedSession other = add("web", ssh("web.example.net"));
    // Set before the window exists, so the session page opens on the category that holds the tags
    // and the note.
    prefs->setValue("settingsNavCategory", qs("general"));
    makeWindow(QSize(1000, 760));
    auto *pages = new DetailPages(*window, *prefs);
    (void)pages;
    connections->show(SidebarItem::session(s.id));
    settle();
    auto *page = window->findChild<SessionPage *>();
    ASSERT_TRUE(page);
    auto *tags = page->findChild<TagEditor *>();
    auto *note = page->findChild<NoteField *>();
    ASSERT_TRUE(tags && note);
    ASSERT_EQ(tags->chips().size(), 1);
    EXPECT_EQ(tags->chips().first()->text(), qs("prod"));
    EXPECT_FALSE(tags->availableSuggestions().contains(qs("prod")));

    tags->field()->setFocus();
    QTest::keyClicks(tags->field(), qs("Postgres, EU"));
    QTest::keyClick(tags->field(), Qt::Key_Return);
    // The existing tag stays first and the new ones follow in the order typed, in lower case.
    EXPECT_EQ(lib->session(s.id)->appSettings->tags, (QStringList{qs("prod"), qs("postgres"), qs("eu")}));
    EXPECT_TRUE(lib->allTags().contains(qs("postgres"))) << "the vocabulary learns it";
    EXPECT_TRUE(tags->field()->hasFocus()) << "no rebuild while typing";

    // The note: saved once, when the focus leaves.
    const auto savedAt = lib->session(s.id)->savedAt;
    note->editor()->setFocus();
    QTest::keyClicks(note->editor(), qs("primary in rack 4"));
    EXPECT_EQ(lib->session(s.id)->savedAt, savedAt);
    // The focus moves to another field of the same page, so the save is caused by the blur and not
    // by the page being hidden or replaced.
    page->findChild<QLineEdit *>(qs("sessionName"))->setFocus();
    settle();
    EXPECT_EQ(lib->session(s.id)->appSettings->note, qs("primary in rack 4"));
    for (bool dark : {false, true}) {
        ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        settle();
        saveWidgetPicture(*page->findChild<QWidget *>(qs("tagsCard")), qs("tags-card") + (dark ? qs("-dark") : qs("-light")));
    }
    // The appearance is shared by the whole process, so it is set back to light for the tests that
    // follow.
    ThemeAppearance::instance().setMode(ThemeMode::light);

    // Another session selected with a tag still typed: the tag reaches the
    // first session, not the second.
    tags->field()->setFocus();
    // No Return is pressed, so the tag is still a draft when the page changes. After that the
    // checks read from the library by id and no longer touch the old page's widgets, which may be
    // gone.
    QTest::keyClicks(tags->field(), qs("backup"));
    connections->show(SidebarItem::session(other.id));
    settle();
    EXPECT_TRUE(lib->session(s.id)->appSettings->tags.contains(qs("backup")));
    // The second session was added without app settings, and a misdirected tag would have created
    // them, so their absence shows that nothing was written to it.
    EXPECT_FALSE(lib->session(other.id)->appSettings);
}

} // namespace
} // namespace vendrel::test
