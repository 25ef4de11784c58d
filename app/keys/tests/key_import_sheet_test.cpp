// The import sheet against the built vendrel-keygen and gnome-keyring:
// ssh-keygen's keys (new format and PEM, plain and passphrased) and the
// helper's v2/v3 files stored with ssh-keygen's public line, wrong and
// empty passphrases, files that cannot be read, Cancel while converting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/keys/key_import_sheet.h"
#include "app/keys/model/key_inspection.h"
#include "app/keys/tests/sheets_test_support.h"
#include "core/secrets/keychain_store.h"

namespace vendrel {
namespace {

using namespace vendrel::test;
using Phase = KeyImportModel::Phase;

// Runs key files through KeyImportSheet and checks what ends up in the library folder and in the
// keyring. importFile() carries a whole import and returns the saved key or the failure text,
// while the tests for failures and Cancel drive the sheet step by step because they need its
// phases. Source files and the library use separate folders, so an empty library really means that
// nothing was stored. Tests that compare keyring accounts call waitForKeyringCalls() before each
// listing, so that calls still under way do not blur the comparison.
void type(QLineEdit *field, const Secret &secret) {
    QString text = secret.toString();
    field->setText(text);
    wipe(text);
}

// One import's outcome: key is set if onSaved ran, error if the sheet ended in the failed phase.
// If the wait runs out both stay empty, and importFile() has already recorded a test failure.
struct Imported {
    std::optional<ManagedKey> key;
    QString error;
};

// Runs the sheet on `path` with `passphrase` and `format` to its end.
Imported importFile(KeyLibrary &keys, const QString &path, const Secret &passphrase, KeyStoreFormat format) {
    Imported out;
    int calls = 0;
    // The callback writes to out and calls by reference. Both are declared before the sheet and so
    // outlive it.
    KeyImportSheet sheet(&keys, [&](const ManagedKey &k) {
        out.key = k;
        ++calls;
    }, nullptr);
    sheet.open();
    sheet.chooseFile(path);
    type(sheet.passphraseField(), passphrase);
    sheet.model().setFormat(format);
    // Checked first because Return does nothing on a disabled default button, and the cause would
    // then be harder to see.
    EXPECT_TRUE(sheet.importButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Return);
    // Success closes the sheet, while failure leaves it open in another phase, so either sign ends
    // the wait. If Return started nothing, the wait ends at once and the visibility check below
    // fails.
    EXPECT_TRUE(waitFor([&] { return !sheet.isVisible() || sheet.model().phase() != Phase::working; }));
    if (sheet.model().phase() == Phase::failed)
        out.error = sheet.failureText()->text();
    else
        EXPECT_FALSE(sheet.isVisible());
    // onSaved runs exactly once for a stored key and not at all otherwise; a second call would
    // leave out.key looking right and show up only here.
    EXPECT_EQ(calls, out.key ? 1 : 0);
    return out;
}

TEST(KeyImportSheet, SshKeygenKeysKeepTheirPublicLineAndComment) {
    ASSERT_TRUE(haveSshKeygen());
    const QString dir = freshFolder(QStringLiteral("import-sources"));
    KeyLibrary keys(freshFolder(QStringLiteral("import-keys")), nullptr);
    const Secret pass = testSecret("key-sheets");
    // The format column is the one to store in, not that of the source; pem decides how the source
    // is written. Ed25519 has a fixed size, hence 0 bits.
    const struct {
        const char *type;
        int bits;
        bool pem, passphrased;
        KeyStoreFormat format;
    } cases[] = {
        {"ed25519", 0, false, false, KeyStoreFormat::openSSH}, {"ed25519", 0, false, true, KeyStoreFormat::zvk},
        {"ecdsa", 384, false, true, KeyStoreFormat::openSSH},  {"ecdsa", 256, true, false, KeyStoreFormat::zvk},
        {"ecdsa", 521, true, true, KeyStoreFormat::openSSH},   {"rsa", 2048, false, false, KeyStoreFormat::zvk},
        {"rsa", 2048, true, true, KeyStoreFormat::openSSH},    {"rsa", 3072, true, false, KeyStoreFormat::openSSH},
    };
    int n = 0;
    for (const auto &c : cases) {
        // The counter keeps names apart when a type occurs twice, and it returns in the key's
        // comment: the third row gives id_ecdsa_3 with the comment "src 3".
        const QString path = dir + QStringLiteral("/id_%1_%2").arg(QLatin1String(c.type)).arg(++n);
        SCOPED_TRACE(path.toStdString());
        const Secret used = c.passphrased ? pass : Secret();
        ASSERT_TRUE(sshKeygen(path, QLatin1String(c.type), c.bits, QStringLiteral("src %1").arg(n), used));
        if (c.pem) {
            QString pw = used.toString();
            // ssh-keygen -p rewrites the file in place. Old and new passphrase are the same, so
            // only the container changes to PEM, which has no room for the key's comment.
            ASSERT_EQ(runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-p"), QStringLiteral("-m"), QStringLiteral("PEM"),
                                                             QStringLiteral("-P"), pw, QStringLiteral("-N"), pw,
                                                             QStringLiteral("-f"), path})
                          .code,
                      0);
            wipe(pw);
        }
        // Taken from the source after any PEM rewrite. An empty line means that ssh-keygen could
        // not read the file, and must stop the test before it is used as the reference.
        const QString oracle = sshPublicLine(path, used);
        ASSERT_FALSE(oracle.isEmpty());
        const Imported got = importFile(keys, path, used, c.format);
        ASSERT_TRUE(got.key) << got.error.toStdString();
        const ManagedKey &key = *got.key;
        EXPECT_EQ(keyPart(key.publicLine), keyPart(oracle));
        // An encrypted OpenSSH file keeps its comment in the encrypted part.
        if (!c.passphrased || c.format == KeyStoreFormat::zvk) {
            // A PEM source brings no comment, so the import supplies a fixed one: the fourth row
            // expects "imported-openssh-key", the first "src 1". The second row is encrypted too,
            // but a ZVK file still shows its comment without the passphrase.
            EXPECT_EQ(key.comment, c.pem ? QStringLiteral("imported-openssh-key") : QStringLiteral("src %1").arg(n));
        } else {
            // Left for here are the encrypted OpenSSH results, where the comment can be seen only
            // by unlocking the stored file. The third row must end in " src 3", the fifth in "
            // imported-openssh-key".
            EXPECT_TRUE(sshPublicLine(key.path, used)
                            .endsWith(c.pem ? QStringLiteral(" imported-openssh-key") : QStringLiteral(" src %1").arg(n)));
        }
        // Compared with the source file, not the stored copy, so it shows that conversion kept the
        // same key.
        EXPECT_EQ(key.fingerprint, sshFingerprint(path));
        EXPECT_EQ(key.format, c.format);
        EXPECT_EQ(key.encrypted, c.passphrased);
        // The stored name must carry the tail of the source name, for example "_ecdsa_3" from
        // id_ecdsa_3.
        EXPECT_TRUE(key.path.contains(QStringLiteral("_%1_%2").arg(QLatin1String(c.type)).arg(n)))
            << "hint from the file name";
        if (c.format == KeyStoreFormat::openSSH) {
            EXPECT_EQ(keyPart(sshPublicLine(key.path, used)), keyPart(oracle));
        }
        // The passphrase is filed under the stored key's path, not the source's. For a key without
        // one the lookup must come back empty.
        EXPECT_EQ(keyringPassphrase(key.path), c.passphrased ? bytes(pass) : QByteArray());
    }
}

