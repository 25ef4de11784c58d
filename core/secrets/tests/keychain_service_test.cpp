// KeychainStore against gnome-keyring in a private D-Bus session.
#include <libsecret/secret.h>

#include "core/secrets/keychain_async.h"
#include "core/secrets/keychain_notifier.h"
#include "core/secrets/keychain_store.h"
#include "core/secrets/tests/keychain_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace vendrel;
using namespace vendrel::test;
namespace ks = vendrel::KeychainStore;

namespace {

// Waits for `done` while the event loop runs, up to 30 s.
template <typename F>
bool waitFor(F done) {
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // Asked once more after the loop, so a condition met by the last round of events counts even
    // when the deadline passed meanwhile.
    return done();
}

// Gives each test a store without items of its own and a second view of it through secret-tool.
// Cleaning happens before a test, not after, and goes by allAccounts(), so foreign items planted
// by one test stay in the keyring for the next. ours() therefore has to filter them out too.
class KeychainServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so nothing is stored or
        // deleted without a session bus.
        ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "run under secret_service_env.sh";
        for (const QString &account : ks::allAccounts())
            ks::deleteItem(account);
    }
    static QList<ToolItem> ours() {
        QList<ToolItem> items;
        // The search matches on the service attribute alone, which an item of another schema can
        // carry as well; the schema name decides.
        for (const ToolItem &item : toolItems(secretTool(
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"),
                  QLatin1String(ks::kService)})))
            if (item.schema == ks::kSchemaName)
                items.append(item);
        return items;
    }
};

TEST_F(KeychainServiceTest, SavingTwiceLeavesOneItemWithTheSecondSecret) {
    const QString account = ks::passwordAccount(QStringLiteral("ssh"), QStringLiteral("alice"),
                                                QStringLiteral("192.0.2.7"), QStringLiteral("22"));
    const Secret first = freshSecret(), second = freshSecret();
    // The spy has to exist before the first save, since it records only signals emitted after it
    // is connected.
    QSignalSpy spy(KeychainNotifier::instance(), &KeychainNotifier::didSave);
    EXPECT_EQ(ks::save(account, first), std::nullopt);
    EXPECT_EQ(ks::save(account, second), std::nullopt);

    // Looked up with secret-tool rather than ks::read(), so a mistake shared by the store's own
    // save and read cannot hide here.
    const QList<ToolItem> items = ours();
    // Fatal, because items[0] is used next. Two items would mean that the second save added one
    // instead of replacing the first.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].account, account.toUtf8());
    EXPECT_EQ(items[0].secret, bytesOf(second));
    EXPECT_EQ(items[0].label, "Vendrel: " + account.toUtf8());
    // Replacing an item is announced just like creating it: two saves, two signals, both with the
    // same account.
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[0][0].toString(), account);
    EXPECT_EQ(spy[1][0].toString(), account);
    EXPECT_EQ(KeychainNotifier::instance()->objectName(), QStringLiteral("Vendrel.KeychainDidSave"));

    const ks::ReadResult back = ks::read(account, QStringLiteral("fill the password"));
    EXPECT_TRUE(back.ok());
    ASSERT_TRUE(back.secret.has_value());
    EXPECT_TRUE(*back.secret == second);
}

TEST_F(KeychainServiceTest, MissingItemsAndDeleting) {
    const QString account = ks::proxyAccount(QStringLiteral("px"), QStringLiteral("3128"));
    const ks::ReadResult missing = ks::read(account);
    // A missing item is no error for a read: ok() holds and the secret is empty. Only deleteItem()
    // reports it with a status of its own.
    EXPECT_TRUE(missing.ok());
    EXPECT_FALSE(missing.secret.has_value());
    EXPECT_FALSE(ks::hasItem(account));
    EXPECT_EQ(ks::deleteItem(account), ks::kStatusItemNotFound);

    ASSERT_EQ(ks::save(account, freshSecret()), std::nullopt);
    EXPECT_TRUE(ks::hasItem(account));
    EXPECT_EQ(ks::deleteItem(account), ks::kStatusSuccess);
    EXPECT_FALSE(ks::hasItem(account));
    // The independent client must agree that the item is gone, not just hasItem().
    EXPECT_TRUE(ours().isEmpty());
    EXPECT_EQ(ks::deleteItem(account), ks::kStatusItemNotFound);
}

