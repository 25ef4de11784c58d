// The palette, forwarded-ports and algorithm-order rows and sheets, and the
// file field with the key menu, in real category cards offscreen: values
// in, edits through the controls, the map out; window-modal sheets with
// "Done" as the default; pictures of rows and sheets in both appearances.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QVBoxLayout>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include "app/keys/key_sheet_openers.h"
#include "app/keys/key_success_panel.h"
#include "app/keys/model/key_library.h"
#include "app/keys/model/tests/key_fixtures.h"
#include "app/settings/category_editor.h"
#include "app/settings/editor_sheet.h"
#include "app/settings/file_field.h"
#include "app/settings/palette_editor.h"
#include "app/settings/port_fwd_editor.h"
#include "app/settings/pref_list_editor.h"
#include "app/settings/model/key_file_check.h"
#include "app/settings/model/pref_list_order.h"
#include "app/settings/tests/editor_test_support.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

// Reads the literal as UTF-8, which the ellipses, dashes and curly quotes in the expected texts
// need.
QString s(const char *text) { return QString::fromUtf8(text); }

// The window owns the editor, so the raw pointer is valid as long as the window is. The owner is
// declared first and outlives both, because the editor reads and writes through its binding.
struct Card {
    Owner owner;
    std::unique_ptr<QWidget> window;
    SettingsCategoryEditor *editor = nullptr;

    // The first map holds the values stored for this session, the second the ones it falls back to
    // when a key is not stored.
    explicit Card(const char *id, SettingsMap map = {}, SettingsMap inherited = {}) {
        owner.map = std::move(map);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        editor = new SettingsCategoryEditor(category(id), owner.binding(), std::move(inherited), window.get());
        layout->addWidget(editor);
        window->resize(600, editor->sizeHint().height() + 20);
        window->show();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
    }
    template <typename T>
    T *field(const char *key) {
        auto *w = qobject_cast<T *>(editor->field(s(key)));
        EXPECT_TRUE(w) << key;
        return w;
    }
};

// A sheet as it opens: window-modal, its size, "Done" the default button,
// and no cancel; one turn later its content is loaded.
void expectSheet(EditorSheet *sheet, QSize size) {
    // A failed assertion leaves just this helper, not the test that called it.
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->size(), size);
    EXPECT_TRUE(sheet->doneButton()->isDefault());
    // Edits are written while the sheet is open, so there is nothing that a cancel button could
    // take back.
    for (QPushButton *b : sheet->findChildren<QPushButton *>())
        EXPECT_NE(b->text(), s("Cancel"));
}

void closeWithReturn(EditorSheet *sheet) {
    // Closing may delete the sheet, so the pointer is guarded: both a deleted sheet and a hidden
    // one count as closed.
    QPointer<EditorSheet> guard(sheet);
    // Return goes to the sheet itself and has to reach the default button.
    QTest::keyClick(sheet, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(!guard || !guard->isVisible());
}

void picture(QWidget &w, const char *name, bool dark) {
    const QString path = saveWidgetPicture(w, s(name) + (dark ? s("-dark") : s("-light")));
    ASSERT_FALSE(path.isEmpty()) << name;
    // Reads the saved file back. Two colours or fewer would mean a sheet that was hardly drawn.
    EXPECT_GT(distinctColours(QImage(path)), 2) << name;
}

} // namespace

// ---------------------------------------------------------------- palette

