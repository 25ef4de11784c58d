// No Secret Service on the session bus: a generated and an imported key
// with a passphrase are stored all the same, and no message shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/keys/key_generator_sheet.h"
#include "app/keys/key_import_sheet.h"
#include "app/keys/tests/sheets_test_support.h"

namespace vendrel {
namespace {

using namespace vendrel::test;

void type(QLineEdit *field, const Secret &secret) {
    QString text = secret.toString();
    field->setText(text);
    wipe(text);
}

// topLevelWidgets() also lists hidden windows, so a box that was closed but not yet deleted fails
// the check too.
void expectNoMessageBox() {
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox *>(w), nullptr);
}

TEST(KeySheetsWithoutKeyring, KeysAreStoredWithoutAMessage) {
    KeyLibrary keys(freshFolder(QStringLiteral("no-keyring-keys")), nullptr);
    const Secret pass = testSecret("key-sheets");
    int saved = 0;
    KeyGeneratorSheet sheet(&keys, std::nullopt, [&](const ManagedKey &) { ++saved; }, nullptr);
    sheet.open();
    type(sheet.passphraseField(), pass);
    type(sheet.confirmField(), pass);
    sheet.generateButton()->click();
    // Leaving the generating phase may also mean failure, so the phase is checked separately with
    // its message.
    ASSERT_TRUE(waitFor([&] { return sheet.model().phase() != KeyGeneratorModel::Phase::generating; }));
    ASSERT_EQ(sheet.model().phase(), KeyGeneratorModel::Phase::done) << sheet.model().errorMessage().toStdString();
    // Keyring calls may finish after the key is saved. The phase, the error text and the message
    // boxes are looked at once they have ended, so that a late failure would show.
    waitForKeyringCalls();
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(sheet.model().phase(), KeyGeneratorModel::Phase::done);
    EXPECT_TRUE(sheet.model().errorMessage().isEmpty());
    expectNoMessageBox();
    const ManagedKey generated = *sheet.model().savedKey();
    // An encrypted OpenSSH file keeps its comment inside the encrypted part.
    EXPECT_EQ(keyPart(sshPublicLine(generated.path, pass)), generated.publicLine);

    // The source lies outside the library's folder, so it does not add to the count of keys at the
    // end.
    const QString dir = freshFolder(QStringLiteral("no-keyring-src"));
    ASSERT_TRUE(sshKeygen(dir + QStringLiteral("/id_ecdsa"), QStringLiteral("ecdsa"), 256, QStringLiteral("i"), pass));
    std::optional<ManagedKey> imported;
    KeyImportSheet import(&keys, [&](const ManagedKey &k) { imported = k; }, nullptr);
    import.open();
    import.chooseFile(dir + QStringLiteral("/id_ecdsa"));
    type(import.passphraseField(), pass);
    import.importButton()->click();
    // The sheet closes itself on success and stays open on failure, so either sign ends the wait;
    // imported then tells which it was.
    ASSERT_TRUE(waitFor([&] { return !import.isVisible() || import.model().phase() != KeyImportModel::Phase::working; }));
    waitForKeyringCalls();
    ASSERT_TRUE(imported);
    EXPECT_FALSE(import.isVisible());
    expectNoMessageBox();
    keys.reload();
    // Reads the folder again, so the two keys, one generated and one imported, must really be on
    // disk.
    EXPECT_EQ(keys.keys().size(), 2);
}

} // namespace
} // namespace vendrel
