// The install and removal sheets end to end: a saved session in a real
// library → vendrel-session → sshd on loopback with StrictModes yes and the
// test user's own ~/.ssh/authorized_keys. Host keys and passwords are
// answered on the sheets ExecDialogs opens over the key sheet, offscreen;
// OpenSSH's ssh is the oracle for whether the key logs in.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/keys/install_key_sheet.h"
#include "app/keys/remove_key_sheet.h"
#include "app/keys/server_command_run.h"
#include "app/keys/tests/server_test_support.h"
#include "app/terminal/host_key_sheet.h"
#include "app/terminal/log_file_exists_sheet.h"
#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/prompt_sheet.h"
#include "app/terminal/security_dialog_sheet.h"
#include "core/settings/preferences.h"
#include "tests/support/qt/test_tools.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

// How the login sheets of a run are answered.
struct Answers {
    // When false, only the first prompt gets the wrong text; from the second prompt on the right
    // password is typed.
    bool password = true;      // the right password (else a wrong one)
    bool cancelPrompt = false; // Cancel on the (second, when wrong) prompt
    int promptsSeen = 0;
    // Ids of requests already answered. The same visible sheet is polled many times, and without
    // this list every poll would type and click again.
    QList<std::uint32_t> promptIds;
};

// Called repeatedly from the wait loops, so it never waits itself: each call accepts a visible
// host key, then deals with at most one login prompt that it has not answered before.
void answerOpenSheets(ExecDialogs *d, Answers &a) {
    if (!d)
        return;
    // Accepting a host key does not count in promptsSeen, so the counts the tests check are of
    // login prompts alone.
    if (auto *hk = qobject_cast<HostKeySheet *>(d->hostKeySheet()); hk && hk->isVisible())
        hk->acceptButton()->click();
    auto *ps = qobject_cast<PromptSheet *>(d->promptSheet());
    // By request: a new sheet may reuse a freed one's address.
    if (!ps || !ps->isVisible() || a.promptIds.contains(ps->request().id))
        return;
    // Recorded before any button is clicked, so a later call for the same request stops at the
    // check above.
    a.promptIds.append(ps->request().id);
    ++a.promptsSeen;
    // With password false and cancelPrompt true, the first prompt (promptsSeen is 1) falls through
    // and gets the wrong password, and the second (promptsSeen is 2) is cancelled. With password
    // true the very first prompt is cancelled.
    if (a.cancelPrompt && (a.password || a.promptsSeen > 1)) {
        ps->cancelButton()->click();
        return;
    }
    const bool right = a.password || a.promptsSeen > 1;
    // Only the first field is filled, so the prompt must have at least one.
    ps->fields().first()->setText(right ? testSecret("sshd-user").toString() : QStringLiteral("not-the-password"));
    ps->okButton()->click();
}

// True means that the run ended, in done or in failed, and false that ms ran out. Callers
// therefore check phase() themselves afterwards. Sheet needs execDialogs(), phase() and a Phase
// with both of these values.
template <typename Sheet>
bool runToEnd(Sheet *sheet, Answers &a, int ms = 90000) {
    // qWaitFor handles events between two calls of the lambda, which is how the run goes on while
    // it is being polled here.
    return QTest::qWaitFor(
        [&] {
            answerOpenSheets(sheet->execDialogs(), a);
            return sheet->phase() == Sheet::Phase::done || sheet->phase() == Sheet::Phase::failed;
        },
        ms);
}

// Returns the exit code of ssh running "true", so 0 means that the login worked. BatchMode turns a
// would-be password question into a failure, and IdentitiesOnly keeps other keys of an agent from
// logging in in place of keyPath. The null known-hosts file keeps one run's host key out of the
// next.
int sshWithKey(const QString &keyPath) {
    const ServerPeer &p = serverPeer();
    return runTool(QStringLiteral("ssh"),
                   {QStringLiteral("-i"), keyPath, QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
                    QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"), QStringLiteral("-o"),
                    QStringLiteral("StrictHostKeyChecking=no"), QStringLiteral("-o"),
                    QStringLiteral("UserKnownHostsFile=/dev/null"), QStringLiteral("-p"), QString::number(p.port),
                    p.user + QStringLiteral("@127.0.0.1"), QStringLiteral("true")})
        .code;
}

