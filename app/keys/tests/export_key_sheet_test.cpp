// The export sheet against the built vendrel-keygen: the format the key is
// stored in preselected and copied byte for byte, conversions checked by
// ssh-keygen and by the key library's reader, the acknowledgement and the
// passphrase field, an empty helper output, targets that cannot be
// written, modes; RFC 4716 read back by ssh-keygen -i.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/keys/export_key_sheet.h"
#include "app/keys/model/key_inspection.h"
#include "app/keys/tests/sheets_test_support.h"

namespace vendrel {
namespace {

using namespace vendrel::test;
using Format = KeyExportModel::Format;

// Sets the text at once instead of sending key events. The temporary QString made from the secret
// is wiped before it goes out of scope.
void type(QLineEdit *field, const Secret &secret) {
    QString text = secret.toString();
    field->setText(text);
    wipe(text);
}

// A stored key made by the helper.
ManagedKey storedKey(KeyLibrary &keys, KeyStoreFormat format, const Secret &passphrase, const QString &comment) {
    KeygenResult made = generateKey(KeygenService::Variant::ed25519, comment, passphrase, 3);
    KeyLibrary::SaveResult saved = keys.saveNew(std::move(made), format, comment);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed
    // save the caller receives an empty key, with the failure already recorded.
    EXPECT_TRUE(saved.key) << saved.error.toStdString();
    return saved.key.value_or(ManagedKey{});
}

// Exports through the sheet; the error shown, empty on success.
QString exportKey(ExportKeySheet &sheet, const QString &target) {
    // Goes past the save dialog with the target given directly. The export may still be running
    // when exportTo returns, so the model is polled until it stops working; only then is its error
    // message final.
    sheet.exportTo(target);
    EXPECT_TRUE(waitFor([&] { return !sheet.model().working(); }));
    return sheet.model().errorMessage().value_or(QString());
}

// Covers the path without conversion: an encrypted key leaves in the format it is stored in, so
// neither a passphrase nor an acknowledgement is asked for.
TEST(ExportKeySheet, AsStoredIsAByteCopyInPrivateMode) {
    KeyLibrary keys(freshFolder(QStringLiteral("export-keys")), nullptr);
    const QString out = freshFolder(QStringLiteral("export-out"));
    const Secret pass = testSecret("key-sheets");
    for (const KeyStoreFormat stored : {KeyStoreFormat::openSSH, KeyStoreFormat::zvk}) {
        SCOPED_TRACE(rawValue(stored).toStdString());
        const ManagedKey key = storedKey(keys, stored, pass, QStringLiteral("work"));
        ExportKeySheet sheet(key, nullptr);
        // The sheet has to be shown before the checks below, because isVisible() is false for
        // every child of a hidden window and the expectations about hidden fields would prove
        // nothing.
        sheet.open();
        const Format same = stored == KeyStoreFormat::zvk ? Format::zvk : Format::openSSH;
        EXPECT_EQ(sheet.model().format(), same);
        EXPECT_TRUE(sheet.formatButton(same)->isChecked());
        EXPECT_FALSE(sheet.warning()->isVisible()); // encrypted
        EXPECT_FALSE(sheet.passphraseField()->isVisible());
        EXPECT_TRUE(sheet.exportButton()->isEnabled());
        EXPECT_TRUE(sheet.exportButton()->isDefault());
        const QString target = out + QLatin1Char('/') + KeyExportModel::suggestedName(key, same);
        EXPECT_EQ(exportKey(sheet, target), QString());
        // A successful export closes the sheet by itself.
        EXPECT_FALSE(sheet.isVisible());
        // cmp exits with 0 only if the two files are identical, which a key that was decoded and
        // written again would not guarantee.
        EXPECT_EQ(runTool(QStringLiteral("cmp"), {key.path, target}).code, 0);
        EXPECT_EQ(modeOf(target), QStringLiteral("600"));
    }
}

// Converts each private format into the other and lets a second reader judge the result: the
// OpenSSH file by its public line, the zvk file by the key library's parser.
TEST(ExportKeySheet, ConversionsReadBackByTheirOracles) {
    KeyLibrary keys(freshFolder(QStringLiteral("export-convert-keys")), nullptr);
    const QString out = freshFolder(QStringLiteral("export-convert-out"));
    const Secret pass = testSecret("key-sheets");
    for (const KeyStoreFormat stored : {KeyStoreFormat::zvk, KeyStoreFormat::openSSH}) {
        SCOPED_TRACE(rawValue(stored).toStdString());
        const ManagedKey key = storedKey(keys, stored, pass, QStringLiteral("conv"));
        ExportKeySheet sheet(key, nullptr);
        sheet.open();
        // Always the format the key is not stored in, so the click forces a real conversion, and
        // with it the passphrase field.
        const Format other = stored == KeyStoreFormat::zvk ? Format::openSSH : Format::zvk;
        sheet.formatButton(other)->click();
        ASSERT_EQ(sheet.model().format(), other);
        EXPECT_TRUE(sheet.passphraseField()->isVisible());
        EXPECT_EQ(sheet.passphraseField()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(sheet.passphraseField()->placeholderText(), QStringLiteral("Key passphrase"));
        const QString target = out + QStringLiteral("/converted-") + rawValue(stored);
        // No passphrase: the helper's text, the sheet stays, nothing there.
        EXPECT_FALSE(exportKey(sheet, target).isEmpty());
        EXPECT_TRUE(sheet.errorLabel()->isVisible());
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_FALSE(QFile::exists(target));
        // One picture of the error state in each appearance is enough, so the second stored format
        // is left out.
        if (stored == KeyStoreFormat::zvk)
            for (bool dark : {false, true}) {
                AppearanceScope look(dark);
                EXPECT_TRUE(savePicture(sheet, QStringLiteral("export-error"), dark));
            }
        // The same sheet is used again after its failure: an error must leave it ready for another
        // try with the passphrase filled in.
        type(sheet.passphraseField(), pass);
        EXPECT_EQ(exportKey(sheet, target), QString());
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(modeOf(target), QStringLiteral("600"));
        if (other == Format::openSSH) {
            EXPECT_EQ(keyPart(sshPublicLine(target, pass)), keyPart(key.publicLine));
        } else {
            const std::optional<QString> text = readKeyFileText(target);
            ASSERT_TRUE(text);
            const std::optional<ManagedKey> back = parseKeyText(target, *text);
            ASSERT_TRUE(back);
            EXPECT_EQ(back->format, KeyStoreFormat::zvk);
            EXPECT_EQ(back->fingerprint, key.fingerprint);
            // The converted key must not come out in the clear just because it had to be decrypted
            // on the way.
            EXPECT_TRUE(back->encrypted);
        }
    }
}

// Cancels in the middle of a conversion and checks what could be left behind: the helper process,
// a partial file and the passphrase.
TEST(ExportKeySheet, CancelWhileConvertingWritesNothing) {
    KeyLibrary keys(freshFolder(QStringLiteral("export-cancel-keys")), nullptr);
    const QString out = freshFolder(QStringLiteral("export-cancel-out"));
    const Secret pass = testSecret("key-sheets");
    const ManagedKey key = storedKey(keys, KeyStoreFormat::zvk, pass, QStringLiteral("cancel"));
    ExportKeySheet sheet(key, nullptr);
    sheet.open();
    sheet.formatButton(Format::openSSH)->click();
    type(sheet.passphraseField(), pass);
    sheet.exportTo(out + QStringLiteral("/cancelled"));
    // Must hold straight after exportTo, before the event loop has had a chance to finish the job;
    // the button checks below describe this working state.
    ASSERT_TRUE(sheet.model().working());
    EXPECT_EQ(sheet.exportButton()->text(), QStringLiteral("Exporting…"));
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    ASSERT_NE(sheet.model().job(), nullptr);
    // The process id is taken while the job exists, since after the cancel the model need not have
    // a job to ask.
    const pid_t pid = sheet.model().job()->helperPid();
    ASSERT_GT(pid, 0);
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    // Signal 0 sends nothing and only asks whether the process exists. The call fails once the
    // helper has ended and been reaped, so a process left as a zombie would keep this waiting.
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; }, 30000));
    // Hidden files are listed too, so a temporary with a leading dot would be noticed.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(sheet.passphraseField()->text().isEmpty());
}