TEST(PaletteSheet, WellsWriteEveryChangeAndResetAllRemovesOnlyTheSlots) {
    // Slots 3 and 17 have their own colours and slot 7 has an inherited one. BoldAsColour is
    // stored beside them but is not a slot, so the reset at the end must leave it alone.
    Card card("colours", {{s("Colour3"), s("1,2,3")}, {s("Colour17"), s("4,5,6")}, {s("BoldAsColour"), s("1")}},
              {{s("Colour7"), s("200,0,0")}});
    auto *row = card.field<PaletteButton>("Colour");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->editButton()->text(), s("Edit…"));
    row->editButton()->click();
    PaletteSheet *sheet = row->sheet();
    expectSheet(sheet, {460, 560});
    // Opening the sheet is not an edit.
    EXPECT_EQ(card.owner.writes, 0);
    const QStringList titles = [&] {
        QStringList t;
        for (QLabel *l : sheet->findChildren<QLabel *>())
            t.append(l->text());
        return t;
    }();
    for (const char *t : {"Colours", "ANSI colours", "Default foreground", "Cursor colour", "Bright White"})
        EXPECT_TRUE(titles.contains(s(t))) << t;
    // The stored channels run from 0 to 255 while fromRgbF() takes fractions of 1, hence the
    // divisions.
    EXPECT_EQ(sheet->well(3)->colour(), QColor::fromRgbF(1 / 255.f, 2 / 255.f, 3 / 255.f));
    EXPECT_EQ(sheet->well(7)->colour().red(), 200); // inherited
    // Slot 0 is in neither map, so its built-in colour shows.
    EXPECT_EQ(sheet->well(0)->colour(), QColor(187, 187, 187));

    sheet->well(8)->click();
    QColorDialog *dialog = sheet->well(8)->dialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->testOption(QColorDialog::DontUseNativeDialog));
    // The stored text has room for red, green and blue, so an alpha value would have nowhere to
    // go.
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->setCurrentColor(QColor(10, 20, 30));
    EXPECT_EQ(card.owner.map.value(s("Colour8")), s("10,20,30"));
    // The first change of a turn is written at once, without waiting for the events.
    EXPECT_EQ(card.owner.writes, 1);
    // More changes in the same turn (a fast drag): the last one is written
    // when the turn ends.
    dialog->setCurrentColor(QColor(5, 5, 5));
    dialog->setCurrentColor(QColor(11, 21, 31));
    // Both changes are held back. The 5,5,5 is replaced by 11,21,31 before the turn ends, so the
    // two of them make one more write.
    EXPECT_EQ(card.owner.writes, 1);
    QApplication::processEvents();
    EXPECT_EQ(card.owner.writes, 2);
    EXPECT_EQ(card.owner.map.value(s("Colour8")), s("11,21,31"));
    EXPECT_EQ(sheet->well(8)->colour(), QColor(11, 21, 31));
    // Lets another turn pass, so the next change is again the first of its turn and can be checked
    // without running events.
    QApplication::processEvents();
    // Back to the inherited red: the slot's own entry goes.
    sheet->well(7)->click();
    sheet->well(7)->dialog()->setCurrentColor(QColor(200, 0, 0));
    // The picked colour is the one slot 7 already inherits, so it must not end up as an entry of
    // the session's own.
    EXPECT_FALSE(card.owner.map.contains(s("Colour7")));
    QApplication::processEvents();
    dialog->close();

    const int before = card.owner.writes;
    sheet->resetButton()->click();
    // Counted from just before the click. Only slots 3, 8 and 17 have entries at this point, so
    // the 22 writes include slots that had nothing stored.
    EXPECT_EQ(card.owner.writes - before, 22);
    EXPECT_EQ(card.owner.map, (SettingsMap{{s("BoldAsColour"), s("1")}}));
    // The stored 1,2,3 is gone and nothing is inherited for this slot, so its built-in grey is
    // back.
    EXPECT_EQ(sheet->well(3)->colour(), QColor(85, 85, 85));
    closeWithReturn(sheet);
}

TEST(PaletteSheet, Pictures) {
    for (bool dark : {false, true}) {
        ForcedAppearance appearance(dark);
        Card card("colours", {{s("Colour7"), s("255,80,0")}});
        picture(*card.window, "palette-row", dark);
        card.field<PaletteButton>("Colour")->editButton()->click();
        PaletteSheet *sheet = card.field<PaletteButton>("Colour")->sheet();
        ASSERT_TRUE(sheet);
        picture(*sheet, "palette-sheet", dark);
        sheet->close();
    }
}