TEST(KeyImportSheet, HelperNativeFilesOfBothVersions) {
    const QString dir = freshFolder(QStringLiteral("import-native"));
    KeyLibrary keys(freshFolder(QStringLiteral("import-native-keys")), nullptr);
    const Secret pass = testSecret("key-sheets");
    for (const std::uint8_t version : {std::uint8_t(2), std::uint8_t(3)}) {
        SCOPED_TRACE(int(version));
        // The result stays in memory and only its native file is written out, so its public line
        // and fingerprint serve as the reference for what the import stores.
        KeygenResult made = generateKey(KeygenService::Variant::ecdsa256, QStringLiteral("native"), pass, version);
        const QString path = dir + QStringLiteral("/work%1.zvk").arg(version);
        writeFile(path, bytes(made.zvk));
        // Version 2 is converted to OpenSSH, while version 3 stays in the native format, so the
        // loop covers both a change of format and a store in the same one.
        const Imported got = importFile(keys, path, pass, version == 2 ? KeyStoreFormat::openSSH : KeyStoreFormat::zvk);
        ASSERT_TRUE(got.key) << got.error.toStdString();
        EXPECT_EQ(keyPart(got.key->publicLine), keyPart(made.publicLine));
        EXPECT_TRUE(made.fingerprint.endsWith(QLatin1Char(' ') + got.key->fingerprint)) << made.fingerprint.toStdString();
        EXPECT_TRUE(QFileInfo(got.key->path).fileName().contains(QStringLiteral("_work%1").arg(version)));
        // With the passphrase the OpenSSH file yields the full public line, so the comment
        // "native" is compared as well. The native result is recognised by its version 3 header.
        if (version == 2)
            EXPECT_EQ(sshPublicLine(got.key->path, pass), made.publicLine);
        else
            EXPECT_TRUE(readAll(got.key->path).startsWith("Zarvo-User-Key-File-3: "));
    }
}

