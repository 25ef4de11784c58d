// The settings kit: the blocks' layout rules, the pickers' entries and writes, the button states, folding
// cards, keyboard reach, and pictures of every block in both appearances
// (saved under the test's state folder).
#include "app/common/kit_styles.h"
#include "app/common/settings_blocks.h"
#include "app/common/settings_pickers.h"
#include "app/common/theme.h"
#include "app/common/theme_appearance.h"

#include <cstring>
#include <map>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// Both lambdas keep a reference to `value`, not a copy, so it must outlive the widget that holds
// the binding. This lets a test read what a widget wrote, or change the value behind the widget's
// back and then call refresh().
template <typename T>
Binding<T> bindTo(T &value) {
    return {[&value] { return value; }, [&value](T v) { value = v; }};
}

// Holds one appearance for a scope. The destructor goes back to following the system, also when a
// failed ASSERT leaves the test early, so that later tests don't inherit the mode.
struct ForcedAppearance {
    explicit ForcedAppearance(bool dark) { ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light); }
    ~ForcedAppearance() { ThemeAppearance::instance().setMode(ThemeMode::system); }
};

// Asks for the appearance in effect rather than the mode, which may be `system` and so name
// neither light nor dark.
bool isDark() { return ThemeAppearance::instance().appearance() == Appearance::dark; }

} // namespace

TEST(SettingsKit, PairRowWithoutRightKeepsLeftAtItsNaturalWidth) {
    auto *left = new QLabel(s("Left"));
    SettingsPairRow row(left);
    row.resize(500, 60);
    row.show();
    // Delivers the pending show and layout events; the positions read below are not final before
    // that.
    QApplication::processEvents();
    // 14 is the row's leading inset, the same one the width sums below count twice.
    EXPECT_EQ(left->x(), 14);
    EXPECT_EQ(left->width(), left->sizeHint().width());

    auto *a = new QLabel(s("A"));
    auto *b = new QLabel(s("B"));
    SettingsPairRow pair(a, b);
    pair.resize(500, 60);
    pair.show();
    QApplication::processEvents();
    EXPECT_NEAR(a->width(), b->width(), 1); // equal halves
    // x plus width is the first pixel past `a`, so the difference is the bare gap between the
    // halves.
    EXPECT_EQ(b->x() - (a->x() + a->width()), 16);
}

