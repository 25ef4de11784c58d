// The category card as a widget: every kind's control edited through the
// widget (value in, edit, map out), rows kept across writes with focus and
// caret, a protocol change showing and hiding rows with the port moved in
// the same turn, the controls and hints per kind, and pictures of the cards
// in both appearances.
#include <gtest/gtest.h>

#include <QApplication>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/common/settings_blocks.h"
#include "app/common/settings_pickers.h"
#include "app/settings/category_editor.h"
#include "app/settings/command_field_seam.h"
#include "app/settings/map_editor.h"
#include "app/settings/serial_port_field.h"
#include "app/settings/string_list_editor.h"
#include "app/settings/tests/editor_test_support.h"
#include "app/terminal/command_input.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// One setting of every kind this editor builds, catalogue rows where the
// catalogue has one (so their baselines hold), and a secret of its own.
const SettingCategory &everyKind() {
    // Built on first use and kept until the program ends, so the reference returned stays valid
    // for every editor made from it.
    static const SettingCategory c = [] {
        SettingCategory cat;
        cat.id = s("kinds");
        cat.title = "Every kind";
        cat.symbol = s("gear");
        SettingSpec secret;
        secret.key = s("Test.Secret");
        secret.label = "Secret";
        secret.kind = SettingSpec::Kind::plain(SettingSpec::Kind::Secret);
        cat.specs = {catalogueSpec("HostName"),     catalogueSpec("PortNumber"),      catalogueSpec("CloseOnExit"),
                     catalogueSpec("BugIgnore2"),   catalogueSpec("BugDropStart"),    catalogueSpec("Compression"),
                     catalogueSpec("TryAgent"),     catalogueSpec("Vendrel.FontName"), secret,
                     catalogueSpec("SerialLine"),   catalogueSpec("RemoteCommand"),   catalogueSpec("Environment"),
                     catalogueSpec("SSHManualHostKeys")};
        return cat;
    }();
    return c;
}

// A shown, active window around an editor, so focus and keys work offscreen.
struct Shown {
    // Declared before the editor so that it is destroyed after it: the editor's binding points
    // into this object. For the same reason a Shown has to stay where it was built.
    Owner owner;
    std::unique_ptr<SettingsCategoryEditor> editor;
    Shown(const SettingCategory &category, SettingsMap before = {}, SettingsMap inherited = {}) {
        owner.map = std::move(before);
        editor = std::make_unique<SettingsCategoryEditor>(category, owner.binding(), std::move(inherited));
        editor->resize(640, editor->sizeHint().height());
        editor->show();
        QApplication::setActiveWindow(editor.get());
        QApplication::processEvents();
    }
    // Looks the control up afresh on each call, as a change of settings can replace it. An absent
    // key or a wrong type records a failure naming the key and gives null.
    template <typename T>
    T *field(const char *key) {
        QWidget *shown = editor->field(s(key));
        auto *w = qobject_cast<T *>(shown);
        // A command field's line is inside its pill.
        if (!w && shown)
            w = shown->findChild<T *>();
        EXPECT_TRUE(w) << key;
        return w;
    }
};

// Picks the entry by its stored data, not its title. A failed assertion leaves only this helper,
// and the calling test goes on.
void choose(QComboBox *box, const QString &value) {
    const int index = box->findData(value);
    ASSERT_GE(index, 0) << value.toStdString();
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a pick by the user, so the
    // helper emits it itself.
    emit box->activated(index);
}

// Replaces what the field holds, one key at a time, so the editor sees each partial text: typing
// 2222 passes through 2, 22 and 222.
void typeInto(QLineEdit *field, const QString &text) {
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    QTest::keyClicks(field, text);
}

QStringList hintTexts(QWidget *root) {
    QStringList out;
    // Rows that are put away keep their hint widgets, so visibility has to be asked. Asking
    // relative to the root gives the same answer whether or not the root itself is on screen.
    for (SettingsHint *hint : root->findChildren<SettingsHint *>())
        if (hint->isVisibleTo(root))
            out.append(hint->label()->text());
    return out;
}

} // namespace