TEST(KeyImportSheet, PassphraseOnAnUnencryptedFileEncryptsIt) {
    const QString dir = freshFolder(QStringLiteral("import-encrypt"));
    KeyLibrary keys(freshFolder(QStringLiteral("import-encrypt-keys")), nullptr);
    const Secret pass = testSecret("key-sheets");
    const QString path = dir + QStringLiteral("/plain");
    ASSERT_TRUE(sshKeygen(path, QStringLiteral("ed25519"), 0, QStringLiteral("plain"), Secret()));
    const Imported got = importFile(keys, path, pass, KeyStoreFormat::openSSH);
    ASSERT_TRUE(got.key) << got.error.toStdString();
    EXPECT_TRUE(got.key->encrypted);
    // An empty line is how a failed read shows: without the passphrase the stored file must not
    // open. The next check opens it with the passphrase and finds the source's key.
    EXPECT_TRUE(sshPublicLine(got.key->path, Secret()).isEmpty());
    EXPECT_EQ(keyPart(sshPublicLine(got.key->path, pass)), keyPart(sshPublicLine(path, Secret())));
    EXPECT_EQ(keyringPassphrase(got.key->path), bytes(pass));
}

TEST(KeyImportSheet, WrongOrEmptyPassphraseFailsWithTheHelpersText) {
    const QString dir = freshFolder(QStringLiteral("import-wrong"));
    KeyLibrary keys(freshFolder(QStringLiteral("import-wrong-keys")), nullptr);
    const QString path = dir + QStringLiteral("/id_protected");
    ASSERT_TRUE(sshKeygen(path, QStringLiteral("ed25519"), 0, QStringLiteral("p"), testSecret("key-sheets")));
    waitForKeyringCalls();
    // The list is taken after pending keyring calls have ended; otherwise an entry from an earlier
    // test could arrive later and look like one made by a failed import.
    const QStringList before = KeychainStore::allAccounts();
    for (const Secret &attempt : {testSecret("key-sheets-wrong"), Secret()}) {
        SCOPED_TRACE(attempt.isEmpty() ? "empty" : "wrong");
        // A failed import must not report a key, so the callback itself fails the test if it is
        // ever called.
        KeyImportSheet sheet(&keys, [](const ManagedKey &) { ADD_FAILURE() << "onSaved"; }, nullptr);
        sheet.open();
        sheet.chooseFile(path);
        type(sheet.passphraseField(), attempt);
        sheet.importButton()->click();
        ASSERT_TRUE(waitFor([&] { return sheet.model().phase() != Phase::working; }));
        ASSERT_EQ(sheet.model().phase(), Phase::failed);
        EXPECT_FALSE(sheet.failureText()->text().isEmpty());
        // The exact text is fixed for a wrong passphrase only; for an empty one it is enough that
        // some text is shown.
        if (!attempt.isEmpty()) {
            EXPECT_EQ(sheet.failureText()->text(), QStringLiteral("Wrong passphrase"));
            for (bool dark : {false, true}) {
                AppearanceScope look(dark);
                EXPECT_TRUE(savePicture(sheet, QStringLiteral("import-failed"), dark));
            }
        }
        // Try Again keeps the file: Import can run again.
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_EQ(sheet.model().phase(), Phase::pick);
        EXPECT_TRUE(sheet.importButton()->isEnabled());
    }
    keys.reload();
    EXPECT_TRUE(keys.keys().isEmpty());
    waitForKeyringCalls();
    EXPECT_EQ(KeychainStore::allAccounts(), before);
}

