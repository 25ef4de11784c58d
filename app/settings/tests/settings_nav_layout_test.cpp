// The settings navigation as a widget: sidebar and rail widths, the stored
// selection (read on show, never written by a fallback, written by a
// click), two pages following each other, keys, caller entries, the page's
// padding, the registration into the change-settings sheet, and pictures
// of both forms in both appearances.
#include <gtest/gtest.h>

#include <QApplication>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings/category_editor.h"
#include "app/settings/session_settings_panel.h"
#include "app/settings/settings_nav_layout.h"
#include "app/settings/settings_registration.h"
#include "app/settings/tests/editor_test_support.h"
#include "app/terminal/change_settings_sheet.h"
#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }
// The one preference these tests watch. It holds the id of the chosen category, such as "logging",
// and is absent until something writes it.
const QString kKey = QString::fromLatin1(prefs::kSettingsNavCategory);

// Panels built from one fixture share its preferences and its owner map. The member order matters:
// prefs takes its path from dir, so dir has to be built before it and destroyed after it.
struct Fixture {
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(s("Vendrel.conf"))};
    Owner owner;

    // Each call replaces the owner's map, so a second panel also changes the data under a first
    // one that is still open. The panel comes back shown, activated and with its pending events
    // run.
    std::unique_ptr<SessionSettingsPanel> panel(SettingsMap map = {}, int width = 800) {
        owner.map = std::move(map);
        auto p = std::make_unique<SessionSettingsPanel>(prefs, owner.binding(), SettingsMap());
        p->resize(width, 600);
        p->show();
        // Focus checks such as hasFocus() hold only in the active window, so the panel is made
        // active here.
        QApplication::setActiveWindow(p.get());
        QApplication::processEvents();
        return p;
    }
};

// Gives null when no row has the id, which is the case for a category that the current protocol
// leaves out.
SettingsSideRow *row(SettingsNavLayout *nav, const char *id) {
    for (SettingsSideRow *r : nav->rows())
        if (r->item().id == QLatin1String(id))
            return r;
    return nullptr;
}

// Gives an empty string when nothing is selected, so a comparison with a real id fails instead of
// reading an empty item.
QString selectedId(SettingsNavLayout *nav) {
    auto item = nav->selectedItem();
    return item ? item->id : QString();
}

} // namespace

TEST(SettingsNavLayout, SidebarAndRailWidths) {
    Fixture f;
    auto p = f.panel();
    SettingsNavLayout *nav = p->navigation();
    // An empty map lists as many categories as the ssh protocol does in the next test. A local
    // shell lists 10.
    EXPECT_EQ(nav->items().size(), 25);
    struct Case {
        int width;
        bool rail;
        int sidebar;
    };
    // The widths sit on both sides of the limit: 560 is the last one with the sidebar, 559 the
    // first one with the rail. One panel goes through all of them, so the change of form has to
    // happen live on resize.
    for (const Case c : {Case{800, false, 188}, Case{560, false, 188}, Case{559, true, 52}, Case{400, true, 52}}) {
        p->resize(c.width, 600);
        QApplication::processEvents();
        EXPECT_EQ(nav->isRail(), c.rail) << c.width;
        EXPECT_EQ(nav->sidebar()->width(), c.sidebar) << c.width;
        SettingsSideRow *auth = row(nav, "auth");
        ASSERT_TRUE(auth);
        EXPECT_EQ(auth->toolTip(), c.rail ? s("Authentication") : QString()) << c.width;
        // Section titles only in the sidebar form.
        bool titles = false;
        // The search is recursive and also finds hidden labels, so in the rail the titles must be
        // gone and not just invisible.
        for (QLabel *label : nav->sidebar()->findChildren<QLabel *>())
            titles |= label->text() == s("Identity");
        EXPECT_EQ(titles, !c.rail) << c.width;
    }
}