// Each test gets its own library, key folder and data home in a temporary folder, but the account
// on the server is shared. Its .ssh folder is therefore cleared both before and after a test.
class KeySheetsOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!serverPeer().skip.isEmpty())
            GTEST_SKIP() << serverPeer().skip.toStdString();
        ASSERT_TRUE(data.isValid());
        savedDataHome = qgetenv("XDG_DATA_HOME");
        // Set before the SessionStore below is created, so that anything resolved from
        // XDG_DATA_HOME from then on lands in the temporary folder. TearDown puts the old value
        // back.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path() + QStringLiteral("/data")));
        clearSshFolder();
        // sshd runs a command through the account's login shell, so the shell is pinned to keep
        // the results independent of the account's own setup.
        ASSERT_TRUE(setLoginShell(QStringLiteral("/bin/sh")));
        store = std::make_unique<SessionStore>();
        prefs = std::make_unique<Preferences>(data.path() + QStringLiteral("/config/Vendrel.conf"));
        library = std::make_unique<SessionLibrary>(*store, *prefs);
        keys = std::make_unique<KeyLibrary>(data.path() + QStringLiteral("/keyfiles"), nullptr);
        QDir().mkpath(keys->folder());
        sshKey = sshKeygen(keys->folder(), QStringLiteral("id_ed25519_e2e"));
        // With the .pub file gone before the reload, the library has only the private file from
        // which to get the public line and the fingerprint.
        QFile::remove(sshKey.path + QStringLiteral(".pub"));
        keys->reload();
        ASSERT_EQ(keys->keys().size(), 1);
        key = keys->keys().first();
        registry.setLibrary(library.get());
        // Keeps what save() returns, because the tests look the session up again by this id.
        session = library->save(peerSession(QStringLiteral("peer")));
        window.resize(600, 400);
        window.show();
    }
    void TearDown() override {
        clearSshFolder();
        qputenv("XDG_DATA_HOME", savedDataHome);
    }
    // Hands out plain pointers to the fixture's own objects, so a sheet must not outlive the
    // fixture.
    KeyManagerEnvironment env() { return {library.get(), &registry, keys.get()}; }
    // Tells three cases apart: nullopt when the session or the setting does not exist, an empty
    // string when the setting is there but empty, and otherwise the path. The removal test depends
    // on the difference between the first two.
    std::optional<QString> keyFileOf(const QUuid &id) const {
        const auto s = library->session(id);
        if (!s || !s->settings.contains(QStringLiteral("PublicKeyFile")))
            return std::nullopt;
        return s->settings.value(QStringLiteral("PublicKeyFile"));
    }
    InstallKeySheet *openInstall(std::optional<SavedSession> target) {
        auto *sheet = InstallKeySheet::present(key, std::move(target), env(), &window);
        // The target may be filled in only after present() has returned, so this waits for it
        // before a test presses Install. EXPECT is used because ASSERT cannot stand in a function
        // that returns a value.
        EXPECT_TRUE(QTest::qWaitFor([sheet] { return sheet->target().has_value(); }, 5000));
        return sheet;
    }

    // The order of the members matters, since they are destroyed from the last to the first:
    // window goes, with any sheet still parented to it, before registry, keys and library, and the
    // temporary folder goes last.
    QTemporaryDir data;
    QByteArray savedDataHome;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SessionLibrary> library;
    std::unique_ptr<KeyLibrary> keys;
    Connections registry;
    QWidget window;
    // The file as ssh-keygen made it, for the ssh oracle; key below is the library's view of the
    // same file.
    SshKey sshKey;
    ManagedKey key;
    SavedSession session;
};

} // namespace

