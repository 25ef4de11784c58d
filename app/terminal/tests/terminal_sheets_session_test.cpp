// End to end: the built vendrel-session against OpenSSH's sshd and an
// asyncssh server on loopback (sheet_peers.py), driven by a controller whose
// published requests open the real sheets, answered by key presses and
// clicks; saved secrets from gnome-keyring in a private D-Bus session
// behind the secret gate over real PAM (pam_wrapper). Each sheet leaves a
// picture in test-state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "app/auth/owner_auth_dialog.h"
#include "app/auth/pam_authenticator.h"
#include "app/terminal/dialog_text_view.h"
#include "app/terminal/host_key_sheet.h"
#include "app/terminal/model/secret_gate.h"
#include "app/terminal/model/tests/controller_support.h"
#include "app/terminal/prompt_sheet.h"
#include "app/terminal/security_dialog_sheet.h"
#include "core/secrets/keychain_store.h"
#include "tests/support/qt/test_tools.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::testing;
using Settings = QMap<QString, QString>;

namespace {

// What the helper reports in its first line. A port missing from the JSON stays 0, which is how a
// test sees that a peer is absent (kbd without asyncssh). A non-empty skip holds the reason for
// skipping all SheetSession tests.
struct Peers {
    int pw = 0, ki = 0, weak = 0, kbd = 0;
    QString user, rootKey, encryptedKey, skip;
};

// Runs the Python helper for the whole test program. The protocol is line based: the helper first
// prints one JSON object with ports, user and keys, then answers each "log <name>" line on its
// stdin with one line holding a JSON string. Closing its stdin asks it to finish.
class PeersEnvironment : public ::testing::Environment {
public:
    // Null until SetUp has run, so peers() may be used from fixtures and test bodies but not from
    // static initialisers.
    static PeersEnvironment *instance;
    Peers peers;

    void SetUp() override {
        instance = this;
        // The helper's error messages go straight to the test output, while its stdout stays
        // reserved for the JSON lines that readLine parses.
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -u turns off Python's output buffering; through a pipe the first line could otherwise
        // sit in the buffer while SetUp waits for it.
        proc_.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-u"), QStringLiteral(VN_SOURCE_DIR "/app/terminal/tests/sheet_peers.py")});
        // GoogleTest runs no tests after a fatal failure in a global environment's SetUp, so no
        // test body ever sees unfilled peers.
        ASSERT_TRUE(proc_.waitForStarted(30000));
        const QJsonObject o = QJsonDocument::fromJson(readLine()).object();
        // A timeout, a cut-off line and invalid JSON all parse to an empty object, so this one
        // check covers them.
        ASSERT_FALSE(o.isEmpty()) << "the peers did not start";
        peers.pw = o.value(QStringLiteral("pw_port")).toInt();
        peers.ki = o.value(QStringLiteral("ki_port")).toInt();
        peers.weak = o.value(QStringLiteral("weak_port")).toInt();
        peers.kbd = o.value(QStringLiteral("kbd_port")).toInt();
        peers.user = o.value(QStringLiteral("user")).toString();
        peers.rootKey = o.value(QStringLiteral("root_key")).toString();
        peers.encryptedKey = o.value(QStringLiteral("encrypted_key")).toString();
        peers.skip = o.value(QStringLiteral("skip")).toString();
    }
    void TearDown() override {
        // End of input is the helper's signal to stop its servers. It gets a minute to do so
        // before it is killed.
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(60000))
            proc_.kill();
    }
    // One sshd's log so far ("pw", "ki", "weak").
    QString sshdLog(const char *name) {
        // One request, one reply: the answer must be read before the next request is written, or
        // replies would be matched to the wrong log.
        proc_.write(QByteArray("log ") + name + "\n");
        // The reply is a bare JSON string, and the brackets turn it into an array so that it
        // parses as a document: "abc" becomes ["abc"] and element 0 is the text. A reply that
        // doesn't parse gives an empty string.
        return QJsonDocument::fromJson("[" + readLine() + "]").array().at(0).toString();
    }

private:
    // Blocks without an event loop until a complete line has arrived, for at most 90 seconds.
    // After that it returns whatever is buffered, which may be empty.
    QByteArray readLine() {
        QDeadlineTimer deadline(90000);
        // waitForReadyRead can return after part of a line, so the loop tests for a whole line and
        // gives each wait only the time left.
        while (!proc_.canReadLine() && !deadline.hasExpired())
            proc_.waitForReadyRead(int(deadline.remainingTime()));
        return proc_.readLine();
    }
    QProcess proc_;
};
PeersEnvironment *PeersEnvironment::instance = nullptr;
// The variable exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it.
const auto *registered = ::testing::AddGlobalTestEnvironment(new PeersEnvironment);

