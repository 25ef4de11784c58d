// The backend follows the configuration: none configured → no server, a
// server with its password in the keyring → WebDAV (checked against
// Apache), an injected backend always wins.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QSignalSpy>

#include "app/sync/model/memory_backend.h"
#include "app/sync/model/sync_backend_chooser.h"
#include "app/sync/model/tests/backend_test_support.h"
#include "core/secrets/keychain_store.h"

using namespace vendrel;
using vendrel::test::await;

namespace {

// Builds a SyncBackendChooser over a fresh preferences file and checks which backend current()
// hands out as the stored server settings change. Account queries answer through a callback, so
// await waits for the reply. The WebDAV case needs a real server and a session bus, and is skipped
// when either environment variable is empty.
class Chooser : public ::testing::Test {
protected:
    void SetUp() override {
        path = QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")) + QStringLiteral("/chooser-") +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               QStringLiteral(".conf");
        // The file name carries the test's name and leftovers go first, so a server set by one
        // test or an earlier run cannot leak in.
        QFile::remove(path);
        prefs = std::make_unique<Preferences>(path);
    }
    QString path;
    std::unique_ptr<Preferences> prefs;
    QNetworkAccessManager nam;
};

TEST_F(Chooser, NothingConfiguredIsNoServer) {
    SyncBackendChooser chooser(prefs.get(), &nam);
    EXPECT_NE(dynamic_cast<NoServerBackend *>(chooser.current()), nullptr);
    EXPECT_TRUE(chooser.current()->containerEnvironment().isEmpty());
    AccountReply account = await<AccountReply>([&](auto done) { chooser.current()->accountStatus(done); });
    EXPECT_EQ(account.status, AccountStatus::NoAccount);
}

TEST_F(Chooser, InjectedWins) {
    MemoryBackend memory;
    // Stored before the chooser is built, so a configured server is already there to compete with
    // the injected one.
    prefs->setString(prefs::kSyncServerURL, QStringLiteral("https://dav.example/"));
    SyncBackendChooser chooser(prefs.get(), &nam, &memory);
    EXPECT_EQ(chooser.current(), &memory);
}

TEST_F(Chooser, TheConfiguredServerWithItsKeyringPassword) {
    if (qEnvironmentVariableIsEmpty("VN_WEBDAV_URL") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs the WebDAV and Secret Service fixtures";
    const QString url = QString::fromLocal8Bit(qgetenv("VN_WEBDAV_URL"));
    // The password must be in the keyring under this URL's account name before the URL is set,
    // because setting it prompts the lookup.
    ASSERT_FALSE(KeychainStore::save(syncPasswordAccount(url), test::passwordFromFile("VN_WEBDAV_PASSWORD_FILE")));

    SyncBackendChooser chooser(prefs.get(), &nam);
    QSignalSpy changed(&chooser, &SyncBackendChooser::backendChanged);
    prefs->setString(prefs::kSyncUser, QString::fromLocal8Bit(qgetenv("VN_WEBDAV_USER")));
    prefs->setString(prefs::kSyncServerURL, url);
    // The password is read off the GUI thread; the WebDAV backend follows.
    QDeadlineTimer deadline(20000);
    // wait returns on a signal or after 200 ms, and current() is checked again each round, so a
    // change signalled before the wait began is not missed.
    while (!dynamic_cast<WebDavBackend *>(chooser.current()) && !deadline.hasExpired())
        changed.wait(200);
    ASSERT_NE(dynamic_cast<WebDavBackend *>(chooser.current()), nullptr);
    EXPECT_EQ(chooser.current()->containerEnvironment(), QStringLiteral("127.0.0.1"));
    AccountReply account = await<AccountReply>([&](auto done) { chooser.current()->accountStatus(done); });
    EXPECT_FALSE(account.error);
    EXPECT_EQ(account.status, AccountStatus::Available);
    EXPECT_FALSE(prefs->stringValue(prefs::kSyncServerURL).isEmpty());

    // Removing the server goes back to none.
    prefs->setString(prefs::kSyncServerURL, QString());
    // No waiting here: clearing the URL has to swap the backend before setString returns.
    EXPECT_NE(dynamic_cast<NoServerBackend *>(chooser.current()), nullptr);
    KeychainStore::deleteItem(syncPasswordAccount(url));
}

} // namespace