// Too narrow for two halves, a pair row and a toggle grid stack their items
// and ask only for the widest item's width, so that a narrow page grows
// taller instead of scrolling sideways.
TEST(SettingsKit, NarrowRowsStackInsteadOfScrollingSideways) {
    auto field = [](int minimum) {
        auto *w = new QLineEdit;
        w->setMinimumWidth(minimum);
        return w;
    };
    QLineEdit *a = field(200), *b = field(150);
    SettingsPairRow pair(a, b);
    // The wider field and the two insets, 228, and not the 350 both fields would need side by
    // side. A larger minimum here would make a narrow page scroll sideways.
    EXPECT_EQ(pair.minimumSizeHint().width(), 200 + 2 * 14);
    EXPECT_TRUE(pair.hasHeightForWidth());
    pair.resize(500, pair.heightForWidth(500));
    pair.show();
    QApplication::processEvents();
    EXPECT_EQ(a->y(), b->y()); // (500 - 28 - 16) / 2 = 228 holds 200
    EXPECT_NEAR(a->width(), b->width(), 1);
    const int wideHeight = pair.heightForWidth(500);
    // 300 less 28 of insets and a gap of 16 leaves 256, too little for minimums of 200 and 150, so
    // the fields must stack.
    pair.resize(300, pair.heightForWidth(300));
    QApplication::processEvents();
    EXPECT_EQ(b->x(), a->x());
    // QRect::bottom() is the last row inside the rectangle, hence the 1 before the gap of 9
    // between the lines.
    EXPECT_EQ(b->y(), a->geometry().bottom() + 1 + 9);
    EXPECT_EQ(a->width(), 300 - 28);
    EXPECT_EQ(b->width(), 300 - 28);
    // Stacking adds one more field and one gap to the height; the two fields are equally tall, so
    // the height of `a` stands for either.
    EXPECT_EQ(pair.heightForWidth(300), wideHeight + a->height() + 9);

    bool on = false;
    // Both boxes may share one value, since only their positions are looked at here.
    SettingsToggleGrid grid({{s("A"), s("Attempt keyboard-interactive authentication"), bindTo(on)},
                             {s("B"), s("Allow agent forwarding"), bindTo(on)}});
    // The first label is the longer one, so its box sets the least width of the whole grid.
    const int longest = grid.checkBox(s("A"))->sizeHint().width();
    EXPECT_EQ(grid.minimumSizeHint().width(), longest + 2 * 14);
    // Two columns of the longest box take 2 * longest; of the other 60, the insets use 28 and 32
    // remain for the gap between the columns.
    grid.resize(2 * longest + 60, grid.heightForWidth(2 * longest + 60));
    grid.show();
    QApplication::processEvents();
    EXPECT_EQ(grid.checkBox(s("A"))->y(), grid.checkBox(s("B"))->y());
    // After the insets only 12 more than the longest box remains, too little for a second column
    // beside it.
    grid.resize(longest + 40, grid.heightForWidth(longest + 40));
    QApplication::processEvents();
    EXPECT_EQ(grid.checkBox(s("B"))->x(), grid.checkBox(s("A"))->x());
    EXPECT_GT(grid.checkBox(s("B"))->y(), grid.checkBox(s("A"))->geometry().bottom());
    // The height asked for must hold both lines; one measured for a single line would cut off the
    // second box.
    EXPECT_LE(grid.checkBox(s("B"))->geometry().bottom(), grid.height());
}

// A cell label given less than its text needs ends in "…" and carries the
// whole text as its tooltip; given room, it shows the text and no tooltip.
TEST(SettingsKit, ACellLabelTooLongForItsHalfIsShortenedWithItsTextInTheTooltip) {
    const QString text = s("Minutes between key re-exchanges (0 for no rekey)");
    auto *left = new SettingsCell(text, new QLineEdit);
    auto *right = new SettingsCell(s("Port"), new QLineEdit);
    // Lets both labels shrink to a pixel, so that the long text can't force the halves to stack
    // before it is shortened.
    left->label()->setMinimumWidth(1);
    right->label()->setMinimumWidth(1);
    SettingsPairRow pair(left, right);
    // Measured in the label's own font, so the test does not depend on which font or size is in
    // use.
    const int needed = left->label()->fontMetrics().horizontalAdvance(text);
    pair.resize(needed, pair.heightForWidth(needed)); // each half well under the text
    pair.show();
    QApplication::processEvents();
    // Stops the test if the cells stacked: each label would then have the full width and the
    // checks below would test another case.
    ASSERT_EQ(left->y(), right->y()); // still side by side
    EXPECT_LT(left->label()->width(), needed);
    // The label still returns its whole text; the shortening is only in what is drawn.
    EXPECT_EQ(left->label()->text(), text);
    EXPECT_EQ(left->label()->toolTip(), text);
    // Taken now, while the label is narrow; the resize below gives it room for the full text.
    const QImage narrow = left->label()->grab().toImage();

    // Half of three times the needed width, less insets and gap, still exceeds the text, so the
    // tooltip must go away again.
    pair.resize(3 * needed, pair.heightForWidth(3 * needed));
    QApplication::processEvents();
    EXPECT_GE(left->label()->width(), needed);
    EXPECT_TRUE(left->label()->toolTip().isEmpty());
    EXPECT_TRUE(right->label()->toolTip().isEmpty());
    // Something was drawn in the narrow label: the shortened text.
    bool inked = false;
    // The corner pixel stands for the background; one pixel of another colour is enough and ends
    // both loops.
    for (int y = 0; y < narrow.height() && !inked; ++y)
        for (int x = 0; x < narrow.width() && !inked; ++x)
            inked = narrow.pixelColor(x, y) != narrow.pixelColor(0, 0);
    EXPECT_TRUE(inked);
}