TEST(CategoryEditor, EveryKindEditedThroughItsControl) {
    // One edit from a starting map to the map expected afterwards. The maps are compared whole, so
    // a stray key written beside the edited one fails the case too.
    struct Case {
        const char *name;
        SettingsMap before;
        std::function<void(Shown &)> edit;
        SettingsMap after;
    };
    // An empty map at the end of a case that started with a value means the key was removed
    // because the new value equals the setting's fallback: PortNumber at "+5" retyped as 22 leaves
    // no entry. A value that differs from the fallback is stored, even when it means off, as
    // TryAgent shows with "0".
    const Case cases[] = {
        {"text", {}, [](Shown &w) { typeInto(w.field<QLineEdit>("HostName"), s("abc")); },
         {{s("HostName"), s("abc")}}},
        {"number over abc", {{s("PortNumber"), s("abc")}},
         [](Shown &w) {
             // Stored text that is no number reads as 0, so the field shows 0 and not "abc".
             // Looking at it writes nothing; the later typing does.
             EXPECT_EQ(w.field<QLineEdit>("PortNumber")->text(), s("0"));
             typeInto(w.field<QLineEdit>("PortNumber"), s("2222"));
         },
         {{s("PortNumber"), s("2222")}}},
        {"number back to its fallback", {{s("PortNumber"), s("+5")}},
         [](Shown &w) { typeInto(w.field<QLineEdit>("PortNumber"), s("22")); }, {}},
        {"choice", {}, [](Shown &w) { choose(w.field<QComboBox>("CloseOnExit"), s("2")); },
         {{s("CloseOnExit"), s("2")}}},
        {"choice back to the fallback", {{s("CloseOnExit"), s("2")}},
         [](Shown &w) { choose(w.field<QComboBox>("CloseOnExit"), s("1")); }, {}},
        {"autoOffOn", {}, [](Shown &w) { choose(w.field<QComboBox>("BugIgnore2"), s("2")); },
         {{s("BugIgnore2"), s("2")}}},
        {"offOn", {}, [](Shown &w) { choose(w.field<QComboBox>("BugDropStart"), s("2")); },
         {{s("BugDropStart"), s("2")}}},
        {"toggle on at 2 switched off", {{s("Compression"), s("2")}},
         [](Shown &w) {
             // A stored "2" counts as on. Switching it off gives the fallback, so the key goes
             // away and no "0" is written.
             EXPECT_TRUE(w.field<QCheckBox>("Compression")->isChecked());
             w.field<QCheckBox>("Compression")->click();
         },
         {}},
        {"toggle on at empty", {{s("Compression"), QString()}},
         [](Shown &w) { EXPECT_TRUE(w.field<QCheckBox>("Compression")->isChecked()); },
         {{s("Compression"), QString()}}},
        {"toggle off against a fallback of on", {}, [](Shown &w) { w.field<QCheckBox>("TryAgent")->click(); },
         {{s("TryAgent"), s("0")}}},
        {"font back to the system's", {{s("Vendrel.FontName"), s("No Such Mono")}},
         [](Shown &w) { choose(w.field<QComboBox>("Vendrel.FontName"), QString()); }, {}},
        {"secret", {}, [](Shown &w) { typeInto(w.field<QLineEdit>("Test.Secret"), s("pw")); },
         {{s("Test.Secret"), s("pw")}}},
        {"serial line typed", {},
         [](Shown &w) { typeInto(w.field<SerialPortField>("SerialLine")->field(), s("/dev/ttyS0")); },
         {{s("SerialLine"), s("/dev/ttyS0")}}},
        {"command", {}, [](Shown &w) { typeInto(w.field<QLineEdit>("RemoteCommand"), s("ls")); },
         {{s("RemoteCommand"), s("ls")}}},
        {"map add", {}, [](Shown &w) { w.field<MapEditor>("Environment")->addButton()->click(); },
         {{s("Environment"), s("NAME=")}}},
        {"string list typed", {},
         [](Shown &w) {
             auto *list = w.field<StringListEditor>("SSHManualHostKeys");
             list->addButton()->click();
             // Adding a line alone must not write. The first key typed into it does, and the
             // finished text ends in "=" because each item is stored as a key with a value, here
             // an empty one.
             EXPECT_EQ(w.owner.writes, 0);
             QTest::keyClicks(list->field(0), s("SHA256:x"));
         },
         {{s("SSHManualHostKeys"), s("SHA256:x=")}}},
    };
    for (const Case &c : cases) {
        // A fresh owner and editor for each case, so neither the map nor the count of writes
        // carries over from the one before.
        Shown w(everyKind(), c.before);
        c.edit(w);
        EXPECT_EQ(w.owner.map, c.after) << c.name;
    }
}