TEST_F(KeySheetsOnServer, InstallLogInAgainThenRemove) {
    // Without this check a login that worked beforehand would make the later 0 prove nothing.
    EXPECT_NE(sshWithKey(sshKey.path), 0) << "the key must not log in before";
    // Install, with "Use this key…": the host key and the password are
    // answered on the sheets over the install sheet.
    QPointer<InstallKeySheet> sheet = openInstall(session);
    EXPECT_EQ(sheet->target()->id, session.id);
    // The choice is on from the start; it is what makes the run write PublicKeyFile, checked
    // further down.
    EXPECT_TRUE(sheet->markUsed());
    sheet->installButton()->click();
    EXPECT_EQ(sheet->phase(), InstallKeySheet::Phase::working);
    Answers a;
    ASSERT_TRUE(runToEnd(sheet.data(), a));
    ASSERT_EQ(sheet->phase(), InstallKeySheet::Phase::done) << sheet->errorMessage().toStdString();
    EXPECT_EQ(a.promptsSeen, 1);
    EXPECT_EQ(sheet->resultTitle()->text(), QStringLiteral("Installed id_ed25519_e2e"));
    EXPECT_EQ(sheet->message()->text(), InstallKeySheet::resultText(false, true));
    ASSERT_EQ(keys->installs().size(), 1);
    const KeyInstallRecord r = keys->installs().first();
    // Compares with the name that id prints for the account, not with the text in
    // serverPeer().user.
    EXPECT_EQ(r.user, QString::fromUtf8(runTool(QStringLiteral("id"), {QStringLiteral("-un"), serverPeer().user}).out.trimmed()));
    EXPECT_EQ(r.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(r.port, QString::number(serverPeer().port));
    EXPECT_EQ(r.sessionID, session.id);
    EXPECT_EQ(r.fingerprint, key.fingerprint);
    EXPECT_EQ(keyFileOf(session.id), key.path);
    // With StrictModes, sshd ignores authorized_keys when the file or its folder is writable by
    // others, so the modes are part of whether the key works.
    EXPECT_EQ(modeOf(serverPeer().home + QStringLiteral("/.ssh")), 0700);
    EXPECT_EQ(modeOf(serverPeer().home + QStringLiteral("/.ssh/authorized_keys")), 0600);
    sheet->doneButton()->click();
    // The QPointer turns null only once the sheet object is deleted, so this checks more than that
    // it was hidden.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 5000));
    EXPECT_TRUE(registry.items().isEmpty());

    // The key now logs in: a new connection of the session without a
    // prompt, and OpenSSH's ssh in batch mode.
    const RunOutcome login = runHidden(registry, *library->session(session.id), QStringLiteral("true"), QString(), false);
    EXPECT_TRUE(login.success) << login.message.toStdString();
    // No prompt is possible only because the session was read from the library again: the
    // fixture's own copy dates from before the install wrote PublicKeyFile.
    EXPECT_EQ(login.prompts, 0);
    EXPECT_EQ(sshWithKey(sshKey.path), 0);

    // Again: already there, nothing appended, the record replaced.
    const QByteArray before = readBytes(serverPeer().home + QStringLiteral("/.ssh/authorized_keys")).value_or("");
    sheet = openInstall(*library->session(session.id));
    sheet->installButton()->click();
    Answers again;
    ASSERT_TRUE(runToEnd(sheet.data(), again));
    ASSERT_EQ(sheet->phase(), InstallKeySheet::Phase::done) << sheet->errorMessage().toStdString();
    EXPECT_EQ(again.promptsSeen, 0) << "the key logs in by itself now";
    EXPECT_EQ(sheet->resultTitle()->text(), QStringLiteral("Already installed"));
    EXPECT_EQ(sheet->message()->text(), InstallKeySheet::resultText(true, true));
    // Compares the whole content, so a second copy of the line or a rewritten neighbour would show
    // up as well.
    EXPECT_EQ(readBytes(serverPeer().home + QStringLiteral("/.ssh/authorized_keys")), before);
    EXPECT_EQ(keys->installs().size(), 1);
    sheet->doneButton()->click();

    // Removal: the recorded install is the first target.
    QPointer<RemoveKeySheet> remove = RemoveKeySheet::present(key, env(), &window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return remove->target().has_value(); }, 5000));
    ASSERT_TRUE(remove->target()->record.has_value());
    EXPECT_EQ(remove->target()->session.id, session.id);
    remove->removeButton()->click();
    Answers removal;
    ASSERT_TRUE(runToEnd(remove.data(), removal));
    ASSERT_EQ(remove->phase(), RemoveKeySheet::Phase::done) << remove->errorMessage().toStdString();
    EXPECT_EQ(remove->resultTitle()->text(), QStringLiteral("Removed from server"));
    // Counts the sessions whose PublicKeyFile was emptied; the same 1 goes into the expected
    // result text.
    EXPECT_EQ(remove->clearedCount(), 1);
    EXPECT_EQ(remove->message()->text(), RemoveKeySheet::resultText(false, 1));
    EXPECT_TRUE(keys->installs().isEmpty());
    // The setting must still exist with an empty value; a setting taken out altogether gives
    // nullopt, which is not equal to QString().
    EXPECT_EQ(keyFileOf(session.id), QString()) << "PublicKeyFile emptied";
    EXPECT_NE(sshWithKey(sshKey.path), 0) << "the key still logs in";
    // Searches for the base64 part alone (section 1 of the public line), so an entry left behind
    // with another comment would still be found. A file that cannot be read counts as empty.
    EXPECT_FALSE(readBytes(serverPeer().home + QStringLiteral("/.ssh/authorized_keys"))
                     .value_or("")
                     .contains(key.publicLine.section(QLatin1Char(' '), 1, 1).toUtf8()));
    remove->doneButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return registry.items().isEmpty(); }, 5000));
}