// A helper run that yields no text for the wanted format must be reported, not written out as an
// empty key file.
TEST(ExportKeySheet, EmptyHelperOutputIsAnError) {
    KeyLibrary keys(freshFolder(QStringLiteral("export-empty-keys")), nullptr);
    const QString out = freshFolder(QStringLiteral("export-empty-out"));
    const ManagedKey key = storedKey(keys, KeyStoreFormat::zvk, Secret(), QStringLiteral("e"));
    const QString parts = freshFolder(QStringLiteral("export-empty-parts"));
    // The helper configured below gets the key's own zvk text, public line and fingerprint. That
    // leaves the OpenSSH text as the one part missing, so the error can have no other cause.
    writeFile(parts + QStringLiteral("/zvk"), readAll(key.path));
    writeFile(parts + QStringLiteral("/public"), key.publicLine.toUtf8());
    writeFile(parts + QStringLiteral("/fingerprint"), key.fingerprint.toUtf8());
    ExportKeySheet sheet(key, nullptr);
    sheet.model().setHelperConfiguration(standInHelper("no-openssh", parts));
    sheet.open();
    sheet.formatButton(Format::openSSH)->click();
    // The key has no passphrase, so the export is held back until the warning is acknowledged.
    sheet.acknowledgement()->click();
    EXPECT_EQ(exportKey(sheet, out + QStringLiteral("/e")), QStringLiteral("The helper produced no export in that format"));
    EXPECT_EQ(sheet.errorLabel()->text(), QStringLiteral("The helper produced no export in that format"));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/e")));
    EXPECT_TRUE(sheet.exportButton()->isEnabled()); // can be tried again
}