// Checks which widget each kind gets, and the placeholders and hints that depend on the key and
// not on the kind.
TEST(CategoryEditor, ControlsPerKind) {
    Shown w(everyKind());
    EXPECT_EQ(w.field<QLineEdit>("HostName")->placeholderText(), s("server.example.com"));
    EXPECT_TRUE(w.field<QLineEdit>("PortNumber")->placeholderText().isEmpty());
    EXPECT_LE(w.field<QLineEdit>("PortNumber")->width(), 96);
    EXPECT_EQ(w.field<QLineEdit>("Test.Secret")->echoMode(), QLineEdit::Password);
    // Asks the editor directly, because the helper's field() would look inside the pill and return
    // its line, hiding whether a CommandField is there.
    EXPECT_TRUE(qobject_cast<CommandField *>(w.editor->field(s("RemoteCommand"))));
    EXPECT_FALSE(qobject_cast<CommandField *>(w.editor->field(s("HostName"))));
    // Auto, off and on make three entries here, while the off-and-on kind below has no Auto and so
    // two.
    EXPECT_EQ(w.field<QComboBox>("BugIgnore2")->count(), 3);
    EXPECT_EQ(w.field<QComboBox>("BugIgnore2")->itemText(0), s("Auto"));
    EXPECT_EQ(w.field<QComboBox>("BugDropStart")->count(), 2);
    EXPECT_TRUE(qobject_cast<SettingsFontPicker *>(w.editor->field(s("Vendrel.FontName"))));
    EXPECT_EQ(w.field<SerialPortField>("SerialLine")->field()->placeholderText(), s("/dev/ttyUSB0"));
    // The toggles of a run share one grid.
    EXPECT_EQ(w.editor->field(s("Compression"))->parentWidget(), w.editor->field(s("TryAgent"))->parentWidget());

    Shown session(category("session"));
    EXPECT_EQ(session.field<QLineEdit>("UserName")->placeholderText(), s("Prompt when connecting"));
    EXPECT_TRUE(qobject_cast<CommandField *>(session.editor->field(s("Vendrel.StartupCommand"))));
    Shown proxy(category("proxy"));
    EXPECT_TRUE(qobject_cast<CommandField *>(proxy.editor->field(s("ProxyTelnetCommand"))));

    Shown logging(category("logging"));
    EXPECT_TRUE(hintTexts(logging.editor.get()).contains(s(
        "Relative paths start in your home folder. &H is replaced by the host name, &Y&M&D by the date, &T by the time.")));
    Shown auth(category("auth"));
    // Compared as a whole list, so this also proves that no second hint is visible on the card.
    EXPECT_EQ(hintTexts(auth.editor.get()), QStringList{s("Vendrel (.zvk) and OpenSSH private keys are supported.")});
}

TEST(CategoryEditor, TypingKeepsTheRowFocusAndCaret) {
    Shown w(category("session"));
    QLineEdit *host = w.field<QLineEdit>("HostName");
    QWidget *row = host->parentWidget();
    host->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(host, s("hello"));
    // Five keys give five writes. Each write must leave the row's widgets in place: a rebuilt row
    // would be a different pointer and would lose the focus and the caret checked below.
    EXPECT_EQ(w.owner.writes, 5);
    EXPECT_EQ(w.owner.map.value(s("HostName")), s("hello"));
    EXPECT_EQ(w.editor->field(s("HostName")), host);
    EXPECT_EQ(host->parentWidget(), row);
    EXPECT_TRUE(host->hasFocus());
    EXPECT_EQ(host->cursorPosition(), 5);
    // A change made elsewhere shows after a refresh.
    w.owner.map.insert(s("HostName"), s("elsewhere"));
    // The insert above went straight into the map, past the binding, and the owner has no way to
    // announce it. The refresh is what makes the editor read the map again.
    w.editor->refresh();
    EXPECT_EQ(host->text(), s("elsewhere"));
}

TEST(CategoryEditor, NumberFieldWritesOnlyWhatParses) {
    Shown w(category("session"), {{s("PortNumber"), s("2222")}});
    QLineEdit *port = w.field<QLineEdit>("PortNumber");
    port->setFocus(Qt::OtherFocusReason);
    port->selectAll();
    // With everything selected, one key empties the field. Empty text is no number, so the stored
    // 2222 stays, and the field is left empty so that typing can go on.
    QTest::keyClick(port, Qt::Key_Backspace);
    EXPECT_EQ(w.owner.writes, 0);
    EXPECT_TRUE(port->text().isEmpty());
    QTest::keyClicks(port, s("x"));
    EXPECT_EQ(w.owner.writes, 0);
    // Return ends the edit: text that does not parse gives way to the stored number.
    QTest::keyClick(port, Qt::Key_Return);
    EXPECT_EQ(port->text(), s("2222"));
    EXPECT_EQ(w.owner.map.value(s("PortNumber")), s("2222"));
    // "+5" stays as typed while it means the stored 5.
    port->selectAll();
    QTest::keyClicks(port, s("+5"));
    EXPECT_EQ(w.owner.map.value(s("PortNumber")), s("5"));
    EXPECT_EQ(port->text(), s("+5"));
}

