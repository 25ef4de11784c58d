// The map editor, the string list editor and the serial port field as
// widgets over a plain string binding: what they show, what each edit
// writes, focus kept while typing, and the device menu.
#include <gtest/gtest.h>

#include <QApplication>

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/settings/map_editor.h"
#include "app/settings/serial_port_field.h"
#include "app/settings/string_list_editor.h"
#include "app/settings/tests/editor_test_support.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

// Decodes as UTF-8, which the ellipsis in the expected placeholder text needs.
QString s(const char *text) { return QString::fromUtf8(text); }

// A stand-alone setting text that counts its writes. The binding points at this object, so each
// test declares it before the editor that uses it. Storing an equal value still counts as a write.
struct Text {
    QString value;
    int writes = 0;
    StringBinding binding() {
        return {[this] { return value; }, [this](QString v) {
                    value = std::move(v);
                    ++writes;
                }};
    }
};

// Gives the widget a fixed width and makes its window the active one, without which hasFocus()
// would stay false.
template <typename W>
void showActive(W &w) {
    w.resize(480, w.sizeHint().height());
    w.show();
    QApplication::setActiveWindow(&w);
    QApplication::processEvents();
}

QStringList menuTexts(QMenu *menu) {
    QStringList out;
    for (QAction *a : menu->actions())
        out.append(a->text());
    return out;
}

} // namespace

TEST(MapEditor, ShowsDecodedRowsAndRewritesOnEveryKeystroke) {
    // The empty piece between the commas is dropped, and "a" without "=" is a key with an empty
    // value, so this text gives two rows.
    Text text{s("a,,b=1")};
    MapEditor editor(s("Variable"), s("Value"), text.binding());
    showActive(editor);
    ASSERT_EQ(editor.lineCount(), 2);
    EXPECT_EQ(editor.keyField(0)->text(), s("a"));
    EXPECT_EQ(editor.valueField(0)->text(), QString());
    EXPECT_EQ(editor.keyField(1)->text(), s("b"));
    EXPECT_EQ(editor.valueField(1)->text(), s("1"));
    EXPECT_EQ(editor.keyField(0)->placeholderText(), s("Variable"));
    EXPECT_EQ(editor.valueField(0)->placeholderText(), s("Value"));
    EXPECT_EQ(editor.removeButton(0)->toolTip(), s("Remove"));

    QLineEdit *value = editor.valueField(0);
    value->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(value, s("x,="));
    EXPECT_EQ(text.writes, 3);
    // Both the comma and the equals sign are escaped with a backslash in the stored text, while
    // the field goes on showing what was typed. Unescaped, the comma would split the pair in two.
    EXPECT_EQ(text.value, s("a=x\\,\\=,b=1"));
    EXPECT_EQ(editor.valueField(0), value);
    EXPECT_TRUE(value->hasFocus());
    EXPECT_EQ(value->text(), s("x,="));
    EXPECT_EQ(value->cursorPosition(), 3);

    editor.removeButton(0)->click();
    EXPECT_EQ(text.value, s("b=1"));
    ASSERT_EQ(editor.lineCount(), 1);
    // The rows close up after a removal, so row 0 now shows what was row 1.
    EXPECT_EQ(editor.keyField(0)->text(), s("b"));
    editor.removeButton(0)->click();
    EXPECT_EQ(text.value, QString());
    EXPECT_EQ(editor.lineCount(), 0);
    editor.addButton()->click();
    // Unlike the string list, a new map row is written at once, under the name NAME with an empty
    // value.
    EXPECT_EQ(text.value, s("NAME="));
    EXPECT_EQ(editor.keyField(0)->text(), s("NAME"));
}

TEST(MapEditor, APositionTheTextNoLongerHasIsIgnored) {
    Text text{s("A=1,B=2")};
    MapEditor editor(s("Variable"), s("Value"), text.binding());
    showActive(editor);
    QLineEdit *second = editor.keyField(1);
    // The setting shrinks under the editor before it is drawn again.
    text.value = s("A=1");
    // The edit is for row 1, but by now the text has only row 0. The editor reads the text before
    // applying the key, finds no such row, writes nothing and drops the extra line.
    QTest::keyClicks(second, s("x"));
    EXPECT_EQ(text.value, s("A=1"));
    EXPECT_EQ(text.writes, 0);
    EXPECT_EQ(editor.lineCount(), 1);
}

TEST(StringListEditor, AddedLinesWaitUntilTypedIn) {
    Text text;
    StringListEditor editor(text.binding());
    showActive(editor);
    EXPECT_EQ(editor.lineCount(), 0);
    editor.addButton()->click();
    ASSERT_EQ(editor.lineCount(), 1);
    EXPECT_EQ(text.writes, 0);
    QLineEdit *line = editor.field(0);
    EXPECT_EQ(line->placeholderText(), s("SHA256:\u2026"));
    // QFontInfo describes the font actually found, not the one asked for, so this holds only if a
    // fixed-width font is in use.
    EXPECT_TRUE(QFontInfo(line->font()).fixedPitch());
    EXPECT_TRUE(line->hasFocus());
    QTest::keyClicks(line, s("SHA256:ab"));
    EXPECT_EQ(text.value, s("SHA256:ab="));
    // Emptied: nothing stays written, the line stays.
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    // The stored text is empty while the editor still has one line: the blank line lives in the
    // editor alone.
    EXPECT_EQ(text.value, QString());
    EXPECT_EQ(editor.lineCount(), 1);
    EXPECT_TRUE(line->hasFocus());
}