TEST(SettingsKit, MenuPickerKeepsAnUnmatchedValueAndWritesTheChosenOne) {
    QString value = s("3"); // stored, but no option (Beep 3 say)
    SettingsMenuPicker picker(bindTo(value), {{s("0"), s("None")}, {s("1"), s("Sound")}, {s("2"), s("Visual")}});
    // Building the picker calls refresh(), which finds no entry for "3" and selects none, without
    // writing to the binding.
    EXPECT_EQ(picker.currentIndex(), -1);
    EXPECT_EQ(picker.currentText(), QString());
    EXPECT_EQ(value, s("3"));
    // Raised by hand in place of a user's choice, because setCurrentIndex() does not raise
    // activated. The emit itself moves nothing: the handler writes "2", and its refresh() then
    // selects the entry.
    emit picker.activated(2);
    EXPECT_EQ(value, s("2"));
    EXPECT_EQ(picker.currentIndex(), 2);
    // The picker does not watch its value, so a change made elsewhere shows only after refresh().
    value = s("0");
    picker.refresh();
    EXPECT_EQ(picker.currentIndex(), 0);

    SettingsMenuPicker narrow(bindTo(value), {{s("0"), s("None")}}, 120);
    EXPECT_EQ(narrow.maximumWidth(), 120);
}

TEST(SettingsKit, FontPickerListsFixedPitchFamiliesOnce) {
    const QStringList &families = SettingsFontPicker::monospacedFamilies();
    // This check needs DejaVu Sans Mono installed where the test runs, and the picker steps below
    // use it again.
    EXPECT_TRUE(families.contains(s("DejaVu Sans Mono")));
    EXPECT_FALSE(families.contains(s("DejaVu Sans")));
    // A strict comparison of neighbours proves both the order and that no family is listed twice.
    for (qsizetype i = 1; i < families.size(); i++)
        EXPECT_LT(families[i - 1], families[i]) << "code-point order";
    EXPECT_EQ(&families, &SettingsFontPicker::monospacedFamilies()); // built once

    QString value;
    SettingsFontPicker picker(bindTo(value));
    // One entry more than the families, for "System monospaced" at the top. The count is asserted
    // because the checks below read entries by index.
    ASSERT_EQ(picker.count(), families.size() + 1);
    EXPECT_EQ(picker.itemText(0), s("System monospaced"));
    EXPECT_EQ(picker.itemData(0).toString(), QString());
    EXPECT_EQ(picker.currentIndex(), 0);
    // Each family is shown in its own face.
    EXPECT_EQ(picker.itemData(1, Qt::FontRole).value<QFont>().family(), families[0]);

    value = s("No Such Mono");
    picker.refresh();
    // The system entry, the unknown name and the installed families. The unknown name is put ahead
    // of the families, which makes it entry 1.
    ASSERT_EQ(picker.count(), families.size() + 2);
    EXPECT_EQ(picker.itemText(1), value);
    EXPECT_EQ(picker.currentIndex(), 1);
    // Looked up after the refresh, since the extra name has moved each family down by one.
    const int mono = picker.findData(s("DejaVu Sans Mono"));
    // Entries 0 and 1 are taken by the system font and the unknown name, so an installed family
    // comes later; a failed search would give -1.
    ASSERT_GT(mono, 1);
    emit picker.activated(mono);
    EXPECT_EQ(value, s("DejaVu Sans Mono"));
    EXPECT_EQ(picker.count(), families.size() + 1); // the unknown name is gone once unchosen
}