// Follows the acknowledgement through changes of format: it is needed for each private format of
// an unencrypted key, is not needed for the public one, and does not survive a change.
TEST(ExportKeySheet, UnencryptedKeyWarningAndAcknowledgement) {
    KeyLibrary keys(freshFolder(QStringLiteral("export-plain-keys")), nullptr);
    const QString out = freshFolder(QStringLiteral("export-plain-out"));
    const ManagedKey key = storedKey(keys, KeyStoreFormat::openSSH, Secret(), QStringLiteral("plain"));
    ExportKeySheet sheet(key, nullptr);
    sheet.open();
    EXPECT_TRUE(sheet.formatButton(Format::openSSH)->text() == QStringLiteral("OpenSSH (private, as stored)"));
    // The second pass depends on the first: the box is ticked for OpenSSH, and choosing zvk must
    // clear it and disable the button again before the next tick enables it.
    for (const Format f : {Format::openSSH, Format::zvk}) {
        sheet.formatButton(f)->click();
        EXPECT_TRUE(sheet.warning()->isVisible());
        EXPECT_FALSE(sheet.passphraseField()->isVisible()); // nothing to decrypt
        EXPECT_FALSE(sheet.exportButton()->isEnabled());
        sheet.acknowledgement()->click();
        EXPECT_TRUE(sheet.exportButton()->isEnabled());
    }
    for (bool dark : {false, true}) {
        AppearanceScope look(dark);
        EXPECT_TRUE(savePicture(sheet, QStringLiteral("export-warning"), dark));
    }
    // RFC 4716 holds just the public key, so there is nothing to warn about and the export is
    // possible without a tick.
    sheet.formatButton(Format::rfc4716)->click();
    EXPECT_FALSE(sheet.warning()->isVisible());
    EXPECT_FALSE(sheet.acknowledgement()->isChecked());
    EXPECT_TRUE(sheet.exportButton()->isEnabled());
    sheet.formatButton(Format::openSSH)->click();
    EXPECT_FALSE(sheet.acknowledgement()->isChecked()); // cleared by the change
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Return); // disabled: nothing opens
    EXPECT_EQ(sheet.saveDialog(), nullptr);
    sheet.acknowledgement()->click();
    // Export… opens a save dialog with the suggested name; its Cancel
    // leaves the sheet as it was.
    QTest::keyClick(&sheet, Qt::Key_Return);
    ASSERT_NE(sheet.saveDialog(), nullptr);
    EXPECT_EQ(sheet.saveDialog()->selectedFiles().value(0).section(QLatin1Char('/'), -1),
              KeyExportModel::suggestedName(key, Format::openSSH));
    sheet.saveDialog()->reject();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(sheet.model().errorMessage());
    // The export still works on the same sheet after the save dialog was cancelled, and the tick
    // set before it still counts.
    EXPECT_EQ(exportKey(sheet, out + QStringLiteral("/plain")), QString());
    // The whole public line is compared here, comment included, not just its key part.
    EXPECT_EQ(sshPublicLine(out + QStringLiteral("/plain"), Secret()), key.publicLine);
}