// ---------------------------------------------------------------- forwarded ports

TEST(PortFwdSheet, ListAddRemove) {
    // X1=junk cannot be read as a forwarding, so the row counts two entries and the list below
    // shows two.
    Card card("tunnels", {{s("PortForwardings"), s("4L8080=db.example:5432,X1=junk,D1080=")}});
    auto *row = card.field<PortFwdButton>("PortForwardings");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->summary()->text(), s("2 configured"));
    row->editButton()->click();
    PortFwdSheet *sheet = row->sheet();
    expectSheet(sheet, {480, 480});
    // Loading waits one turn after the sheet is on screen.
    EXPECT_EQ(sheet->list()->count(), 0);
    QApplication::processEvents();
    ASSERT_EQ(sheet->list()->count(), 2);
    // Reads a label of a list row by its object name. A missing label gives "(none)", which keeps
    // it apart from a label with empty text.
    auto entry = [&](int i, const char *name) {
        auto *l = sheet->list()->itemWidget(sheet->list()->item(i))->findChild<QLabel *>(s(name));
        return l ? l->text() : s("(none)");
    };
    EXPECT_EQ(entry(0, "entry"), s("4L8080"));
    EXPECT_EQ(entry(0, "destination"), s("db.example:5432"));
    EXPECT_EQ(entry(1, "entry"), s("D1080"));
    // A dynamic forwarding has no destination, so its row has no such label at all.
    EXPECT_EQ(entry(1, "destination"), s("(none)"));
    EXPECT_FALSE(sheet->removeButton()->isEnabled());
    // Both input fields are still empty, so there is nothing to add.
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    EXPECT_EQ(card.owner.writes, 0);

    // Type and fields; Add follows canAdd.
    EXPECT_TRUE(sheet->typeButton(PortForwarding::Kind::local)->isChecked());
    EXPECT_EQ(sheet->sourceField()->placeholderText(), s("port or bind-address:port"));
    EXPECT_EQ(sheet->destinationField()->placeholderText(), s("host.name:port"));
    sheet->typeButton(PortForwarding::Kind::remote)->click();
    sheet->familyPicker()->setCurrentIndex(2);
    // Index 2 is IPv6, as the check on the current text below shows. The signal is emitted by hand
    // because setCurrentIndex() does not send it.
    emit sheet->familyPicker()->activated(2);
    QTest::keyClicks(sheet->sourceField(), s("0"));
    QTest::keyClicks(sheet->destinationField(), s("localhost:22"));
    // The destination is already filled in, so it is the source port 0 that keeps Add off. With
    // 2222 in its place the button comes on.
    EXPECT_FALSE(sheet->addButton()->isEnabled());
    sheet->sourceField()->clear();
    QTest::keyClicks(sheet->sourceField(), s("2222"));
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    sheet->addButton()->click();
    // The new entry goes to the end: 6 for IPv6, R for remote, then source and destination. The
    // whole list is written from the entries that were read, so this first edit also drops
    // X1=junk.
    EXPECT_EQ(card.owner.map.value(s("PortForwardings")), s("4L8080=db.example:5432,D1080=,6R2222=localhost:22"));
    EXPECT_EQ(row->summary()->text(), s("3 configured"));
    EXPECT_TRUE(sheet->sourceField()->text().isEmpty());
    EXPECT_TRUE(sheet->destinationField()->text().isEmpty());
    // Add clears the two text fields but keeps the type and the family, so the next entry starts
    // from the same choice.
    EXPECT_TRUE(sheet->typeButton(PortForwarding::Kind::remote)->isChecked());
    EXPECT_EQ(sheet->familyPicker()->currentText(), s("IPv6"));

    // Dynamic hides Destination; what it held is not stored.
    QTest::keyClicks(sheet->destinationField(), s("left.over:1"));
    sheet->typeButton(PortForwarding::Kind::dynamic)->click();
    EXPECT_TRUE(sheet->destinationField()->isHidden());
    QTest::keyClicks(sheet->sourceField(), s("1081"));
    sheet->addButton()->click();
    // The family is still IPv6 from the entry before, which gives the 6. Nothing follows the
    // equals sign although the hidden field still held left.over:1.
    EXPECT_TRUE(card.owner.map.value(s("PortForwardings")).endsWith(s(",6D1081="))) << card.owner.map.value(s("PortForwardings")).toStdString();

    // Remove, also with Delete, only with a selection.
    sheet->list()->setCurrentRow(0);
    EXPECT_TRUE(sheet->removeButton()->isEnabled());
    sheet->removeButton()->click();
    EXPECT_EQ(sheet->list()->count(), 3);
    // Removing a row leaves no row selected, so a second click cannot take out the next entry by
    // accident.
    EXPECT_FALSE(sheet->removeButton()->isEnabled());
    sheet->list()->setFocus();
    sheet->list()->setCurrentRow(0);
    // The first entry is already gone, so row 0 is now D1080 and the two IPv6 entries remain.
    QTest::keyClick(sheet->list(), Qt::Key_Delete);
    EXPECT_EQ(card.owner.map.value(s("PortForwardings")), s("6R2222=localhost:22,6D1081="));
    closeWithReturn(sheet);
}