// Items under our attribute names that are not ours: stored by another
// program (secret-tool's generic schema), of our schema but another
// service, and of another schema.
void plantForeignItems() {
    // Differs from our schema in its name only. The item stored with it below also has our service
    // value, so nothing but the schema name tells it apart.
    const SecretSchema other = {"org.example.Other", SECRET_SCHEMA_NONE,
                                {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The same name and attributes as the store's schema; its item is foreign only through the
    // service value "Elsewhere".
    const SecretSchema ourSchema = {ks::kSchemaName, SECRET_SCHEMA_NONE,
                                    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    const QByteArray value = bytesOf(freshSecret());
    // With no terminal, secret-tool takes the secret from standard input up to its end, which is
    // why secretTool() closes the write channel after writing.
    secretTool({QStringLiteral("store"), QStringLiteral("--label=other program"),
                QStringLiteral("service"), QLatin1String(ks::kService), QStringLiteral("account"),
                QStringLiteral("from-secret-tool")},
               value);
    GError *error = nullptr;
    // The attributes are passed as name and value pairs ended by a null name; without that last
    // nullptr libsecret would read past the arguments.
    EXPECT_TRUE(secret_password_store_sync(&other, SECRET_COLLECTION_DEFAULT, "other schema",
                                           value.constData(), nullptr, &error, "service", ks::kService,
                                           "account", "other-schema", nullptr));
    EXPECT_TRUE(secret_password_store_sync(&ourSchema, SECRET_COLLECTION_DEFAULT, "other service",
                                           value.constData(), nullptr, &error, "service", "Elsewhere",
                                           "account", "other-service", nullptr));
    EXPECT_EQ(error, nullptr);
    // secret-tool's item really is there for a search of its own.
    EXPECT_TRUE(secretTool({QStringLiteral("search"), QStringLiteral("--all"),
                            QStringLiteral("account"), QStringLiteral("from-secret-tool")})
                    .contains("from-secret-tool"));
}

TEST_F(KeychainServiceTest, AllAccountsListsOursOnly) {
    // Planted before the saves, so the listing has three foreign items to leave out next to the
    // three it must return.
    plantForeignItems();
    const QStringList accounts{ks::passphraseAccount(QStringLiteral("/k/id.zvk")),
                               ks::proxyAccount(QStringLiteral("px"), QStringLiteral("8080")),
                               ks::passwordAccount(QStringLiteral("ssh"), QStringLiteral("bob"),
                                                   QStringLiteral("h"), QStringLiteral("22"))};
    for (const QString &account : accounts)
        ASSERT_EQ(ks::save(account, freshSecret()), std::nullopt);
    QStringList listed = ks::allAccounts();
    // Counted before the comparison, so a foreign or doubled entry shows as a wrong number
    // straight away.
    EXPECT_EQ(listed.size(), 3);
    // The service's order is its own; all three are there, once each.
    listed.sort();
    QStringList expected = accounts;
    expected.sort();
    EXPECT_EQ(listed, expected);
    // Each name exists as an account attribute in the keyring, so a lookup by account alone would
    // wrongly find all three.
    EXPECT_FALSE(ks::hasItem(QStringLiteral("from-secret-tool")));
    EXPECT_FALSE(ks::hasItem(QStringLiteral("other-schema")));
    EXPECT_FALSE(ks::hasItem(QStringLiteral("other-service")));
    // Not found is the right answer although such an item exists: deleting by account name alone
    // would destroy another program's secret.
    EXPECT_EQ(ks::deleteItem(QStringLiteral("from-secret-tool")), ks::kStatusItemNotFound);
}

TEST_F(KeychainServiceTest, ASecretThatIsNoUtf8ReadsAsMalformed) {
    const SecretSchema ourSchema = {ks::kSchemaName, SECRET_SCHEMA_NONE,
                                    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The length is given because these are raw bytes, not text. 0xFF can never begin a UTF-8
    // character, and 0xC0 0xAF is an overlong form of "/".
    SecretValue *value = secret_value_new("\xff\xfe\xc0\xaf", 4, "text/plain");
    GError *error = nullptr;
    // The binary call is needed since the plain one takes the secret as a text string. Schema and
    // service are the store's own, so the item counts as one of its items.
    ASSERT_TRUE(secret_password_store_binary_sync(&ourSchema, SECRET_COLLECTION_DEFAULT, "planted",
                                                  value, nullptr, &error, "service", ks::kService,
                                                  "account", "planted", nullptr));
    // Drops the reference that secret_value_new() gave to this test.
    secret_value_unref(value);
    const ks::ReadResult read = ks::read(QStringLiteral("planted"));
    EXPECT_FALSE(read.secret.has_value());
    // Unlike a missing item, which reads as ok() with no secret, an unreadable one must be told as
    // an error.
    EXPECT_EQ(read.error, ks::StoreError::malformed());
    // Finding and listing do not depend on the secret's content, so an item that cannot be read
    // still shows up under its account.
    EXPECT_TRUE(ks::hasItem(QStringLiteral("planted")));
    EXPECT_TRUE(ks::allAccounts().contains(QStringLiteral("planted")));
}

TEST_F(KeychainServiceTest, AsyncCallsRunOffTheCallersThreadAndAnswerOnIt) {
    const QString account = ks::passphraseAccount(QStringLiteral("/k/async.zvk"));
    const Secret secret = freshSecret();
    QObject context;
    QThread *const main = QThread::currentThread();

    // The notice reaches a receiver on this thread, queued from the worker.
    std::atomic<int> notices = 0;
    QThread *noticeThread = nullptr;
    QObject::connect(KeychainNotifier::instance(), &KeychainNotifier::didSave, &context,
                     [&](const QString &saved) {
                         if (saved == account) {
                             // Set before the atomic count goes up, so whoever sees notices == 1
                             // also sees the thread it was delivered on.
                             noticeThread = QThread::currentThread();
                             ++notices;
                         }
                     });

    // The outer optional says whether the callback has run, the inner one is the save's result.
    // Empty means no answer yet; holding an empty inner value means saved without error.
    std::optional<std::optional<ks::StoreError>> saved;
    QThread *saveThread = nullptr;
    ks::saveAsync(account, secret, &context, [&](std::optional<ks::StoreError> r) {
        saveThread = QThread::currentThread();
        saved = r;
    });
    // Not answered inline: the call is on the worker.
    EXPECT_FALSE(saved.has_value());
    std::optional<bool> has;
    // Asked without waiting for the save, so the answers checked below also show that calls are
    // carried out in the order they were made.
    ks::hasItemAsync(account, &context, [&](bool r) { has = r; });
    std::optional<ks::ReadResult> read;
    ks::readAsync(account, QString(), &context, [&](ks::ReadResult r) { read = std::move(r); });
    std::optional<QStringList> all;
    ks::allAccountsAsync(&context, [&](QStringList r) { all = r; });
    // The list was asked for last, so its answer implies that the earlier callbacks have run and
    // *saved may be read. The notice travels over a connection of its own and is waited for
    // separately.
    ASSERT_TRUE(waitFor([&] { return all.has_value() && notices == 1; }));
    EXPECT_EQ(saveThread, main);
    EXPECT_EQ(noticeThread, main);
    EXPECT_EQ(*saved, std::nullopt);
    // In the order they were made: the save came first.
    EXPECT_EQ(has, true);
    ASSERT_TRUE(read && read->secret);
    EXPECT_TRUE(*read->secret == secret);
    EXPECT_EQ(*all, QStringList{account});

    // A callback whose context has gone is dropped.
    bool lateCalled = false;
    // A context of its own, so that it can be destroyed while the call is still under way. No
    // events are processed between the call and the delete, so the answer cannot be delivered
    // before the context goes.
    auto *gone = new QObject;
    ks::readAsync(account, QString(), gone, [&](ks::ReadResult) { lateCalled = true; });
    delete gone;
    std::optional<std::int32_t> deleted;
    // Serves as a marker as well: it is queued after the read, so once it has answered, the read
    // is over and its callback would have had its turn.
    ks::deleteItemAsync(account, &context, [&](std::int32_t r) { deleted = r; });
    ASSERT_TRUE(waitFor([&] { return deleted.has_value(); }));
    EXPECT_EQ(*deleted, ks::kStatusSuccess);
    // One more round hands out anything still queued before the flag is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(lateCalled);
}

TEST_F(KeychainServiceTest, NoSecretInTheClearAnywhereBelowTheTestsHome) {
    QList<QByteArray> secrets;
    QStringList accounts;
    for (int i = 0; i < 3; ++i) {
        const Secret secret = freshSecret();
        // The user differs in each round (u0, u1, u2); with one account the saves would replace
        // each other and leave a single item.
        const QString account = ks::passwordAccount(QStringLiteral("ssh"), QStringLiteral("u%1").arg(i),
                                                    QStringLiteral("scan.example"), QStringLiteral("22"));
        ASSERT_EQ(ks::save(account, secret), std::nullopt);
        secrets.append(bytesOf(secret));
        accounts.append(account);
    }
    // The keyring's file, the preferences and anything else of the run.
    int files = 0;
    // Also counts the files it could open, as an empty list of hits proves nothing if no file was
    // read.
    EXPECT_EQ(filesHolding(stateRoot(), secrets, &files), QStringList());
    // The keyring must have reached the disk, otherwise the scan would say nothing about how the
    // service stores secrets.
    EXPECT_TRUE(QDir(QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/keyrings"))
                    .entryList(QDir::Files)
                    .size() > 0);
    EXPECT_GT(files, 0);
    // The labels name accounts, never secrets.
    const QList<ToolItem> items = ours();
    // Fatal, since the loop below would pass without checking anything if the list were empty.
    ASSERT_EQ(items.size(), 3);
    for (const ToolItem &item : items) {
        EXPECT_TRUE(accounts.contains(QString::fromUtf8(item.account)));
        EXPECT_EQ(item.label, "Vendrel: " + item.account);
        for (const QByteArray &secret : secrets)
            EXPECT_FALSE(item.label.contains(secret));
    }
}

} // namespace