TEST(SettingsKit, ToggleGridWritesThroughItsBindingsAndLeavesAnOddCellEmpty) {
    bool a = true, b = false, c = true;
    SettingsToggleGrid grid({{s("A"), s("First"), bindTo(a)}, {s("B"), s("Second"), bindTo(b)},
                             {s("C"), s("Copy & paste"), bindTo(c)}});
    // Qt reads a single "&" in a button's text as a shortcut mark and hides it; doubled, it is
    // drawn as one.
    EXPECT_EQ(grid.checkBox(s("C"))->text(), s("Copy && paste")); // shown with its "&"
    grid.resize(500, grid.heightForWidth(500));
    grid.show();
    QApplication::processEvents();
    // Two columns: C starts the second line under A, nothing beside it.
    EXPECT_EQ(grid.checkBox(s("B"))->y(), grid.checkBox(s("A"))->y());
    // Compares with the right edge of A, so the boxes are known not to overlap.
    EXPECT_GT(grid.checkBox(s("B"))->x(), grid.checkBox(s("A"))->x() + grid.checkBox(s("A"))->width());
    EXPECT_EQ(grid.checkBox(s("C"))->x(), grid.checkBox(s("A"))->x());
    EXPECT_GT(grid.checkBox(s("C"))->y(), grid.checkBox(s("A"))->y());
    // Nothing in the grid reaches lower than C, so the odd item has the last line to itself and
    // adds no empty line after it.
    EXPECT_EQ(grid.checkBox(s("C"))->geometry().bottom(), grid.childrenRect().bottom());
    EXPECT_TRUE(grid.checkBox(s("A"))->isChecked());
    EXPECT_FALSE(grid.checkBox(s("B"))->isChecked());
    // click() goes the way of a real click, so the new state has to travel through the binding to
    // the caller's variable.
    grid.checkBox(s("B"))->click();
    EXPECT_TRUE(b);
    grid.checkBox(s("A"))->click();
    EXPECT_FALSE(a);
    // Changed behind the grid's back: the box keeps its old mark until refresh() reads the binding
    // again.
    c = false;
    grid.refresh();
    EXPECT_FALSE(grid.checkBox(s("C"))->isChecked());
}

TEST(SettingsKit, ButtonOpacityFollowsState) {
    QPushButton accent(s("Connect"));
    AccentButtonStyle::apply(&accent);
    EXPECT_EQ(AccentButtonStyle::opacity(&accent), 1.0);
    accent.setDown(true);
    EXPECT_EQ(AccentButtonStyle::opacity(&accent), 0.8);
    accent.setEnabled(false);
    // The button is still down here, which shows that being disabled wins over being pressed.
    // Releasing it below must change nothing.
    EXPECT_EQ(AccentButtonStyle::opacity(&accent), 0.45); // pressed or not
    accent.setDown(false);
    EXPECT_EQ(AccentButtonStyle::opacity(&accent), 0.45);

    QPushButton secondary(s("Cancel"));
    SecondaryButtonStyle::apply(&secondary);
    EXPECT_EQ(SecondaryButtonStyle::opacity(&secondary), 1.0);
    secondary.setDown(true);
    EXPECT_EQ(SecondaryButtonStyle::opacity(&secondary), 0.7);
    EXPECT_EQ(secondary.height(), 31); // 30 and the accent's shadow line

    QLineEdit field;
    PillFieldStyle::apply(&field);
    EXPECT_EQ(field.height(), 26);
}