TEST(SettingsNavLayout, StoredSelectionReadFallenBackAndWrittenByAClick) {
    Fixture f;
    {
        // Empty: the first entry in catalogue order, nothing written.
        auto p = f.panel();
        // Catalogue order and sidebar order differ: session is the fallback here although the
        // sidebar lists auth above it.
        EXPECT_EQ(selectedId(p->navigation()), s("session"));
        EXPECT_TRUE(row(p->navigation(), "session")->isSelected());
        // Asks for the key itself, because a stored empty value would read the same as no value.
        EXPECT_FALSE(f.prefs.contains(kKey));
        ASSERT_TRUE(p->editor());
        EXPECT_EQ(p->editor()->objectName(), s("session"));
    }
    // setString() returns an error text, so empty means that the value was stored.
    ASSERT_TRUE(f.prefs.setString(kKey, s("logging")).isEmpty());
    {
        // A local shell has no logging: the first entry shows, the stored value stays.
        auto p = f.panel({{s("Protocol"), s("local")}});
        EXPECT_EQ(p->navigation()->items().size(), 10);
        EXPECT_EQ(selectedId(p->navigation()), s("session"));
        EXPECT_EQ(f.prefs.stringValue(kKey), s("logging"));
        // Switching the protocol in the card brings logging back.
        auto *protocol = qobject_cast<QComboBox *>(p->editor()->field(s("Protocol")));
        ASSERT_TRUE(protocol);
        const int ssh = protocol->findData(s("ssh"));
        protocol->setCurrentIndex(ssh);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so
        // the test emits it.
        emit protocol->activated(ssh);
        EXPECT_EQ(p->navigation()->items().size(), 25);
        // Works only because the fallback to session left "logging" in the preferences. The
        // selection is back before any events run; the page follows in the next turn.
        EXPECT_EQ(selectedId(p->navigation()), s("logging"));
        QApplication::processEvents(); // the old page goes one turn later
        EXPECT_EQ(p->editor()->objectName(), s("logging"));
    }
    {
        auto p = f.panel();
        EXPECT_EQ(selectedId(p->navigation()), s("logging"));
        // No events run between the click and the checks, so the stored value, the new page and
        // both row marks have to be right when click() returns.
        row(p->navigation(), "auth")->click();
        EXPECT_EQ(f.prefs.stringValue(kKey), s("auth"));
        EXPECT_EQ(p->editor()->objectName(), s("auth"));
        EXPECT_TRUE(row(p->navigation(), "auth")->isSelected());
        EXPECT_FALSE(row(p->navigation(), "logging")->isSelected());
    }
}

TEST(SettingsNavLayout, TwoPagesFollowTheSharedSelection) {
    Fixture f;
    auto a = f.panel();
    auto b = f.panel();
    row(a->navigation(), "bell")->click();
    // Nothing touches the second panel. It has to follow through the preferences it shares with
    // the first.
    EXPECT_EQ(selectedId(b->navigation()), s("bell"));
    EXPECT_EQ(b->editor()->objectName(), s("bell"));
}

TEST(SettingsNavLayout, KeysMoveTheSelectionAndTabEntersThePage) {
    Fixture f;
    auto p = f.panel();
    SettingsNavLayout *nav = p->navigation();
    nav->sidebar()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(nav->sidebar()->hasFocus());
    // Sidebar order: auth (Identity) comes before session (Connection).
    QTest::keyClick(nav->sidebar(), Qt::Key_Up);
    EXPECT_EQ(f.prefs.stringValue(kKey), s("auth"));
    // Already on the top row, so Up stays on auth and does not wrap round to the end.
    QTest::keyClick(nav->sidebar(), Qt::Key_Up);
    EXPECT_EQ(f.prefs.stringValue(kKey), s("auth"));
    QTest::keyClick(nav->sidebar(), Qt::Key_Down);
    // Two steps down from auth: the first reaches session, the second connection.
    QTest::keyClick(nav->sidebar(), Qt::Key_Down);
    EXPECT_EQ(f.prefs.stringValue(kKey), s("connection"));
    // Page changes can finish one turn later, so the events run before Tab looks for a control in
    // the page.
    QApplication::processEvents();
    QTest::keyClick(nav->sidebar(), Qt::Key_Tab);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_TRUE(nav->page()->isAncestorOf(focus)) << focus->metaObject()->className();
}