const Peers &peers() { return PeersEnvironment::instance->peers; }

// What the terminal screen does for each published request: the sheet over
// the pane's window, answered back to the controller.
struct Presenter {
    // The three handlers work alike: return if the signal announces that a request was cleared,
    // copy the request, open its sheet, and answer with that copy. The window is the context
    // object, so the connections end with it.
    Presenter(TerminalController &c, QWidget *window) {
        QObject::connect(&c, &TerminalController::promptChanged, window, [&c, window, this] {
            // promptChanged also fires when the prompt goes away, and reading an empty optional
            // would be undefined. A sheet still on screen is left alone, so prompts counts sheets
            // and not signals.
            if (!c.prompt() || (prompt && prompt->isVisible()))
                return;
            // Copied so that the answer names the question the user saw, even if the controller's
            // prompt has changed by then.
            const PromptRequest r = *c.prompt();
            // Whether saving is offered is settled here, once, when the sheet is built; the tests
            // see it as saveToggle() being null or not.
            prompt = new PromptSheet(
                r, c.notice(), c.canSavePrompt(r),
                [&c, r](std::optional<std::vector<Secret>> a, bool save) { c.answerPrompt(r, std::move(a), save); },
                window);
            prompt->setAttribute(Qt::WA_DeleteOnClose);
            // open() returns at once, unlike exec(), so the test body can go on and send keys to
            // the sheet.
            prompt->open();
            ++prompts;
        });
        QObject::connect(&c, &TerminalController::hostKeyChanged, window, [&c, window, this] {
            if (!c.hostKey())
                return;
            const HostKeyRequest r = *c.hostKey();
            // Kept apart from the sheet so that a test can examine the request's text after the
            // sheet has opened.
            hostKeyRequest = r;
            hostKey = new HostKeySheet(r, [&c, r](HostKeyDecision d) { c.answerHostKey(r, d); }, window);
            hostKey->setAttribute(Qt::WA_DeleteOnClose);
            hostKey->open();
            ++hostKeys;
        });
        QObject::connect(&c, &TerminalController::dialogChanged, window, [&c, window, this] {
            if (!c.dialog())
                return;
            const DialogRequest r = *c.dialog();
            security = new SecurityDialogSheet(r.text, [&c, r](bool ok) { c.answerDialog(r, ok); }, window);
            security->setAttribute(Qt::WA_DeleteOnClose);
            security->open();
            ++dialogs;
        });
    }
    // The sheets delete themselves on close, which sets these pointers to null. Test the pointer
    // before asking for visibility.
    QPointer<PromptSheet> prompt;
    QPointer<HostKeySheet> hostKey;
    QPointer<SecurityDialogSheet> security;
    std::optional<HostKeyRequest> hostKeyRequest;
    // Sheets opened since the connection was made, never reset. Tests use them to prove that no
    // sheet appeared, or to tell a second sheet from the first.
    int prompts = 0, hostKeys = 0, dialogs = 0;
};