TEST(KeyImportSheet, FilesThatCannotBeReadFailAtOnce) {
    const QString dir = freshFolder(QStringLiteral("import-unreadable"));
    KeyLibrary keys(freshFolder(QStringLiteral("import-unreadable-keys")), nullptr);
    const QString fifo = dir + QStringLiteral("/fifo");
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here. A plain
    // open and read would hang the sheet.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString big = dir + QStringLiteral("/big");
    // The secrets scan reads every file of the test folders: the 1 GiB file
    // goes when the test ends, however it ends.
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeBig{big};
    {
        // The inner scope closes the file before the sheet gets to it.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Sets the length without writing data, so the file reports 1 GiB while taking hardly any
        // disk space.
        ASSERT_TRUE(f.resize(qint64(1) << 30)); // sparse
    }
    // Each path fails in its own way: one would block, /dev/zero never ends, one is a folder, one
    // is far too large for a key and one does not exist.
    QStringList paths{fifo, QStringLiteral("/dev/zero"), dir, big, dir + QStringLiteral("/missing"),
                      // A regular file whose read fails, even for root.
                      QStringLiteral("/proc/self/mem")};
    // Root can read a file whatever its mode bits say, so this case would not fail there and is
    // added for other users only.
    if (::geteuid() != 0) {
        const QString closed = dir + QStringLiteral("/closed");
        writeFile(closed, "x");
        ::chmod(QFile::encodeName(closed).constData(), 0);
        paths << closed;
    }
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        KeyImportSheet sheet(&keys, {}, nullptr);
        sheet.open();
        QElapsedTimer clock;
        clock.start();
        sheet.chooseFile(path);
        EXPECT_LT(clock.elapsed(), 10000);
        // Asserted without a wait: the file is read inside chooseFile(), before Import is ever
        // pressed.
        ASSERT_EQ(sheet.model().phase(), Phase::failed);
        EXPECT_EQ(sheet.failureText()->text(), QStringLiteral("Couldn't read the selected file"));
        QTest::keyClick(&sheet, Qt::Key_Return); // Try Again
        EXPECT_EQ(sheet.model().phase(), Phase::pick);
        // Unlike after a wrong passphrase, Try Again leaves no usable file here, so Import stays
        // disabled until another one is chosen.
        EXPECT_FALSE(sheet.importButton()->isEnabled());
        QTest::keyClick(&sheet, Qt::Key_Return); // Import stays off
        EXPECT_EQ(sheet.model().phase(), Phase::pick);
    }
}

TEST(KeyImportSheet, CancelWhileConvertingStoresNothing) {
    const QString dir = freshFolder(QStringLiteral("import-cancel"));
    KeyLibrary keys(freshFolder(QStringLiteral("import-cancel-keys")), nullptr);
    const Secret pass = testSecret("key-sheets");
    const QString path = dir + QStringLiteral("/id_rsa");
    ASSERT_TRUE(sshKeygen(path, QStringLiteral("rsa"), 4096, QStringLiteral("c"), pass));
    waitForKeyringCalls();
    const QStringList before = KeychainStore::allAccounts();
    KeyImportSheet sheet(&keys, [](const ManagedKey &) { ADD_FAILURE() << "onSaved"; }, nullptr);
    sheet.open();
    EXPECT_EQ(sheet.fileNameLabel()->fullText(), QStringLiteral("None"));
    sheet.chooseFile(path);
    // The label holds the bare file name, without the folder.
    EXPECT_EQ(sheet.fileNameLabel()->fullText(), QStringLiteral("id_rsa"));
    type(sheet.passphraseField(), pass);
    for (bool dark : {false, true}) {
        AppearanceScope look(dark);
        EXPECT_TRUE(savePicture(sheet, QStringLiteral("import-form"), dark));
    }
    sheet.importButton()->click();
    ASSERT_EQ(sheet.model().phase(), Phase::working);
    for (bool dark : {false, true}) {
        AppearanceScope look(dark);
        EXPECT_TRUE(savePicture(sheet, QStringLiteral("import-working"), dark));
    }
    // Working begins with the click, but the process may start later. Escape has to wait for a
    // real pid, or there would be no helper to end.
    ASSERT_TRUE(waitFor([&] { return sheet.model().job() && sheet.model().job()->helperPid() > 0; }, 30000));
    // Kept in a local because the job may be gone after Escape.
    const pid_t pid = sheet.model().job()->helperPid();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    // Here Escape closes the sheet at once, whereas the generator sheet goes back to its form.
    EXPECT_FALSE(sheet.isVisible());
    // The sheet object still exists at this point, so it is the cancel that ends the helper, not
    // the destructor.
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; }, 30000));
    keys.reload();
    EXPECT_TRUE(keys.keys().isEmpty());
    waitForKeyringCalls();
    EXPECT_EQ(KeychainStore::allAccounts(), before);
    EXPECT_TRUE(sheet.passphraseField()->text().isEmpty());
}

} // namespace
} // namespace vendrel