TEST(SettingsNavLayout, CallerEntriesEmptyListAndPadding) {
    Fixture f;
    QLabel *general = nullptr;
    // Called again for each newly selected item, so general points to the label of the latest
    // page. That is how the check after the click reads "Monitor".
    SettingsNavLayout nav(SettingsNavLayout::preferenceSelection(f.prefs, kKey), [&](const SettingsNavItem &item) {
        general = new QLabel(item.title);
        return general;
    });
    nav.resize(700, 400);
    nav.show();
    QApplication::processEvents();
    EXPECT_EQ(nav.content(), nullptr);
    EXPECT_TRUE(nav.rows().isEmpty());
    nav.setItems({{s("general"), s("General"), s("gear"), settingsnav::forCategory(s("general"))},
                  {s("monitor"), s("Monitor"), s("gauge"), settingsnav::forCategory(s("monitor"))}});
    QApplication::processEvents();
    ASSERT_EQ(nav.rows().size(), 2);
    ASSERT_TRUE(general);
    EXPECT_EQ(general->text(), s("General"));
    // Measured against the scrolled widget and not the window, so the 16 pixels of padding do not
    // depend on the scroll position.
    EXPECT_EQ(general->mapTo(nav.page()->widget(), QPoint(0, 0)), QPoint(16, 16));
    // The 32 is the padding of 16 on the left and on the right. A viewport 500 wide would give a
    // label of 468.
    EXPECT_EQ(general->width(), nav.page()->viewport()->width() - 32);
    nav.rows()[1]->click();
    EXPECT_EQ(f.prefs.stringValue(kKey), s("monitor"));
    EXPECT_EQ(general->text(), s("Monitor"));
}

TEST(SettingsNavLayout, RegisteredIntoTheChangeSettingsSheet) {
    Fixture f;
    // The registration outlives this test's objects, so it has to come before the sheet is built
    // and is taken back with an empty one at the end.
    registerSettingsEditor();
    ChangeSettingsSheet::Settings applied;
    ChangeSettingsSheet sheet({{s("Protocol"), s("ssh")}, {s("HostName"), s("h")}}, &f.prefs,
                              [&](const ChangeSettingsSheet::Settings &edited) { applied = edited; });
    sheet.show();
    QApplication::processEvents();
    auto *panel = qobject_cast<SessionSettingsPanel *>(sheet.editor());
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->navigation()->isRail()); // the sheet is 560 wide
    ASSERT_TRUE(panel->editor());
    auto *host = qobject_cast<QLineEdit *>(panel->editor()->field(s("HostName")));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->text(), s("h"));
    host->setFocus(Qt::OtherFocusReason);
    // Focus given for this reason does not select the text, so the keys are added after the "h"
    // and make "host".
    QTest::keyClicks(host, s("ost"));
    // The sheet's own settings follow the typing at once, while the callback gets them when Apply
    // is clicked.
    EXPECT_EQ(sheet.settings().value(s("HostName")), s("host"));
    sheet.applyButton()->click();
    EXPECT_EQ(applied.value(s("HostName")), s("host"));
    // Showing, editing and applying have all happened by now and none of them stored a selection.
    // The click on a row below does.
    EXPECT_FALSE(f.prefs.contains(kKey));
    row(panel->navigation(), "bell")->click();
    EXPECT_EQ(f.prefs.stringValue(kKey), s("bell"));
    EXPECT_FALSE(saveWidgetPicture(sheet, s("change-settings-sheet")).isEmpty());
    registerChangeSettingsEditor({});
}

TEST(SettingsNavLayout, PicturesOfBothFormsInBothAppearances) {
    for (bool dark : {false, true}) {
        // Declared first, so the widgets are built under the forced appearance and are gone before
        // it ends.
        ForcedAppearance appearance(dark);
        Fixture f;
        auto wide = f.panel({{s("HostName"), s("server.example.org")}}, 820);
        const QImage sidebar(saveWidgetPicture(*wide, s(dark ? "settings-nav-sidebar-dark" : "settings-nav-sidebar-light")));
        // The picture is read back from its file, and the number of colours tells a drawn sidebar
        // from a blank image.
        EXPECT_GT(distinctColours(sidebar), 10);
        auto narrow = f.panel({{s("HostName"), s("server.example.org")}}, 500);
        EXPECT_TRUE(narrow->navigation()->isRail());
        EXPECT_FALSE(saveWidgetPicture(*narrow, s(dark ? "settings-nav-rail-dark" : "settings-nav-rail-light")).isEmpty());
    }
}