// One pane on the real helper, its window and its sheets.
struct Connection {
    // start() comes last, when the presenter is already listening; a request published before that
    // would open no sheet and the test would wait in vain.
    explicit Connection(Settings s) : pane(std::move(s)), presenter(*pane.c, &window) {
        window.resize(800, 600);
        window.show();
        pane.c->start();
    }
    bool waitPrompt() {
        return waitUntil([&] { return presenter.prompt && presenter.prompt->isVisible(); }, 30000);
    }
    bool waitHostKey() {
        return waitUntil([&] { return presenter.hostKey && presenter.hostKey->isVisible(); }, 30000);
    }
    bool granted() {
        // Success is read from the event log, so a refused login shows up as false after the 30
        // second timeout.
        return waitUntil([&] { return pane.c->eventLog().contains(QStringLiteral("Access granted")); }, 30000);
    }
    // ASSERT leaves only this helper, not the test that called it. After a failure here the test
    // body continues, so tests check the next state themselves.
    void connectOnce() {
        ASSERT_TRUE(waitHostKey());
        QTest::mouseClick(presenter.hostKey->connectOnceButton(), Qt::LeftButton);
    }
    // Types into the prompt sheet's first field and presses Return.
    void type(const QString &text) {
        ASSERT_TRUE(waitPrompt());
        QLineEdit *field = presenter.prompt->fields().front();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    void cancelPrompt() {
        ASSERT_TRUE(waitPrompt());
        // Escape in the field dismisses the sheet, which reaches the controller as a cancelled
        // login.
        QTest::keyClick(presenter.prompt->fields().front(), Qt::Key_Escape);
    }

    // Members are built in this order whatever the constructor's list says: the presenter needs
    // the pane's controller and the window's address, so it must stay last.
    QWidget window;
    Pane pane;
    Presenter presenter;
};

// The least a login needs. Without a LogHost entry the host key is looked up under the loopback
// address, so tests that store a key set their own LogHost.
Settings sshTo(int port, const QString &user) {
    return {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("PortNumber"), QString::number(port)},
            {QStringLiteral("UserName"), user}};
}

QString password() { return test::testSecret("sshd-user").toString(); }

// Puts a real PAM authenticator behind the process-wide gate for each test and records the owner
// dialogs it opens. Their number tells a test how many owner checks took place.
class SheetSession : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, but GoogleTest still calls TearDown.
        if (!peers().skip.isEmpty())
            GTEST_SKIP() << peers().skip.toStdString();
        // The gate is shared by the whole process, so an unlock from an earlier test would let a
        // saved secret through without the owner check that this test counts.
        SecretGate::shared().reset();
        SecretGate::shared().setAuthenticator(&pam);
        QObject::connect(&pam, &PamAuthenticator::dialogOpened,
                         [this](OwnerAuthDialog *d) { pamDialogs.append(d); });
    }
    // The gate outlives the fixture, so it must let go of pam before that member is destroyed.
    void TearDown() override { SecretGate::shared().setAuthenticator(nullptr); }

    // Answers the owner dialog once its password field is there.
    void answerPam(bool right) {
        ASSERT_TRUE(waitUntil([&] { return !pamDialogs.isEmpty() && pamDialogs.last(); }));
        OwnerAuthDialog *d = pamDialogs.last();
        // A refusal is played by dismissing the dialog with Escape, not by typing a wrong
        // password.
        if (!right) {
            QTest::keyClick(d, Qt::Key_Escape);
            return;
        }
        QLineEdit *field = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The dialog may be deleted during the wait. The QPointer is checked first because d
            // is a raw pointer and would then dangle.
            if (!pamDialogs.last())
                return false;
            // The input field appears only when PAM asks for it, so the search is repeated.
            // Read-only line edits can't take an answer and are passed over.
            for (QLineEdit *f : d->findChildren<QLineEdit *>())
                if (!f->isReadOnly())
                    field = f;
            return field != nullptr;
        }));
        QTest::keyClicks(field, test::testSecret("pam-user").toString());
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Must be built from the same user, host and port as sshTo(port, peers().user); with any
    // difference the lookup finds nothing and the prompt sheet opens instead.
    static QString account(int port) {
        return KeychainStore::passwordAccount(QStringLiteral("ssh"), peers().user,
                                              QStringLiteral("127.0.0.1"), QString::number(port));
    }
    static void store(const QString &account, const char *secretName) {
        // save() gives back something that tests true on failure, hence ASSERT_FALSE for success.
        ASSERT_FALSE(KeychainStore::save(account, test::testSecret(secretName)));
    }

    PamAuthenticator pam;
    QList<QPointer<OwnerAuthDialog>> pamDialogs;
};

} // namespace

