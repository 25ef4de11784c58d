// KeychainStore with the keyring locked and nobody to ask: gnome-keyring
// in a private D-Bus session, with no display for a prompter.
#include <libsecret/secret.h>

#include "core/secrets/keychain_store.h"
#include "core/secrets/tests/keychain_test_support.h"

#include <gtest/gtest.h>

using namespace vendrel;
using namespace vendrel::test;
namespace ks = vendrel::KeychainStore;

namespace {

// Whether the default collection is locked, as the service says now.
bool defaultCollectionLocked() {
    // Asks through a separate gdbus process, so the answer comes from the service and not from
    // properties libsecret has cached in this one.
    const QByteArray out = [] {
        QProcess p;
        p.start(QStringLiteral("gdbus"),
                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                 QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                 QStringLiteral("/org/freedesktop/secrets/aliases/default"), QStringLiteral("--method"),
                 QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                 QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
        p.waitForFinished(30000);
        return p.readAllStandardOutput();
    }();
    // If gdbus fails or times out, the output holds neither word; without this check that would
    // pass for "unlocked".
    EXPECT_TRUE(out.contains("true") || out.contains("false")) << out.constData();
    return out.contains("true");
}

TEST(KeychainLocked, ExistenceAndListingAnswerWithoutUnlockingAndReadGivesNone) {
    ASSERT_FALSE(qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty()) << "run under secret_service_env.sh";
    // No display (CTest unsets it): the service's prompter cannot show
    // itself, which the service reports as a dismissed prompt.
    ASSERT_TRUE(qgetenv("DISPLAY").isEmpty() && qgetenv("WAYLAND_DISPLAY").isEmpty());
    const QString account = ks::passwordAccount(QStringLiteral("ssh"), QStringLiteral("locked"),
                                                QStringLiteral("h"), QStringLiteral("22"));
    // The item has to be stored while the keyring is still open, and the next check confirms that
    // it is, so the lock seen later is the one made by this test.
    ASSERT_EQ(ks::save(account, freshSecret()), std::nullopt);
    ASSERT_FALSE(defaultCollectionLocked());

    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    SecretCollection *collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr);
    // A one-node list on the stack that borrows the collection, so only the collection's own
    // reference is dropped below.
    GList one = {collection, nullptr, nullptr};
    // The return value is the number of objects locked, hence 1.
    EXPECT_EQ(secret_service_lock_sync(service, &one, nullptr, nullptr, &error), 1);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_TRUE(defaultCollectionLocked());

    EXPECT_TRUE(ks::hasItem(account));
    // Compares the whole list, so the test needs a keyring with no other item of this schema and
    // service.
    EXPECT_EQ(ks::allAccounts(), QStringList{account});
    EXPECT_TRUE(defaultCollectionLocked());
    // The item is found locked, the unlock attempt is reported as dismissed, and read turns that
    // status into a result with neither secret nor error.
    const ks::ReadResult read = ks::read(account, QStringLiteral("fill the password"));
    EXPECT_TRUE(read.ok()) << read.error->status;
    EXPECT_FALSE(read.secret.has_value());
    EXPECT_TRUE(defaultCollectionLocked());
    // An unknown account gives false under the same lock, so the true above did come from finding
    // the item.
    EXPECT_FALSE(ks::hasItem(QStringLiteral("not there")));
}

} // namespace
