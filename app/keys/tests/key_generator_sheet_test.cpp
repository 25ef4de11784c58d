// The generator sheet against the built vendrel-keygen and gnome-keyring:
// the form's start values and rules, RSA progress, every kind checked by
// ssh-keygen, the keyring, Cancel/Escape ending the helper, a failed job,
// onSaved's moment; pictures of each phase.
#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>

#include "app/keys/key_generator_sheet.h"
#include "app/keys/key_success_panel.h"
#include "app/keys/model/key_inspection.h"
#include "app/keys/tests/sheets_test_support.h"

namespace vendrel {
namespace {

using namespace vendrel::test;
using Phase = KeyGeneratorModel::Phase;
using Variant = KeygenService::Variant;

// Drives KeyGeneratorSheet through its widgets and its model, then compares the outcome with
// ssh-keygen, the keyring and the files left on disk. Fixture gives a test its own KeyLibrary on a
// fresh folder, so keys of one test do not show up in another. A test fills the form, starts the
// job, waits with generated() and then reads the saved key or the widgets. That wait ends on
// success, failure and cancel alike, so its callers assert the phase before they use the result.
struct Fixture {
    explicit Fixture(const char *name) : keys(freshFolder(QLatin1String(name)), nullptr) {}
    KeyLibrary keys;
};

// setText() emits textChanged but not textEdited, so a form that listened only to the latter would
// miss this input. The local plain-text QString is wiped once the field has taken it.
void type(QLineEdit *field, const Secret &secret) {
    QString text = secret.toString();
    field->setText(text);
    wipe(text);
}

// True as soon as the phase is anything but generating, so it also returns at once if the job
// never started. False means the wait ran out.
bool generated(KeyGeneratorSheet &sheet) {
    return waitFor([&] { return sheet.model().phase() != Phase::generating; });
}

TEST(KeyGeneratorSheet, StartValuesAndFormRules) {
    Fixture f("gen-form");
    KeyGeneratorSheet sheet(&f.keys, std::nullopt, {}, nullptr);
    // open() returns without waiting for the sheet to close, which lets the test go on driving it.
    // It must come before the isVisible() checks, because a child of a hidden window reports false
    // whatever its own state.
    sheet.open();
    EXPECT_EQ(sheet.width(), 450);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.typePick()->currentText(), QStringLiteral("Ed25519"));
    EXPECT_EQ(sheet.typePick()->maximumWidth(), 170);
    EXPECT_EQ(sheet.formatPick()->currentText(), QStringLiteral("OpenSSH"));
    EXPECT_EQ(sheet.formatPick()->maximumWidth(), 240);
    // The start comment is user@host, for example ann@box. The name comes from the password
    // database entry of the real user id, not from an environment variable such as USER.
    const QString expected = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name) + QLatin1Char('@') +
                             QSysInfo::machineHostName();
    EXPECT_EQ(sheet.commentField()->text(), expected);
    EXPECT_EQ(sheet.passphraseField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet.confirmField()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(sheet.keyringBox()->isChecked());
    EXPECT_EQ(sheet.keyringBox()->text(), QStringLiteral("Save passphrase in keyring"));
    EXPECT_EQ(sheet.keyringBox()->toolTip(), QStringLiteral("Unlocked with your login password when the key is used"));

    // Empty passphrase: valid, the keyring box disabled but still on.
    EXPECT_FALSE(sheet.keyringBox()->isEnabled());
    EXPECT_TRUE(sheet.generateButton()->isEnabled());
    EXPECT_TRUE(sheet.generateButton()->isDefault());
    EXPECT_FALSE(sheet.mismatchLabel()->isVisible());

    const Secret pass = testSecret("key-sheets");
    // Only the first field is filled here, so the mismatch must show while the confirmation is
    // still empty, not just when two typed values differ.
    type(sheet.passphraseField(), pass);
    EXPECT_TRUE(sheet.keyringBox()->isEnabled());
    EXPECT_TRUE(sheet.mismatchLabel()->isVisible());
    EXPECT_EQ(sheet.mismatchLabel()->text(), QStringLiteral("Passphrases don't match"));
    // Checks the red channel alone; the exact shade is left open.
    EXPECT_EQ(sheet.mismatchLabel()->palette().color(QPalette::WindowText).red(), 0xFF);
    EXPECT_FALSE(sheet.generateButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Return); // disabled: nothing starts
    EXPECT_EQ(sheet.model().phase(), Phase::params);
    type(sheet.confirmField(), pass);
    EXPECT_FALSE(sheet.mismatchLabel()->isVisible());
    EXPECT_TRUE(sheet.generateButton()->isEnabled());
    // Unchecked while the box is enabled, then disabled by emptying the passphrase. A form that
    // reset the box to its checked start value on disabling would fail here.
    sheet.keyringBox()->setChecked(false);
    sheet.passphraseField()->clear();
    EXPECT_FALSE(sheet.keyringBox()->isEnabled());
    EXPECT_FALSE(sheet.keyringBox()->isChecked()); // kept as it was set
    for (bool dark : {false, true}) {
        AppearanceScope look(dark);
        // Built inside the AppearanceScope, so the widgets are created under the look being
        // pictured. With only the passphrase typed, the picture shows the mismatch state.
        KeyGeneratorSheet fresh(&f.keys, std::nullopt, {}, nullptr);
        type(fresh.passphraseField(), pass);
        fresh.show();
        EXPECT_TRUE(savePicture(fresh, QStringLiteral("generator-form"), dark));
    }
}

TEST(KeyGeneratorSheet, Rsa3072WithPassphraseProgressKeyringAndOracle) {
    Fixture f("gen-rsa");
    const Secret pass = testSecret("key-sheets");
    int savedCalls = 0;
    std::optional<ManagedKey> savedKey;
    // Both flags start at the opposite of what is expected later, so a callback that never ran
    // cannot pass the checks by accident.
    bool fileThereAtSave = false, panelAtSave = true;
    // The callback needs the sheet, but is handed over while the sheet is still being constructed.
    // The pointer is filled in right afterwards and must be set before a job can finish.
    KeyGeneratorSheet *sheetPtr = nullptr;
    KeyGeneratorSheet sheet(&f.keys, std::nullopt, [&](const ManagedKey &k) {
        ++savedCalls;
        savedKey = k;
        fileThereAtSave = QFile::exists(k.path);
        panelAtSave = sheetPtr->panel() != nullptr;
    }, nullptr);
    sheetPtr = &sheet;
    sheet.open();
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the
    // signal is sent by hand. Index 6 depends on the order of the list; the assert below stops the
    // test if that order changes.
    sheet.typePick()->setCurrentIndex(6);
    emit sheet.typePick()->activated(6);
    ASSERT_EQ(sheet.model().variant(), Variant::rsa3072);
    sheet.commentField()->setText(QStringLiteral("rsa test"));
    type(sheet.passphraseField(), pass);
    type(sheet.confirmField(), pass);
    QTest::keyClick(&sheet, Qt::Key_Return);
    ASSERT_EQ(sheet.model().phase(), Phase::generating);
    EXPECT_EQ(sheet.headline()->text(), QStringLiteral("Generating RSA 3072…"));
    EXPECT_EQ(sheet.progressBar()->maximum(), 0); // indeterminate
    EXPECT_FALSE(sheet.progressLabel()->isVisible());
    // Also ends when the job is over, so a key found before any progress report does not use up
    // the whole wait. That case is then reported as a failure in the else branch.
    ASSERT_TRUE(waitFor([&] { return sheet.model().progress().has_value() || sheet.model().phase() != Phase::generating; }));
    if (sheet.model().phase() == Phase::generating) {
        // Read once and compared with the widgets without another wait in between, so model and
        // widgets describe the same report. With p = 37 the bar stands at 37 of 100 and the label
        // starts with "37%".
        const int p = *sheet.model().progress();
        EXPECT_EQ(sheet.progressBar()->maximum(), 100);
        EXPECT_EQ(sheet.progressBar()->value(), p);
        EXPECT_EQ(sheet.progressLabel()->text(), QString::number(p) + QStringLiteral("% — RSA prime hunting is the slow part"));
        EXPECT_TRUE(sheet.progressLabel()->isVisible());
        for (bool dark : {false, true}) {
            AppearanceScope look(dark);
            EXPECT_TRUE(savePicture(sheet, QStringLiteral("generator-progress"), dark));
        }
    } else {
        ADD_FAILURE() << "no progress report before the end";
    }
    ASSERT_TRUE(generated(sheet));
    ASSERT_EQ(sheet.model().phase(), Phase::done) << sheet.model().errorMessage().toStdString();
    // These checks fix the order at the end of a job: the file is on disk first, then onSaved runs
    // exactly once, and only then does the success panel exist.
    EXPECT_EQ(savedCalls, 1);
    EXPECT_TRUE(fileThereAtSave);
    EXPECT_FALSE(panelAtSave);
    ASSERT_NE(sheet.panel(), nullptr);
    ASSERT_TRUE(savedKey);
    EXPECT_EQ(sheet.panel()->key(), *savedKey);
    EXPECT_TRUE(savedKey->encrypted);
    EXPECT_TRUE(sheet.doneButton()->isVisible());
    EXPECT_TRUE(sheet.doneButton()->isDefault());

    EXPECT_EQ(keyringPassphrase(savedKey->path), bytes(pass));
    // The comment of an encrypted OpenSSH file is in its encrypted part.
    EXPECT_EQ(keyPart(sshPublicLine(savedKey->path, pass)), savedKey->publicLine);
    EXPECT_TRUE(sshPublicLine(savedKey->path, pass).endsWith(QStringLiteral(" rsa test")));
    EXPECT_EQ(sshFingerprint(savedKey->path), savedKey->fingerprint);
    EXPECT_EQ(modeOf(savedKey->path), QStringLiteral("600"));
    for (bool dark : {false, true}) {
        AppearanceScope look(dark);
        KeyReadySheet ready(*savedKey, {QStringLiteral("web")}, nullptr);
        ready.show();
        EXPECT_TRUE(savePicture(ready, QStringLiteral("key-ready"), dark));
        EXPECT_TRUE(savePicture(sheet, QStringLiteral("generator-done"), dark));
    }
    // Return reaches Done as the default button. Closing must also empty the passphrase field,
    // although the sheet object itself lives on.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(sheet.passphraseField()->text().isEmpty());
}

TEST(KeyGeneratorSheet, EveryKindAgainstSshKeygen) {
    Fixture f("gen-kinds");
    const Secret pass = testSecret("key-sheets");
    // RSA 3072 and 4096 have no row: the test above generates the first, and the cancel test below
    // starts the second without finishing it.
    const struct {
        Variant variant;
        KeyStoreFormat format;
        bool passphrase;
    } cases[] = {
        {Variant::ed25519, KeyStoreFormat::openSSH, false}, {Variant::ed448, KeyStoreFormat::openSSH, true},
        {Variant::ecdsa256, KeyStoreFormat::openSSH, true}, {Variant::ecdsa384, KeyStoreFormat::openSSH, false},
        {Variant::ecdsa521, KeyStoreFormat::openSSH, true}, {Variant::rsa2048, KeyStoreFormat::openSSH, false},
        {Variant::ed25519, KeyStoreFormat::zvk, true},      {Variant::ecdsa256, KeyStoreFormat::zvk, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(KeygenService::rawValue(c.variant).toStdString() + " " + rawValue(c.format).toStdString());
        KeyGeneratorSheet sheet(&f.keys, std::nullopt, {}, nullptr);
        sheet.open();
        // Set on the model, not through the pickers, so this loop says nothing about the combo
        // boxes themselves.
        sheet.model().setVariant(c.variant);
        sheet.model().setFormat(c.format);
        if (c.passphrase) {
            type(sheet.passphraseField(), pass);
            type(sheet.confirmField(), pass);
        }
        sheet.generateButton()->click();
        ASSERT_TRUE(generated(sheet));
        ASSERT_EQ(sheet.model().phase(), Phase::done) << sheet.model().errorMessage().toStdString();
        const ManagedKey key = *sheet.model().savedKey();
        EXPECT_EQ(key.encrypted, c.passphrase);
        EXPECT_EQ(key.format, c.format);
        const Secret used = c.passphrase ? pass : Secret();
        if (!c.passphrase) {
            EXPECT_TRUE(keyringPassphrase(key.path).isEmpty()); // the box was on
        }
        if (c.format == KeyStoreFormat::zvk) {
            // The same job's version 3 native file.
            EXPECT_TRUE(readAll(key.path).startsWith("Zarvo-User-Key-File-3: "));
            EXPECT_TRUE(key.path.endsWith(QStringLiteral(".zvk")));
            continue;
        }
        if (c.variant == Variant::ed448) {
            // OpenSSH 9.2 has no Ed448: back through the helper instead.
            const QByteArray file = readAll(key.path);
            // The caller owns the job that convert() returns. Reading the file back with the same
            // passphrase shows that the stored key can be unlocked and is still the same key.
            std::unique_ptr<KeygenJob> job(KeygenService::convert(file, used, 3));
            ASSERT_TRUE(waitFinished(job.get()));
            ASSERT_EQ(job->outcome(), KeygenJob::Outcome::succeeded) << job->errorMessage().toStdString();
            EXPECT_EQ(keyPart(job->result().publicLine), keyPart(key.publicLine));
            // The helper's fingerprint carries something in front of the part kept in the key. The
            // leading space makes the match start at a word boundary.
            EXPECT_TRUE(job->result().fingerprint.endsWith(QLatin1Char(' ') + key.fingerprint));
            continue;
        }
        const QString oracle = sshPublicLine(key.path, used);
        // Without a passphrase the whole line must match, comment included; with one, ssh-keygen's
        // comment is cut off first because the stored line has none.
        EXPECT_EQ(c.passphrase ? keyPart(oracle) : oracle, key.publicLine);
        EXPECT_EQ(sshFingerprint(key.path), key.fingerprint);
    }
}

TEST(KeyGeneratorSheet, CancelAndEscapeEndTheHelperAndKeepTheForm) {
    Fixture f("gen-cancel");
    const Secret pass = testSecret("key-sheets");
    int savedCalls = 0;
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        KeyGeneratorSheet sheet(&f.keys, std::nullopt, [&](const ManagedKey &) { ++savedCalls; }, nullptr);
        sheet.open();
        // The cancel has to meet a running helper, so this needs a key that is slow to generate; a
        // quick one could be finished first.
        sheet.model().setVariant(Variant::rsa4096);
        sheet.commentField()->setText(QStringLiteral("kept"));
        type(sheet.passphraseField(), pass);
        type(sheet.confirmField(), pass);
        sheet.generateButton()->click();
        ASSERT_NE(sheet.model().job(), nullptr);
        // job() is checked again on every poll because it can be null once the job is over. A pid
        // above 0 means that the process has really started.
        ASSERT_TRUE(waitFor([&] { return sheet.model().job() && sheet.model().job()->helperPid() > 0; }, 30000));
        const pid_t pid = sheet.model().job()->helperPid();
        if (escape)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else
            sheet.cancelButton()->click();
        // Escape normally closes a dialog. While generating it must act like Cancel and lead back
        // to the form.
        EXPECT_TRUE(sheet.isVisible());
        ASSERT_TRUE(waitFor([&] { return sheet.model().phase() == Phase::params; }, 30000));
        // Signal 0 delivers nothing and only asks whether the process exists. A zombie still
        // counts as existing, so this waits until the helper has been reaped as well.
        EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; }, 30000)) << "helper still there";
        EXPECT_EQ(sheet.typePick()->currentText(), QStringLiteral("RSA 4096"));
        EXPECT_EQ(sheet.commentField()->text(), QStringLiteral("kept"));
        // EXPECT_EQ prints both values when it fails; comparing lengths keeps the passphrase out
        // of that output.
        EXPECT_EQ(sheet.passphraseField()->text().size(), qsizetype(pass.size()));
        EXPECT_TRUE(sheet.generateButton()->isVisible());
    }
    f.keys.reload();
    EXPECT_TRUE(f.keys.keys().isEmpty());
    EXPECT_EQ(savedCalls, 0);
    // QDir::Hidden includes dot files, so a partly written temporary file left by the cancelled
    // job would be noticed too.
    EXPECT_TRUE(QDir(f.keys.folder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST(KeyGeneratorSheet, FailedJobShowsItsTextAndTryAgainKeepsEveryValue) {
    Fixture f("gen-failed");
    const Secret pass = testSecret("key-sheets");
    int savedCalls = 0;
    KeyGeneratorSheet sheet(&f.keys, std::nullopt, [&](const ManagedKey &) { ++savedCalls; }, nullptr);
    // Has to be in place before Generate is clicked, since the job is started with it.
    sheet.model().setHelperConfiguration(standInHelper("fail"));
    sheet.open();
    // The type, comment, keyring choice and format set here all differ from the form's start
    // values, so a form rebuilt from defaults after the failure would be caught.
    sheet.model().setVariant(Variant::ecdsa384);
    sheet.commentField()->setText(QStringLiteral("again"));
    type(sheet.passphraseField(), pass);
    type(sheet.confirmField(), pass);
    sheet.keyringBox()->setChecked(false);
    sheet.model().setFormat(KeyStoreFormat::zvk);
    sheet.generateButton()->click();
    ASSERT_TRUE(generated(sheet));
    ASSERT_EQ(sheet.model().phase(), Phase::failed);
    EXPECT_EQ(sheet.failureText()->text(), QStringLiteral("The stand-in helper failed on purpose"));
    EXPECT_TRUE(sheet.tryAgainButton()->isDefault());
    EXPECT_EQ(savedCalls, 0);
    for (bool dark : {false, true}) {
        AppearanceScope look(dark);
        EXPECT_TRUE(savePicture(sheet, QStringLiteral("generator-failed"), dark));
    }
    QTest::keyClick(&sheet, Qt::Key_Return);
    ASSERT_EQ(sheet.model().phase(), Phase::params);
    EXPECT_EQ(sheet.typePick()->currentText(), QStringLiteral("ECDSA P-384"));
    EXPECT_EQ(sheet.commentField()->text(), QStringLiteral("again"));
    EXPECT_TRUE(sheet.model().passphrase() == pass);
    EXPECT_TRUE(sheet.model().confirmation() == pass);
    EXPECT_FALSE(sheet.keyringBox()->isChecked());
    EXPECT_EQ(sheet.formatPick()->currentText(), QStringLiteral("ZVK v3"));
    f.keys.reload();
    EXPECT_TRUE(f.keys.keys().isEmpty());
    // The failure belongs inside the sheet. topLevelWidgets() also lists hidden windows, so a
    // message box that was created but not shown would count.
    for (QWidget *w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox *>(w), nullptr);
}

} // namespace
} // namespace vendrel