TEST(PortFwdSheet, OpenAndCloseWritesNothing) {
    // Neither entry can be read as a forwarding, so the summary says "None" and the list is empty
    // although the setting is not.
    Card card("tunnels", {{s("PortForwardings"), s("Q=1,Z9=x")}});
    auto *row = card.field<PortFwdButton>("PortForwardings");
    EXPECT_EQ(row->summary()->text(), s("None"));
    row->editButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(row->sheet()->list()->count(), 0);
    closeWithReturn(row->sheet());
    EXPECT_EQ(card.owner.writes, 0);
    // Text that cannot be read stays as it was for as long as no edit is made.
    EXPECT_EQ(card.owner.map.value(s("PortForwardings")), s("Q=1,Z9=x"));
}

TEST(PortFwdSheet, Pictures) {
    for (bool dark : {false, true}) {
        ForcedAppearance appearance(dark);
        Card card("tunnels", {{s("PortForwardings"), s("L8080=intranet.example:80,4R2222=localhost:22,D1080=")}});
        picture(*card.window, "portfwd-row", dark);
        auto *row = card.field<PortFwdButton>("PortForwardings");
        row->editButton()->click();
        QApplication::processEvents();
        row->sheet()->list()->setCurrentRow(1);
        // A selected row and a half-filled form, so the picture shows more than the state just
        // after opening.
        QTest::keyClicks(row->sheet()->sourceField(), s("9090"));
        picture(*row->sheet(), "portfwd-sheet", dark);
        row->sheet()->close();
    }
}

// ---------------------------------------------------------------- algorithm order