// Goes through two prompts: the wrong password on the first, Cancel on the second.
TEST_F(KeySheetsOnServer, WrongPasswordThenCancelFails) {
    QPointer<InstallKeySheet> sheet = openInstall(session);
    sheet->installButton()->click();
    Answers a;
    a.password = false;
    a.cancelPrompt = true;
    ASSERT_TRUE(runToEnd(sheet.data(), a));
    EXPECT_EQ(sheet->phase(), InstallKeySheet::Phase::failed);
    EXPECT_EQ(sheet->resultTitle()->text(), QStringLiteral("Install failed"));
    EXPECT_FALSE(sheet->errorMessage().isEmpty());
    // The second prompt replaced the first one's sheet.
    ASSERT_EQ(a.promptIds.size(), 2);
    EXPECT_NE(a.promptIds.at(0), a.promptIds.at(1));
    // A failed run must leave nothing behind: no record, no setting in the session and, as SetUp
    // cleared the folder, no authorized_keys either.
    EXPECT_TRUE(keys->installs().isEmpty());
    EXPECT_FALSE(keyFileOf(session.id).has_value());
    EXPECT_FALSE(QFileInfo::exists(serverPeer().home + QStringLiteral("/.ssh/authorized_keys")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return registry.items().isEmpty(); }, 5000));
}

TEST_F(KeySheetsOnServer, CancelWhileRunningClosesTheConnection) {
    QPointer<InstallKeySheet> sheet = openInstall(session);
    sheet->installButton()->click();
    // Accepts the host key by hand and stops at the login prompt. answerOpenSheets would fill in
    // the password and let the run go on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (auto *hk = qobject_cast<HostKeySheet *>(sheet->execDialogs()->hostKeySheet()); hk && hk->isVisible())
                hk->acceptButton()->click();
            return sheet->execDialogs() && sheet->execDialogs()->promptSheet() &&
                   sheet->execDialogs()->promptSheet()->isVisible();
        },
        60000));
    // Shows that a connection is open at this point, so the empty registry after Cancel means that
    // it was closed.
    EXPECT_EQ(registry.items().size(), 1);
    sheet->cancelButton()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet.isNull(); }, 5000)) << "Cancel dismisses";
    EXPECT_TRUE(registry.items().isEmpty());
    EXPECT_EQ(registry.pendingCommandRuns(), 0);
    // Gives a late callback the time to arrive, so that a record or a setting written after Cancel
    // would be caught below.
    QTest::qWait(300);
    EXPECT_TRUE(keys->installs().isEmpty());
    EXPECT_FALSE(keyFileOf(session.id).has_value());
}