TEST(ExportKeySheet, TargetsThatCannotBeWrittenAreLeftAlone) {
    KeyLibrary keys(freshFolder(QStringLiteral("export-ro-keys")), nullptr);
    const QString out = freshFolder(QStringLiteral("export-ro-out"));
    const ManagedKey key = storedKey(keys, KeyStoreFormat::openSSH, testSecret("key-sheets"), QStringLiteral("ro"));
    const QString existing = out + QStringLiteral("/existing");
    writeFile(existing, "old contents\n");
    const QString folder = out + QStringLiteral("/folder");
    QDir().mkpath(folder);
    // The immutable flag is used because permission bits do not stop a process running as root,
    // while this flag does. Setting it can fail, depending on rights and file system, and then the
    // test is skipped.
    Immutable lockedFile(existing), lockedFolder(folder);
    if (!lockedFile.ok() || !lockedFolder.ok())
        GTEST_SKIP() << "chattr +i is not available here";
    // Two different refusals: the first target exists and must not be replaced, the second is a
    // new name in a folder that accepts no new entries.
    for (const QString &target : {existing, folder + QStringLiteral("/new")}) {
        SCOPED_TRACE(target.toStdString());
        ExportKeySheet sheet(key, nullptr);
        sheet.open();
        const QString error = exportKey(sheet, target);
        // The message has to begin with the path, so the user sees which target was refused.
        EXPECT_TRUE(error.startsWith(target)) << error.toStdString();
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_TRUE(sheet.exportButton()->isEnabled());
    }
    EXPECT_EQ(readAll(existing), QByteArray("old contents\n"));
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // The one file counted is `existing`; the subfolder is no file. A second entry would be a
    // temporary left beside the target.
    EXPECT_EQ(QDir(out).entryList(QDir::Hidden | QDir::Files).size(), 1); // no temporary file left
}

TEST(ExportKeySheet, Rfc4716ReadBackBySshKeygen) {
    KeyLibrary keys(freshFolder(QStringLiteral("export-rfc-keys")), nullptr);
    const QString out = freshFolder(QStringLiteral("export-rfc-out"));
    // Each comment strains the header in its own way: none at all, quotes and a backslash, 300
    // characters that need at least five lines of 72, text whose characters take several bytes,
    // and a tab. The 60 letters U+00FC make 120 bytes in UTF-8, so a limit counted in characters
    // would be exceeded.
    const QString comments[] = {
        QString(),
        QStringLiteral("say \"hi\" \\ there"),
        QString(300, QLatin1Char('c')),
        QStringLiteral("Jürgen Straße ключ 鍵 ") + QString(60, QChar(0x00FC)),
        QStringLiteral("tab\there"),
    };
    int n = 0;
    for (const QString &comment : comments) {
        SCOPED_TRACE(comment.toStdString());
        // The key is generated with "x" where the row has no comment; the copy given to the sheet
        // gets its empty comment afterwards.
        KeygenResult made = generateKey(KeygenService::Variant::ecdsa384, comment.isEmpty() ? QStringLiteral("x") : comment,
                                        Secret(), 3);
        KeyLibrary::SaveResult saved = keys.saveNew(std::move(made), KeyStoreFormat::openSSH, QStringLiteral("rfc"));
        ASSERT_TRUE(saved.key);
        ManagedKey key = *saved.key;
        key.comment = comment; // the empty case: no Comment line at all
        ExportKeySheet sheet(key, nullptr);
        sheet.open();
        sheet.formatButton(Format::rfc4716)->click();
        EXPECT_FALSE(sheet.warning()->isVisible());
        // n is raised only when the target name is built, so 1 means the second comment here, the
        // one with quotes. The files are named key1.pub to key5.pub.
        if (n == 1)
            for (bool dark : {false, true}) {
                AppearanceScope look(dark);
                EXPECT_TRUE(savePicture(sheet, QStringLiteral("export-public"), dark));
            }
        const QString target = out + QStringLiteral("/key%1.pub").arg(++n);
        EXPECT_EQ(exportKey(sheet, target), QString());
        // A public key may be read by others, unlike the 600 demanded for the private formats.
        EXPECT_EQ(modeOf(target), QStringLiteral("644"));
        const QByteArray text = readAll(target);
        EXPECT_EQ(text.contains("Comment:"), !comment.isEmpty());
        // QByteArray sizes are bytes, so the limit is checked on the encoded text and not on
        // characters.
        for (const QByteArray &line : text.split('\n'))
            EXPECT_LE(line.size(), 72) << line.constData();
        const ToolRun back = runTool(QStringLiteral("ssh-keygen"),
                                     {QStringLiteral("-i"), QStringLiteral("-m"), QStringLiteral("RFC4716"),
                                      QStringLiteral("-f"), target});
        // Stops at the first file ssh-keygen refuses and prints it, since there would be no key to
        // compare.
        ASSERT_EQ(back.code, 0) << back.err.constData() << text.constData();
        // The comparison is limited to the key part, so it does not depend on a comment in what
        // ssh-keygen prints; the trim takes off its final line break.
        EXPECT_EQ(keyPart(QString::fromUtf8(back.out).trimmed()), keyPart(key.publicLine));
    }
}

} // namespace
} // namespace vendrel