TEST(PrefListSheet, MovesWriteEveryNameResetWritesTheDefaults) {
    // Stores two names out of seven, so the sheet has to supply the missing ones and the warning
    // marker.
    Card card("cipher", {{s("Cipher"), s("chacha20,aes")}});
    auto *row = card.field<PrefListButton>("Cipher");
    ASSERT_TRUE(row);
    row->editButton()->click();
    PrefListSheet *sheet = row->sheet();
    expectSheet(sheet, {420, 460});
    QApplication::processEvents();
    // Seven ciphers and the marker, which is a row of its own.
    ASSERT_EQ(sheet->list()->count(), 8);
    EXPECT_EQ(card.owner.writes, 0);
    // The missing names do not simply go to the end: aesgcm lands between the two stored ones. The
    // write count above shows that filling them in stores nothing.
    EXPECT_EQ(sheet->order().join(u','), s("chacha20,aesgcm,aes,3des,WARN,des,blowfish,arcfour"));
    QListWidgetItem *marker = sheet->list()->item(4);
    EXPECT_EQ(marker->text(), s("----- Warn below this line -----"));
    // The marker has its own text colour, so it cannot be taken for an algorithm.
    EXPECT_NE(marker->foreground().color(), sheet->list()->item(0)->foreground().color());
    EXPECT_TRUE(sheet->list()->dragEnabled());
    EXPECT_EQ(sheet->list()->dragDropMode(), QAbstractItemView::InternalMove);

    // Alt+Up moves the marker above 3des; the row stays current.
    sheet->list()->setFocus();
    sheet->list()->setCurrentRow(4);
    QTest::keyClick(sheet->list(), Qt::Key_Up, Qt::AltModifier);
    // The marker goes from row 4 to row 3 and 3des takes its place below the line. The write
    // contains all eight names, including those that were not stored before.
    EXPECT_EQ(card.owner.map.value(s("Cipher")), s("chacha20,aesgcm,aes,WARN,3des,des,blowfish,arcfour"));
    EXPECT_EQ(sheet->list()->currentRow(), 3);
    // Works without selecting again, because the moved row stayed current. It brings back the
    // order from before.
    QTest::keyClick(sheet->list(), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(card.owner.map.value(s("Cipher")), s("chacha20,aesgcm,aes,3des,WARN,des,blowfish,arcfour"));

    // A drop below the last row moves to the end; in the upper half of a
    // row, before it.
    PrefListView *view = sheet->list();
    const QRect last = view->visualItemRect(view->item(7));
    // The offset names a gap between rows, from 0 before the first to 8 after the last. This point
    // is in the lower half of row 7 and so means the gap after it.
    EXPECT_EQ(view->dropOffset(QPoint(last.center().x(), last.bottom() - 1)), 8);
    EXPECT_EQ(view->dropOffset(QPoint(last.center().x(), last.bottom() + 40)), 8);
    // Just below the top edge of row 2, so in its upper half: the drop goes before that row.
    EXPECT_EQ(view->dropOffset(QPoint(4, view->visualItemRect(view->item(2)).top() + 1)), 2);
    // The target is counted in the list as it is before the move. Row 0 moved to gap 8 therefore
    // ends up as the last row, index 7.
    sheet->move({0}, 8);
    EXPECT_EQ(card.owner.map.value(s("Cipher")), s("aesgcm,aes,3des,WARN,des,blowfish,arcfour,chacha20"));

    sheet->resetButton()->click();
    // Reset stores the default order as text. It does not remove the entry the way the palette's
    // reset does.
    EXPECT_EQ(card.owner.map.value(s("Cipher")), s("aes,chacha20,aesgcm,WARN,3des,des,blowfish,arcfour"));
    EXPECT_EQ(sheet->list()->count(), 8);
    closeWithReturn(sheet);
}

TEST(PrefListSheet, ResetOnHostKeyStoresTheDefaultText) {
    Card card("hostkeys");
    auto *row = card.field<PrefListButton>("HostKey");
    ASSERT_TRUE(row);
    row->editButton()->click();
    QApplication::processEvents();
    // Nothing is stored for HostKey, so the sheet starts from the default order.
    EXPECT_EQ(row->sheet()->order().join(u','), s("ed25519,ed448,ecdsa,rsa,WARN,dsa"));
    closeWithReturn(row->sheet());
    // Showing the defaults does not store them.
    EXPECT_EQ(card.owner.writes, 0);
    row->editButton()->click();
    QApplication::processEvents();
    row->sheet()->resetButton()->click();
    // The order was the default one already, yet the reset still writes it, so the setting now has
    // a stored value of its own.
    EXPECT_EQ(card.owner.map.value(s("HostKey")), s("ed25519,ed448,ecdsa,rsa,WARN,dsa"));
}

TEST(PrefListSheet, Pictures) {
    for (bool dark : {false, true}) {
        ForcedAppearance appearance(dark);
        Card card("cipher");
        picture(*card.window, "preflist-row", dark);
        auto *row = card.field<PrefListButton>("Cipher");
        row->editButton()->click();
        QApplication::processEvents();
        row->sheet()->list()->setCurrentRow(2);
        picture(*row->sheet(), "preflist-sheet", dark);
        row->sheet()->close();
    }
}

// ---------------------------------------------------------------- file field

namespace {

// A key library in a fresh folder with two keys the built vendrel-keygen made.
struct Keys {
    std::unique_ptr<KeyLibrary> library;
    Keys() {
        library = std::make_unique<KeyLibrary>(freshFolder(s("keys")), nullptr);
        keyfield::setLibraryProvider([this] { return library.get(); });
    }
    ~Keys() { keyfield::setLibraryProvider({}); }
    // Makes a real key pair and moves it into the library. If saving fails, the check reports the
    // error and the caller gets an empty key.
    ManagedKey add(const QString &comment, const QString &hint) {
        KeygenResult r = generateKey(KeygenService::Variant::ed25519, comment, Secret(), 3);
        auto saved = library->saveNew(std::move(r), KeyStoreFormat::openSSH, hint);
        EXPECT_TRUE(saved.key) << saved.error.toStdString();
        return saved.key.value_or(ManagedKey());
    }
};

QStringList menuTexts(QMenu *menu) {
    QStringList out;
    for (QAction *a : menu->actions())
        out.append(a->isSeparator() && a->text().isEmpty() ? s("---") : a->text());
    return out;
}

} // namespace

TEST(FileField, PrivateKeyRowMenuAndCheck) {
    Keys keys;
    // The path comes from the inherited settings, and the session's own map starts empty.
    Card card("auth", {}, {{s("PublicKeyFile"), s("/inherited/id_rsa")}});
    auto *field = card.field<FileField>("PublicKeyFile");
    ASSERT_TRUE(field);
    // The full text is compared because the label may show a shortened one. The label has the file
    // name, the tooltip the whole path.
    EXPECT_EQ(field->nameLabel()->fullText(), s("id_rsa"));
    EXPECT_EQ(field->nameLabel()->toolTip(), plainToolTip(s("/inherited/id_rsa")));
    EXPECT_FALSE(field->chooseButton());
    ASSERT_TRUE(field->keysButton());
    EXPECT_EQ(field->keysButton()->text(), s("Keys…"));
    EXPECT_EQ(field->keysButton()->toolTip(), s("Select, install, or generate an SSH key"));
    // "Remove" of an inherited path stores an empty override: "None".
    field->removeButton()->click();
    // The "absent" default tells an entry stored as empty from one that is missing. Taking the
    // entry away would bring the inherited path back.
    EXPECT_EQ(card.owner.map.value(s("PublicKeyFile"), s("absent")), QString());
    EXPECT_EQ(field->nameLabel()->fullText(), s("None"));
    EXPECT_TRUE(field->removeButton()->isHidden());

    // Fills the menu without opening it, so its entries can be read and triggered directly.
    field->fillKeyMenu();
    // With no saved keys the install section is missing as well.
    EXPECT_EQ(menuTexts(field->keyMenu()),
              (QStringList{s("Use when connecting"), s("No saved keys"), s("Choose Key File…"), s("---"),
                           s("Generate New Key…")}));
    // The ampersand is there for the menu check below, and the second key has no comment so that
    // its title takes the other form.
    const ManagedKey a = keys.add(s("R&D laptop"), s("a"));
    const ManagedKey b = keys.add(QString(), s("b"));
    // Showing the row reloads the library (one turn later).
    card.window->hide();
    card.window->show();
    QApplication::processEvents();
    // A second turn, for work that the first one may have queued.
    QApplication::processEvents();
    const QStringList texts = menuTexts(field->keyMenu());
    // Each key is listed twice, to use and to install. With two headings, the file chooser, the
    // line and the generator that makes 9 entries.
    ASSERT_EQ(texts.size(), 9) << texts.join(u'|').toStdString();
    // A single ampersand in a menu text marks a shortcut letter and would not be shown, so "R&D"
    // has to appear as "R&&D".
    EXPECT_EQ(texts[1], QFileInfo(a.path).fileName() + s(" — R&&D laptop"));
    EXPECT_EQ(texts[2], keyfield::keyTitle(b).replace(u'&', s("&&")));
    EXPECT_EQ(texts[4], s("Install on server, then use"));
    for (QAction *act : field->keyMenu()->actions())
        if (act->objectName() == s("use") && act->text() == texts[2])
            act->trigger();
    EXPECT_EQ(card.owner.map.value(s("PublicKeyFile")), b.path);
    field->fillKeyMenu();
    QStringList marks;
    for (QAction *act : field->keyMenu()->actions())
        if (act->objectName() == s("use"))
            marks.append(act->data().toString());
    // In menu order: the first key has the ordinary icon, and the second, whose path was just
    // stored, has the checkmark.
    EXPECT_EQ(marks, (QStringList{s("key"), s("checkmark")}));

    // Install: the install sheet's opener gets the key.
    clearRecordedInstallRequests();
    for (QAction *act : field->keyMenu()->actions())
        if (act->objectName() == s("install")) {
            act->trigger();
            // Stops at the first install entry, which belongs to the first key. Going on would ask
            // for the second one too.
            break;
        }
    ASSERT_EQ(recordedInstallRequests().size(), 1);
    EXPECT_EQ(recordedInstallRequests()[0].key.path, a.path);

    // Choose Key File…: non-native, window-modal, in ~/.ssh.
    QDir().mkpath(QDir::home().filePath(s(".ssh")));
    for (QAction *act : field->keyMenu()->actions())
        if (act->objectName() == s("chooseFile"))
            act->trigger();
    QFileDialog *chooser = field->fileDialog();
    ASSERT_TRUE(chooser);
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    // Canonical paths, so a home folder reached through a link still compares as equal.
    EXPECT_EQ(QDir(chooser->directory()).canonicalPath(), QDir(QDir::home().filePath(s(".ssh"))).canonicalPath());
    chooser->reject();

    // A public key is refused with the alert; the value stays.
    const QString pub = a.path + s(".pub");
    // The file gets the key's public line, so it is its content that makes it a public key and not
    // just its name.
    writeFile(pub, a.publicLine.toUtf8() + "\n");
    field->acceptFile(pub);
    QMessageBox *alert = field->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->text(), s("Not a private key"));
    EXPECT_TRUE(alert->informativeText().contains(s("“") + QFileInfo(pub).fileName() + s("” is a public key")));
    // This is the name Qt itself gives the label, and there is no public accessor for it. The
    // assertion below fails if Qt ever renames it.
    auto *info = alert->findChild<QLabel *>(s("qt_msgbox_informativelabel"));
    ASSERT_TRUE(info);
    // The text contains a file name, which could look like markup, so the label must not interpret
    // it.
    EXPECT_EQ(info->textFormat(), Qt::PlainText);
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons()[0]->text(), s("OK"));
    // Still the second key, chosen from the menu earlier.
    EXPECT_EQ(card.owner.map.value(s("PublicKeyFile")), b.path);
    alert->buttons()[0]->click();
    // The alert goes away after its button's click has been handled, so the events run before the
    // field is asked for it.
    QApplication::processEvents();
    EXPECT_FALSE(field->alert());
    // The private key is taken.
    field->acceptFile(a.path);
    EXPECT_EQ(card.owner.map.value(s("PublicKeyFile")), a.path);
    EXPECT_EQ(field->nameLabel()->fullText(), QFileInfo(a.path).fileName());
}