// Follows one editor from telnet through ssh to local and back, checking the map, the visible rows
// and the identity of the widgets at each stop.
TEST(CategoryEditor, ProtocolChangeShowsAndHidesRowsAndMovesThePort) {
    Shown w(category("session"), {{s("Protocol"), s("telnet")}, {s("PortNumber"), s("23")}});
    ASSERT_TRUE(w.editor->field(s("HostName")));
    EXPECT_EQ(w.editor->visibleRowCount(), 5);
    QComboBox *protocol = w.field<QComboBox>("Protocol");
    choose(protocol, s("ssh"));
    // The same turn: no event processed in between.
    EXPECT_EQ(w.owner.map, SettingsMap());
    // The port moved from telnet's 23 to ssh's 22. The map above is empty because both ssh and 22
    // are fallbacks, which are not stored.
    EXPECT_EQ(w.field<QLineEdit>("PortNumber")->text(), s("22"));
    // The protocol and the port change in a single write, so the owner never sees ssh together
    // with port 23.
    EXPECT_EQ(w.owner.writes, 1);

    choose(w.field<QComboBox>("Protocol"), s("local"));
    // Local has no port, so the protocol is the only key left.
    EXPECT_EQ(w.owner.map, (SettingsMap{{s("Protocol"), s("local")}}));
    // A row that is not shown counts as absent to field(), although its widget may still exist.
    EXPECT_EQ(w.editor->field(s("HostName")), nullptr);
    EXPECT_EQ(w.editor->field(s("PortNumber")), nullptr);
    EXPECT_EQ(w.editor->visibleRowCount(), 2);
    QApplication::processEvents();
    EXPECT_FALSE(protocol->isVisibleTo(w.editor.get())); // its row is put away, not deleted

    // Back to ssh: the first rows come back as they were.
    choose(w.field<QComboBox>("Protocol"), s("ssh"));
    // The pointer taken at the start is valid again. While local was showing, field() gave another
    // combo box for this key, so equality here proves that the first row was kept and reused.
    EXPECT_EQ(w.editor->field(s("Protocol")), protocol);
    EXPECT_TRUE(protocol->isVisibleTo(w.editor.get()));
}

// All toggles of a run sit in one grid, which counts as a single row, and a single row has nothing
// to be separated from.
TEST(CategoryEditor, OnlyTogglesGiveOneRowWithoutSeparator) {
    Shown w(category("telnet"));
    EXPECT_EQ(w.editor->visibleRowCount(), 1);
    int separators = 0;
    for (SettingsSeparator *sep : w.editor->findChildren<SettingsSeparator *>())
        separators += sep->isVisibleTo(w.editor.get());
    EXPECT_EQ(separators, 0);
}

TEST(CategoryEditor, PicturesInBothAppearances) {
    for (bool dark : {false, true}) {
        // Made before the editors so that they are built in this appearance, and destroyed after
        // them at the end of the pass, when the mode goes back to the system's.
        ForcedAppearance appearance(dark);
        const char *suffix = dark ? "-dark" : "-light";
        Shown kinds(everyKind(), {{s("HostName"), s("server.example.org")},
                                  {s("Environment"), s("LANG=C,EDITOR=vi")},
                                  {s("SSHManualHostKeys"), s("SHA256:qD6Ux2E3Wc=")},
                                  {s("Test.Secret"), s("hidden")}});
        const QImage image = QImage(saveWidgetPicture(*kinds.editor, s("category-every-kind") + s(suffix)));
        // A blank or flat picture would have only a few colours, so this catches a card that was
        // saved but not really drawn.
        EXPECT_GT(distinctColours(image), 10);
        Shown session(category("session"), {{s("HostName"), s("server.example.org")}});
        EXPECT_FALSE(saveWidgetPicture(*session.editor, s("category-session") + s(suffix)).isEmpty());
        Shown bugs(category("bugs"));
        EXPECT_FALSE(saveWidgetPicture(*bugs.editor, s("category-bugs") + s(suffix)).isEmpty());
    }
}