// Settings of the target that would change a run change nothing; a
// log-file question is answered with the choice; a refused weak-cipher
// warning fails the run.
TEST_F(KeySheetsOnServer, RunsKeepTheirOwnSettingsAndAnswerDialogs) {
    const QString log = data.path() + QStringLiteral("/session.log");
    {
        // The block ends the life of f, which writes out and closes the file before the run opens
        // it.
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("OLD LINE\n");
    }
    SavedSession s = session;
    // These values go against what the run uses: CloseOnExit is 2 here and 0 in the request, NoPTY
    // 0 and then 1, AutoReconnect 1 and then 0, and the startup command is not passed on at all.
    s.settings.insert(QStringLiteral("CloseOnExit"), QStringLiteral("2"));
    s.settings.insert(QStringLiteral("NoPTY"), QStringLiteral("0"));
    s.settings.insert(QStringLiteral("Vendrel.AutoReconnect"), QStringLiteral("1"));
    s.settings.insert(QStringLiteral("Vendrel.StartupCommand"), QStringLiteral("echo TYPED"));
    s.settings.insert(QStringLiteral("LogType"), QStringLiteral("1"));
    s.settings.insert(QStringLiteral("LogFileName"), log);
    // With this value and a file that already exists, the run is expected to ask, which logAsked
    // confirms.
    s.settings.insert(QStringLiteral("LogFileClash"), QStringLiteral("-1"));
    s = library->save(s);
    QPointer<InstallKeySheet> sheet = openInstall(s);
    sheet->setMarkUsed(false);
    sheet->installButton()->click();
    // The controller has to exist as soon as the click returns, so its request can be read before
    // any event is handled.
    ASSERT_TRUE(sheet->controller());
    const auto &run = sheet->controller()->request().settings;
    EXPECT_EQ(run.value(QStringLiteral("CloseOnExit")), QStringLiteral("0"));
    EXPECT_EQ(run.value(QStringLiteral("NoPTY")), QStringLiteral("1"));
    EXPECT_EQ(run.value(QStringLiteral("Vendrel.AutoReconnect")), QStringLiteral("0"));
    EXPECT_FALSE(run.contains(QStringLiteral("Vendrel.StartupCommand")));
    bool logAsked = false;
    Answers a;
    // runToEnd only answers host keys and prompts, so this loop also looks at dialogSheet(), where
    // the log-file question appears.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (auto *lf = qobject_cast<LogFileExistsSheet *>(sheet->execDialogs() ? sheet->execDialogs()->dialogSheet() : nullptr);
                lf && lf->isVisible()) {
                logAsked = true;
                lf->appendButton()->click();
            }
            answerOpenSheets(sheet->execDialogs(), a);
            return sheet->phase() == InstallKeySheet::Phase::done || sheet->phase() == InstallKeySheet::Phase::failed;
        },
        90000));
    EXPECT_TRUE(logAsked);
    ASSERT_EQ(sheet->phase(), InstallKeySheet::Phase::done) << sheet->errorMessage().toStdString();
    // The second argument is false because of setMarkUsed(false); the first says that the key was
    // not there yet.
    EXPECT_EQ(sheet->message()->text(), InstallKeySheet::resultText(false, false));
    EXPECT_TRUE(readBytes(log).value_or("").startsWith("OLD LINE\n")) << "appended, as chosen";
    // Either no setting or an empty one will do here.
    EXPECT_FALSE(keyFileOf(s.id).has_value() && !keyFileOf(s.id)->isEmpty()) << "the key was not asked for";
    sheet->doneButton()->click();

    // The weak-cipher server: refusing its warning fails the run.
    SavedSession weak = peerSession(QStringLiteral("weak"));
    weak.settings.insert(QStringLiteral("PortNumber"), QString::number(serverPeer().weakPort));
    weak = library->save(weak);
    sheet = openInstall(weak);
    sheet->installButton()->click();
    bool warned = false;
    // Stops on done as well as on failed, so a run that wrongly succeeds ends the wait at once and
    // is reported by the phase check below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (auto *sd = qobject_cast<SecurityDialogSheet *>(sheet->execDialogs() ? sheet->execDialogs()->dialogSheet() : nullptr);
                sd && sd->isVisible()) {
                warned = true;
                sd->cancelButton()->click();
            }
            answerOpenSheets(sheet->execDialogs(), a);
            return sheet->phase() == InstallKeySheet::Phase::failed || sheet->phase() == InstallKeySheet::Phase::done;
        },
        90000));
    EXPECT_TRUE(warned);
    EXPECT_EQ(sheet->phase(), InstallKeySheet::Phase::failed);
    EXPECT_EQ(keys->installs().size(), 1) << "only the first run recorded";
}