TEST(FileField, OtherFilesTakeAnyFile) {
    Card card("x11");
    auto *field = card.field<FileField>("X11AuthFile");
    ASSERT_TRUE(field);
    // The menu of saved keys belongs to the private key row. Other files have a plain button for
    // choosing.
    EXPECT_FALSE(field->keysButton());
    ASSERT_TRUE(field->chooseButton());
    EXPECT_EQ(field->chooseButton()->text(), s("Choose…"));
    EXPECT_EQ(field->nameLabel()->fullText(), s("None"));
    // The name has an ampersand and tags to test the display, and the content is a public key,
    // which the private key row would refuse.
    const QString pub = freshFolder(s("logs")) + s("/R&D <i>x<b>.pub");
    writeFile(pub, "ssh-ed25519 AAAA me\n");
    field->acceptFile(pub);
    EXPECT_FALSE(field->alert());
    EXPECT_EQ(card.owner.map.value(s("X11AuthFile")), pub);
    EXPECT_EQ(field->nameLabel()->fullText(), s("R&D <i>x<b>.pub"));
    EXPECT_EQ(field->nameLabel()->textFormat(), Qt::PlainText);
    // The tooltip shows the path as it is, not as markup.
    QTextDocument tip;
    tip.setHtml(field->nameLabel()->toolTip());
    EXPECT_EQ(tip.toPlainText(), pub);
    field->removeButton()->click();
    // Nothing is inherited here, so the entry is removed completely. In the private key test an
    // empty value had to be stored instead.
    EXPECT_FALSE(card.owner.map.contains(s("X11AuthFile")));
}