TEST_F(SheetSession, UnknownHostKeyAcceptStoresItConnectOnceDoesNot) {
    Settings s = sshTo(peers().pw, peers().user);
    // A name used by this test alone, so keys stored by other tests can't answer for it.
    s.insert(QStringLiteral("LogHost"), QStringLiteral("unknown.sheets.test:1"));
    {
        Connection c(s);
        ASSERT_TRUE(c.waitHostKey());
        test::saveWidgetPicture(*c.presenter.hostKey, QStringLiteral("host-key-unknown"));
        QTest::keyClick(c.presenter.hostKey, Qt::Key_Return); // no default button
        EXPECT_TRUE(c.presenter.hostKey->isVisible());
        QTest::mouseClick(c.presenter.hostKey->connectOnceButton(), Qt::LeftButton);
        // Waits for the password sheet first, which proves that the connection went on past the
        // host key.
        c.cancelPrompt();
    }
    {
        Connection c(s);
        ASSERT_TRUE(c.waitHostKey()); // asked again
        QTest::mouseClick(c.presenter.hostKey->acceptButton(), Qt::LeftButton);
        c.cancelPrompt();
    }
    {
        Connection c(s);
        ASSERT_TRUE(c.waitPrompt()); // stored: straight to the password
        EXPECT_EQ(c.presenter.hostKeys, 0);
        c.cancelPrompt();
        // Cancelling takes effect later, so the countdown is checked only once the session has
        // ended; before that it would be empty anyway.
        ASSERT_TRUE(waitUntil([&] { return c.pane.c->ended().has_value(); }));
        EXPECT_FALSE(c.pane.c->reconnectCountdown());
    }
}

TEST_F(SheetSession, ChangedHostKeyWarnsAndCancelAborts) {
    const QString alias = QStringLiteral("changed.sheets.test:1");
    Settings first = sshTo(peers().pw, peers().user);
    first.insert(QStringLiteral("LogHost"), alias);
    {
        Connection c(first);
        ASSERT_TRUE(c.waitHostKey());
        QTest::mouseClick(c.presenter.hostKey->acceptButton(), Qt::LeftButton);
        c.cancelPrompt();
    }
    // Another server (another key) under the same stored name.
    Settings second = sshTo(peers().ki, peers().user);
    // The key accepted above came from the pw server. Under the same name the ki server presents
    // another key, and that is what triggers the warning.
    second.insert(QStringLiteral("LogHost"), alias);
    Connection c(second);
    ASSERT_TRUE(c.waitHostKey());
    bool heading = false;
    for (const DialogTextItem &i : c.presenter.hostKeyRequest->text)
        heading = heading || i.kind == DialogTextItem::Kind::scaryHeading;
    EXPECT_TRUE(heading);
    EXPECT_NE(c.presenter.hostKey->textView()->findChild<QLabel *>(QStringLiteral("warningSymbol")), nullptr);
    test::saveWidgetPicture(*c.presenter.hostKey, QStringLiteral("host-key-changed"));
    QTest::mouseClick(c.presenter.hostKey->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return c.pane.c->ended().has_value(); }));
    // Cancelling at the host key stops the connection before any password is asked for.
    EXPECT_EQ(c.presenter.prompts, 0);
    EXPECT_FALSE(c.pane.c->reconnectCountdown());
}

TEST_F(SheetSession, LoginsAnsweredInThePromptSheet) {
    // One row per login method, all run through the same steps. secret names the test secret to
    // type, so the key row needs the key's passphrase and not the account's password.
    struct Case {
        const char *name;
        Settings settings;
        const char *secret;
        bool echoOff;
    } cases[] = {
        {"password", sshTo(peers().pw, peers().user), "sshd-user", true},
        {"keyboard-interactive", sshTo(peers().ki, peers().user), "sshd-user", true},
        {"key-passphrase",
         [] {
             Settings s = sshTo(peers().pw, QStringLiteral("root"));
             s.insert(QStringLiteral("PublicKeyFile"), peers().encryptedKey);
             return s;
         }(),
         "sheet-key", true},
    };
    for (const Case &k : cases) {
        // Adds the row's name to failure messages, which would otherwise look the same for all
        // three logins.
        SCOPED_TRACE(k.name);
        Connection c(k.settings);
        c.connectOnce();
        ASSERT_TRUE(c.waitPrompt());
        // Fatal, because the next line reads the first field and an empty list has none.
        ASSERT_EQ(c.presenter.prompt->fields().size(), 1);
        EXPECT_EQ(c.presenter.prompt->fields().front()->echoMode(), QLineEdit::Password);
        test::saveWidgetPicture(*c.presenter.prompt, QStringLiteral("prompt-%1").arg(QLatin1String(k.name)));
        c.type(test::testSecret(k.secret).toString());
        EXPECT_TRUE(c.granted());
        EXPECT_EQ(c.presenter.prompts, 1);
        EXPECT_TRUE(pamDialogs.isEmpty()); // nothing saved: no owner check
    }
}

