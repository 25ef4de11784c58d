// KeychainStore with no Secret Service on the session bus: every call fails
// and nothing falls back to a file.
#include "core/secrets/keychain_store.h"
#include "core/secrets/tests/keychain_test_support.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

using namespace vendrel;
using namespace vendrel::test;
namespace ks = vendrel::KeychainStore;

namespace {

// Every file and folder below `root` with its size and modification time.
QMap<QString, QString> snapshot(const QString &root) {
    QMap<QString, QString> out;
    // Hidden and system entries are included so that a dot-file written as a fallback would show
    // up in the comparison.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Size and time in milliseconds form one string, so comparing two maps catches added,
        // removed, resized and rewritten entries alike.
        out.insert(info.filePath(), QStringLiteral("%1 %2").arg(info.size()).arg(
                                        info.lastModified().toMSecsSinceEpoch()));
    }
    return out;
}

TEST(KeychainNoService, EveryCallFailsAndNothingIsWritten) {
    // Fatal on purpose: on any other bus the calls below could reach a real keyring.
    ASSERT_TRUE(qgetenv("DBUS_SESSION_BUS_ADDRESS").contains("no-bus"));
    const QString account = ks::passphraseAccount(QStringLiteral("/k/id.zvk"));
    const Secret secret = freshSecret();
    const QMap<QString, QString> before = snapshot(stateRoot());

    EXPECT_EQ(ks::save(account, secret), ks::StoreError::osStatus(ks::kStatusServiceFailure));
    const ks::ReadResult read = ks::read(account);
    EXPECT_EQ(read.error, ks::StoreError::osStatus(ks::kStatusServiceFailure));
    // The error is what tells this from a missing item, which reads as ok() with no secret.
    EXPECT_FALSE(read.secret.has_value());
    EXPECT_FALSE(ks::hasItem(account));
    EXPECT_TRUE(ks::allAccounts().isEmpty());
    EXPECT_EQ(ks::deleteItem(account), ks::kStatusServiceFailure);

    EXPECT_EQ(snapshot(stateRoot()), before);
    // The snapshot compares only sizes and times; this looks inside the files for the secret, also
    // as hex, base64 and UTF-16.
    EXPECT_EQ(filesHolding(stateRoot(), {bytesOf(secret)}), QStringList());
}

} // namespace