TEST(StringListEditor, EditsKeepValuesAndRemoveDropsThePair) {
    Text text{s("k1=v1,k2")};
    StringListEditor editor(text.binding());
    showActive(editor);
    ASSERT_EQ(editor.lineCount(), 2);
    EXPECT_EQ(editor.field(0)->text(), s("k1"));
    QTest::keyClicks(editor.field(0), s("x"));
    // The key changes and its value v1 stays with it. The whole text is encoded again, so the
    // untouched k2 gains its "=".
    EXPECT_EQ(text.value, s("k1x=v1,k2="));
    editor.removeButton(0)->click();
    EXPECT_EQ(text.value, s("k2="));
    ASSERT_EQ(editor.lineCount(), 1);
    EXPECT_EQ(editor.field(0)->text(), s("k2"));
}

TEST(SerialPortField, MenuOfAttachedDevices) {
    QTemporaryDir root;
    QDir dir(root.path());
    Text text;
    // The field looks for devices under the given folder, so the test decides what is attached and
    // the machine's own devices play no part.
    SerialPortField field(text.binding(), root.path());
    showActive(field);
    EXPECT_EQ(field.field()->placeholderText(), s("/dev/ttyUSB0"));
    EXPECT_EQ(field.menuButton()->toolTip(), s("Choose an attached serial device"));
    field.rescan();
    // An empty scan still gives one entry, disabled so that it cannot be chosen as a device.
    EXPECT_EQ(menuTexts(field.menu()), QStringList{s("No serial devices found")});
    EXPECT_FALSE(field.menu()->actions().front()->isEnabled());

    // Plugged in after the field showed: the next opening lists it.
    for (const char *name : {"ttyUSB1", "ttyACM0", "ttyS0"})
        QFile(dir.filePath(s(name))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(dir.mkpath(s("serial/by-id")));
    ASSERT_TRUE(QFile::link(dir.filePath(s("ttyUSB1")), dir.filePath(s("serial/by-id/usb-A&B"))));
    // Emitted by hand, this starts the scan that a real opening would, without putting a popup on
    // screen.
    emit field.menu()->aboutToShow();
    const QString prefix = dir.path() + QLatin1Char('/');
    // The by-id link comes first, and its target ttyUSB1 is listed as well. The ampersand is
    // doubled because a menu would otherwise take it as a shortcut mark. ttyS0 is left out
    // although its file exists.
    EXPECT_EQ(menuTexts(field.menu()), (QStringList{prefix + s("serial/by-id/usb-A&&B"), prefix + s("ttyACM0"),
                                                    prefix + s("ttyUSB1")}));
    field.menu()->actions()[1]->trigger();
    EXPECT_EQ(text.value, prefix + s("ttyACM0"));
    EXPECT_EQ(field.field()->text(), prefix + s("ttyACM0"));
    // Typing goes on from the chosen path, so a pick from the menu leaves the field as editable as
    // before.
    QTest::keyClicks(field.field(), s("X"));
    EXPECT_EQ(text.value, prefix + s("ttyACM0X"));
}

TEST(SerialPortField, ScansWhenShown) {
    QTemporaryDir root;
    QFile(QDir(root.path()).filePath(s("rfcomm0"))).open(QIODevice::WriteOnly);
    Text text;
    SerialPortField field(text.binding(), root.path());
    // Building the field does not scan; showing it does.
    EXPECT_TRUE(field.devices().isEmpty());
    field.show();
    // Waits up to five seconds, as the result need not be there when show() returns.
    QTRY_COMPARE_WITH_TIMEOUT(field.devices().size(), qsizetype(1), 5000);
}

TEST(ListEditors, PicturesInBothAppearances) {
    for (bool dark : {false, true}) {
        ForcedAppearance appearance(dark);
        Text map{s("LANG=C.UTF-8,EDITOR=vi,=")};
        MapEditor mapEditor(s("Variable"), s("Value"), map.binding());
        showActive(mapEditor);
        EXPECT_FALSE(saveWidgetPicture(mapEditor, s(dark ? "map-editor-dark" : "map-editor-light")).isEmpty());
        Text keys{s("SHA256:qD6Ux2E3WcFQ2SS0p4S1NeGcv1ZbCGxs6iA2ui2O3EQ=")};
        StringListEditor listEditor(keys.binding());
        showActive(listEditor);
        // Puts an empty line in the picture too, so that the placeholder is seen beside a filled
        // line.
        listEditor.addButton()->click();
        EXPECT_FALSE(saveWidgetPicture(listEditor, s(dark ? "string-list-dark" : "string-list-light")).isEmpty());
    }
}