TEST_F(SheetSession, WeakCipherWarningThenLogin) {
    // Logs in with an unencrypted key, so the cipher warning and the host key are the only sheets
    // to answer.
    Settings s = sshTo(peers().weak, QStringLiteral("root"));
    s.insert(QStringLiteral("PublicKeyFile"), peers().rootKey);
    Connection c(s);
    ASSERT_TRUE(waitUntil([&] { return c.presenter.security && c.presenter.security->isVisible(); }, 30000));
    test::saveWidgetPicture(*c.presenter.security, QStringLiteral("weak-cipher"));
    QTest::keyClick(c.presenter.security, Qt::Key_Return); // confirms nothing
    EXPECT_TRUE(c.presenter.security->isVisible());
    QTest::mouseClick(c.presenter.security->continueButton(), Qt::LeftButton);
    // The host key sheet comes after the warning has been confirmed; calling this first would time
    // out.
    c.connectOnce();
    EXPECT_TRUE(c.granted());
}

TEST_F(SheetSession, SavedPasswordFillsThePromptAfterOneOwnerCheck) {
    // Clears what an earlier test may have stored under this account. The result is ignored since
    // there may be nothing to delete.
    KeychainStore::deleteItem(account(peers().pw));
    store(account(peers().pw), "sshd-user");
    Connection c(sshTo(peers().pw, peers().user));
    c.connectOnce();
    // The lookup starts when the server asks for the password, so the owner dialog appears only
    // after the host key has been answered.
    answerPam(true);
    EXPECT_TRUE(c.granted());
    EXPECT_EQ(c.presenter.prompts, 0);
    EXPECT_EQ(pamDialogs.size(), 1);
    EXPECT_TRUE(SecretGate::shared().isUnlocked());
}

TEST_F(SheetSession, WrongSavedPasswordShowsTheSheetWhichSavesTheRightOne) {
    KeychainStore::deleteItem(account(peers().pw));
    store(account(peers().pw), "sshd-user-wrong");
    Connection c(sshTo(peers().pw, peers().user));
    c.connectOnce();
    answerPam(true);
    // The saved one was tried once; the server's second question is the user's.
    ASSERT_TRUE(c.waitPrompt());
    // Still one: the second question goes to the user without another lookup of the saved item.
    EXPECT_EQ(pamDialogs.size(), 1);
    ASSERT_NE(c.presenter.prompt->saveToggle(), nullptr);
    c.presenter.prompt->saveToggle()->setChecked(true);
    c.type(password());
    EXPECT_TRUE(c.granted());
    // Saving may finish after the login does, so the store is polled until it holds the right
    // password in place of the wrong one.
    ASSERT_TRUE(waitUntil([&] {
        const auto r = KeychainStore::read(account(peers().pw));
        return r.secret && *r.secret == test::testSecret("sshd-user");
    }));
    EXPECT_FALSE(c.pane.c->notice());
}

TEST_F(SheetSession, RefusedGateOrNoItemShowsTheSheet) {
    {
        KeychainStore::deleteItem(account(peers().pw));
        store(account(peers().pw), "sshd-user");
        Connection c(sshTo(peers().pw, peers().user));
        c.connectOnce();
        answerPam(false);
        ASSERT_TRUE(c.waitPrompt());
        EXPECT_EQ(pamDialogs.size(), 1);
        EXPECT_FALSE(SecretGate::shared().isUnlocked());
        c.cancelPrompt();
    }
    {
        // Removes the item the first half stored, so this time the lookup has nothing to find.
        KeychainStore::deleteItem(account(peers().pw));
        Connection c(sshTo(peers().pw, peers().user));
        c.connectOnce();
        ASSERT_TRUE(c.waitPrompt());
        // The list spans both halves of the test, so 1 is the dialog refused above and this
        // connection added none.
        EXPECT_EQ(pamDialogs.size(), 1); // no item: no owner check
        c.cancelPrompt();
    }
}