TEST(FileField, Pictures) {
    // Gives the private key row a library to ask, although it holds no keys.
    Keys keys;
    for (bool dark : {false, true}) {
        ForcedAppearance appearance(dark);
        // Longer than the row has space for, so the picture shows how the name is shortened.
        Card card("auth", {{s("PublicKeyFile"), s("/home/someone/.ssh/a-rather-long-key-file-name-for-eliding_ed25519")}});
        picture(*card.window, "file-field-key", dark);
        Card logs("x11");
        picture(*logs.window, "file-field-none", dark);
    }
}

TEST(FileField, AGeneratedKeyBecomesTheValueOnceTheSheetCloses) {
    Keys keys;
    Card card("auth");
    auto *field = card.field<FileField>("PublicKeyFile");
    ASSERT_TRUE(field);
    field->fillKeyMenu();
    for (QAction *a : field->keyMenu()->actions())
        if (a->objectName() == s("generate")) {
            EXPECT_EQ(a->toolTip(), s("Generate a key pair into the SSH Keys store and use it here"));
            a->trigger();
        }
    KeyGeneratorSheet *sheet = field->generator();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->generateButton()->click();
    // The key is made in the background while the events run, for up to five minutes. The wait
    // ends on success and on failure alike, so the phase is checked afterwards.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->model().phase() != KeyGeneratorModel::Phase::generating; },
                                300000));
    ASSERT_EQ(sheet->model().phase(), KeyGeneratorModel::Phase::done) << sheet->model().errorMessage().toStdString();
    ASSERT_TRUE(sheet->panel());
    // Read while the sheet is still open, because the panel goes with it.
    const QString path = sheet->panel()->key().path;
    ASSERT_TRUE(QFile::exists(path));
    // Saved in the library, but not the setting while the sheet is open.
    QApplication::processEvents();
    EXPECT_FALSE(card.owner.map.contains(s("PublicKeyFile")));
    sheet->doneButton()->click();
    // The setting is written some time after the click, once the sheet has closed, so the test
    // waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card.owner.map.contains(s("PublicKeyFile")); }, 10000));
    EXPECT_EQ(card.owner.map.value(s("PublicKeyFile")), path);

    // Closed without a new key: nothing changes.
    const int writes = card.owner.writes;
    field->generateKey();
    ASSERT_TRUE(field->generator());
    // Leaves the sheet without generating, so there is no key to hand over.
    field->generator()->reject();
    QApplication::processEvents();
    // Two turns, so a write that came late would still be seen by the count below.
    QApplication::processEvents();
    EXPECT_EQ(card.owner.writes, writes);
}