TEST(SettingsKit, CardsFoldThroughTheirBindingAndAltClickTogglesAll) {
    SettingsCard plain(s("Plain"), s("key"));
    plain.addRow(new QLabel(s("row")));
    // The chevron exists only once a collapsed binding is set, and without one a click on the
    // header must leave the body open.
    EXPECT_EQ(plain.chevron(), nullptr);
    QTest::mouseClick(plain.header(), Qt::LeftButton);
    EXPECT_FALSE(plain.isFolded());
    // isHidden() tells whether the body itself was hidden. The card is never shown in this test,
    // so isVisible() would be false even for an open body.
    EXPECT_FALSE(plain.body()->isHidden());

    // Declared before the card and so destroyed after it, since the card's binding and action
    // refer to these two.
    bool folded = false;
    int toggledAll = 0;
    SettingsCard card(s("Terminal"), s("terminal"));
    card.addRow(new QLabel(s("row")));
    card.setCollapsedBinding(bindTo(folded));
    card.setToggleAll([&] { toggledAll++; });
    ASSERT_NE(card.chevron(), nullptr);
    // The chevron folds and the click on the header below unfolds, so both ways in are shown to
    // work on the same value.
    QTest::mouseClick(card.chevron(), Qt::LeftButton);
    EXPECT_TRUE(folded);
    EXPECT_TRUE(card.body()->isHidden());
    QTest::mouseClick(card.header(), Qt::LeftButton);
    EXPECT_FALSE(folded);
    EXPECT_FALSE(card.body()->isHidden());
    // With Alt held the click must run the action once and leave this card's own value alone.
    QTest::mouseClick(card.header(), Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(toggledAll, 1);
    EXPECT_FALSE(folded); // the caller's action decides
    folded = true;        // as a toggle-all would set it
    // The card learns of the new value only here; setting the variable hides nothing by itself.
    card.refresh();
    EXPECT_TRUE(card.body()->isHidden());
}

namespace {

// One page holding every block, as the editor would compose it.
struct KitPage {
    QWidget page;
    // The widgets below bind to `choice`, `font` and the flags by address, so a KitPage has to
    // stay where it was built; `text` only gives the host field its starting text.
    QString text = s("ssh.example.com"), choice = s("9"), font;
    bool t1 = true, t2 = false, t3 = true, folded = false;
    QPushButton *accent = nullptr;

    KitPage() {
        page.setObjectName(s("page"));
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(18);

        auto *card = new SettingsCard(s("Session"), s("network"));
        card->setCollapsedBinding(bindTo(folded));
        auto *field = new QLineEdit(text);
        PillFieldStyle::apply(field);
        // `choice` is "9" and neither option has that value, so the picture includes a picker with
        // nothing chosen.
        auto *picker = new SettingsMenuPicker(bindTo(choice), {{s("0"), s("Never")}, {s("1"), s("Always")}});
        card->addRow(new SettingsPairRow(new SettingsCell(s("Host name"), field),
                                         new SettingsCell(s("Close window on exit (no match)"), picker)));
        card->addRow(new SettingsSeparator);
        auto *lonely = new QLineEdit(s("22"));
        PillFieldStyle::apply(lonely);
        // Narrow and without a partner, this field shows a pair row that keeps its left view at
        // the leading edge.
        lonely->setMaximumWidth(96);
        card->addRow(new SettingsPairRow(new SettingsCell(s("Port"), lonely)));
        card->addRow(new SettingsHint(s("Relative paths start in your home folder.")));
        card->addRow(new SettingsSeparator);
        // Three items leave the last cell of the grid empty, which puts the odd case into the
        // picture.
        card->addRow(new SettingsToggleGrid({{s("T1"), s("Attempt authentication using ssh-agent"), bindTo(t1)},
                                             {s("T2"), s("Allow agent forwarding"), bindTo(t2)},
                                             {s("T3"), s("Display pre-authentication banner"), bindTo(t3)}}));
        card->addRow(new SettingsSeparator);
        card->addRow(new SettingsRow(s("Font"), new SettingsFontPicker(bindTo(font), 220)));
        card->addRow(new SettingsSeparator);
        auto *list = new QLineEdit(s("ssh-ed25519 AAAA..."));
        PillFieldStyle::apply(list);
        card->addRow(new SettingsVRow(s("Manually configured host keys"), list));
        card->addRow(new SettingsHint(s("This key is not a private key."), true));
        layout->addWidget(card);

        auto *buttons = new QWidget;
        auto *row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        // The stretch takes the free width and pushes the buttons to the trailing edge.
        row->addStretch(1);
        auto *secondary = new QPushButton(s("Cancel"));
        SecondaryButtonStyle::apply(secondary);
        accent = new QPushButton(s("Connect"));
        AccentButtonStyle::apply(accent);
        // Kept in a member because the Tab test checks that this disabled button is left out.
        accent->setEnabled(false);
        auto *enabledAccent = new QPushButton(s("Save"));
        AccentButtonStyle::apply(enabledAccent);
        row->addWidget(secondary);
        row->addWidget(accent);
        row->addWidget(enabledAccent);
        layout->addWidget(buttons);

        // The window's own colours, as the appearance would give them.
        QPalette palette = page.palette();
        // isDark() is read while the page is being built, so the appearance must be set before a
        // KitPage is made.
        palette.setColor(QPalette::Window, isDark() ? QColor(0x08, 0x0F, 0x0B) : QColor(0xF3, 0xF6, 0xF3));
        if (isDark()) {
            for (auto role : {QPalette::Base, QPalette::Button, QPalette::AlternateBase})
                palette.setColor(role, QColor(0x0A, 0x12, 0x0D));
            for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                palette.setColor(role, QColor(0xDC, 0xE9, 0xE0));
        }
        page.setPalette(palette);
        page.setAutoFillBackground(true);
        // Done last, since the size hint counts only the blocks already in the layout.
        page.resize(640, page.sizeHint().height());
    }
};

} // namespace

TEST(SettingsKit, PicturesOfEveryBlockInBothAppearances) {
    const QString folder = QString::fromLocal8Bit(qgetenv("VN_TEST_STATE"));
    // Without the variable the folder would be empty, and QDir would take that as the current
    // directory.
    ASSERT_FALSE(folder.isEmpty());
    for (bool dark : {false, true}) {
        // Declared ahead of the page: the page is then built in this appearance and destroyed
        // before the appearance is put back.
        ForcedAppearance appearance(dark);
        KitPage kit;
        kit.page.show();
        QApplication::processEvents();
        const QString path = QDir(folder).filePath(dark ? s("settings-kit-dark.png") : s("settings-kit-light.png"));
        // A failed save is noted without ending the test, so the other appearance is still drawn.
        EXPECT_TRUE(kit.page.grab().save(path)) << path.toStdString();
        // The unmatched choice shows nothing and keeps its value.
        EXPECT_EQ(kit.choice, s("9"));
    }
}

TEST(SettingsKit, TabReachesEveryControl) {
    KitPage kit;
    kit.page.show();
    // Keyboard focus belongs to the active window; without this, focusWidget() could return null.
    QApplication::setActiveWindow(&kit.page);
    QApplication::processEvents();
    QList<QWidget *> controls;
    for (QWidget *w : kit.page.findChildren<QWidget *>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible())
            controls.append(w);
    // The chevron, the host field, the picker, the port, three checkboxes,
    // the font picker, the host-key field and the two enabled buttons.
    EXPECT_EQ(controls.size(), 11);
    EXPECT_FALSE(controls.contains(kit.accent)); // disabled: skipped

    controls.front()->setFocus(Qt::TabFocusReason);
    QSet<QWidget *> reached;
    // Twice as many presses as controls, 22 for 11, leaves room for other stops on the way round.
    // A set ignores repeats, so only whether a control is reached matters, not the order.
    for (int i = 0; i < 2 * controls.size(); i++) {
        QWidget *focused = QApplication::focusWidget();
        // Ends the test if focus is lost, since the next lines send the key to this widget.
        ASSERT_TRUE(focused);
        reached.insert(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Each missed control is reported by its class name, and the loop goes on to name the others.
    for (QWidget *w : controls)
        EXPECT_TRUE(reached.contains(w)) << w->metaObject()->className();
}