TEST_F(SheetSession, ALookupPendingAtRestartNeverAnswersTheNewRun) {
    KeychainStore::deleteItem(account(peers().pw));
    store(account(peers().pw), "sshd-user");
    // sshd's log grows across tests. Its length now marks where this test's part begins, so
    // "Accepted password" lines from earlier logins aren't counted.
    const int before = int(PeersEnvironment::instance->sshdLog("pw").size());
    Connection c(sshTo(peers().pw, peers().user));
    c.connectOnce();
    ASSERT_TRUE(waitUntil([&] { return !pamDialogs.isEmpty(); }));
    // Shows that the lookup really is waiting when the restart comes; otherwise the test would
    // prove nothing.
    ASSERT_TRUE(c.pane.c->pendingKeychainPrompt());
    c.pane.c->restart();
    EXPECT_FALSE(c.pane.c->pendingKeychainPrompt());
    // The new run asks for the host key and its own lookup joins the owner
    // check still on screen.
    ASSERT_TRUE(waitUntil([&] { return c.presenter.hostKeys == 2 && c.presenter.hostKey && c.presenter.hostKey->isVisible(); }, 30000));
    // By now hostKeys is 2, so this click goes to the new run's sheet and not to the first one.
    QTest::mouseClick(c.presenter.hostKey->connectOnceButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return bool(c.pane.c->pendingKeychainPrompt()); }, 30000));
    EXPECT_EQ(pamDialogs.size(), 1);
    answerPam(true);
    EXPECT_TRUE(c.granted());
    EXPECT_EQ(c.presenter.prompts, 0);
    // Only text added since the start of the test. An answer from the old lookup reaching the new
    // run could show up here as a failed attempt.
    const QString log = PeersEnvironment::instance->sshdLog("pw").mid(before);
    EXPECT_TRUE(log.contains(QStringLiteral("Accepted password")));
    EXPECT_FALSE(log.contains(QStringLiteral("Failed password"))) << log.toStdString();
}

TEST_F(SheetSession, ServerPromptsNeverGetTheProxyOrKeySecret) {
    if (!peers().kbd)
        GTEST_SKIP() << "no asyncssh";
    Settings s = sshTo(peers().kbd, QStringLiteral("anyone"));
    s.insert(QStringLiteral("ProxyHost"), QStringLiteral("proxy.sheets.test"));
    s.insert(QStringLiteral("ProxyPort"), QStringLiteral("3128"));
    s.insert(QStringLiteral("PublicKeyFile"), peers().encryptedKey);
    // Built from the same host and port strings as the settings above, so these are the items a
    // wrong lookup would find.
    const QString proxy = KeychainStore::proxyAccount(QStringLiteral("proxy.sheets.test"), QStringLiteral("3128"));
    const QString passphrase = KeychainStore::passphraseAccount(peers().encryptedKey);
    store(proxy, "sheet-proxy");
    store(passphrase, "sheet-passphrase");
    Connection c(s);
    c.connectOnce();
    // Both of the server's questions reach the user; no saved secret is looked up.
    ASSERT_TRUE(c.waitPrompt());
    EXPECT_TRUE(c.presenter.prompt->request().fromServer);
    // The server words its question like the proxy's own. The saved proxy password must stay out
    // of it, however well the text fits.
    EXPECT_EQ(c.presenter.prompt->request().fields.front().prompt, QStringLiteral("proxy password: "));
    EXPECT_EQ(c.presenter.prompt->saveToggle(), nullptr);
    c.type(QStringLiteral("typed"));
    // The count of 2 is needed because the first sheet may still be visible for a moment after
    // Return.
    ASSERT_TRUE(waitUntil([&] {
        return c.presenter.prompts == 2 && c.presenter.prompt && c.presenter.prompt->isVisible();
    }, 30000));
    EXPECT_EQ(c.presenter.prompt->request().fields.front().prompt, QStringLiteral("passphrase: "));
    EXPECT_TRUE(pamDialogs.isEmpty());
    EXPECT_TRUE(c.pane.c->autoFilledAccounts().isEmpty());
    c.cancelPrompt();
    // Left behind, the passphrase item would be found by the login test that uses the same key
    // file and expects no owner dialog.
    KeychainStore::deleteItem(proxy);
    KeychainStore::deleteItem(passphrase);
}
