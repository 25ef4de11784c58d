// One contract for every backend that holds records: run on the in-memory
// backend and on Apache mod_dav on loopback (when the WebDAV fixture is
// there). "Another machine" is a second client of the same zone.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "app/sync/model/memory_backend.h"
#include "app/sync/model/webdav_backend.h"
#include "app/sync/model/tests/backend_test_support.h"

using namespace vendrel;
using vendrel::test::await;

namespace {

// Sets no changeTag, so saving the result is a create, which has to fail over an existing record.
// The fixed changedAt lets whole field maps be compared.
CloudRecord prefRecord(const QString &name, const QByteArray &value) {
    CloudRecord r;
    r.recordType = QStringLiteral("Pref");
    r.recordName = name;
    r.fields.insert(QStringLiteral("value"), value);
    r.fields.insert(QStringLiteral("changedAt"), Timestamp::fromUnixSeconds(1'700'000'000));
    return r;
}

// What the tests need beyond SyncBackend: two clients of one zone, and ways to change the storage
// behind their backs. A further backend takes a subclass, a branch in SetUp() and a parameter
// name.
class Zone {
public:
    virtual ~Zone() = default;
    virtual SyncBackend &client() = 0;
    virtual SyncBackend &otherClient() = 0;
    // Another machine writes the record whatever is there.
    virtual void writeElsewhere(const CloudRecord &record) = 0;
    // The record's last change moves well into the past.
    virtual void age(const QString &name) = 0;
    virtual void removeZone() = 0;
};

// Both clients are the same MemoryBackend, so only putFromElsewhere() plays the other machine.
// age() does nothing, as the one-second rule it serves belongs to Apache's tags.
class MemoryZone : public Zone {
public:
    SyncBackend &client() override { return backend; }
    SyncBackend &otherClient() override { return backend; }
    void writeElsewhere(const CloudRecord &record) override { backend.putFromElsewhere(record); }
    void age(const QString &) override {}
    void removeZone() override { backend.dropZone(); }
    MemoryBackend backend;
};

// Two separate WebDavBackend clients share one address and account, taken from the fixture's
// environment variables. raw() goes past both of them, so neither learns of its changes except by
// fetching.
class WebDavZone : public Zone {
public:
    WebDavZone()
        : url(QString::fromLocal8Bit(qgetenv("VN_WEBDAV_URL"))),
          user(QString::fromLocal8Bit(qgetenv("VN_WEBDAV_USER"))),
          password(test::passwordFromFile("VN_WEBDAV_PASSWORD_FILE")),
          a(&nam, url, user, password), b(&nam, url, user, password) {}
    SyncBackend &client() override { return a; }
    SyncBackend &otherClient() override { return b; }
    void writeElsewhere(const CloudRecord &record) override {
        // Sent without an If-Match header, so it replaces whatever is there. The division accepts
        // any 2xx status: 201 for a new file and 204 for a replaced one both give 2.
        EXPECT_EQ(raw("PUT", a.zoneUrl().resolved(QUrl(record.recordName + QStringLiteral(".json"))),
                      record.toFileBytes()) / 100, 2);
    }
    // Sets the file's time back by 30 s in the server's own directory, so the tests need write
    // access to VN_WEBDAV_ROOT on the same machine. A failed ASSERT leaves only this method; the
    // calling test goes on, marked as failed.
    void age(const QString &name) override {
        QFile file(QString::fromLocal8Bit(qgetenv("VN_WEBDAV_ROOT")) + QStringLiteral("/VendrelZone/") + name +
                   QStringLiteral(".json"));
        // setFileTime() works only on an open file.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-30), QFileDevice::FileModificationTime));
    }
    // The status is not checked, because SetUp() also calls this when there may be no zone yet.
    void removeZone() override { raw("DELETE", a.zoneUrl(), {}); }

    // A request of our own beside the backend's; its HTTP status.
    int raw(const QByteArray &verb, const QUrl &target, const QByteArray &body) {
        QNetworkRequest request(target);
        QByteArray credentials = user.toUtf8() + ':' + QByteArray(password.view().data(), qsizetype(password.size()));
        // Set by hand, so the credentials go with the first request instead of after a 401
        // challenge.
        request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
        wipe(credentials);
        QNetworkReply *reply = nam.sendCustomRequest(request, verb, body);
        return await<int>([reply](auto done) {
            QObject::connect(reply, &QNetworkReply::finished, [reply, done] {
                // Without an HTTP response the attribute is invalid and toInt() gives 0, which
                // fails the 2xx check in writeElsewhere().
                done(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
                reply->deleteLater();
            });
        });
    }

    // Declared before the two backends on purpose: members are built in this order and destroyed
    // in reverse, so what a and b are constructed from exists first and goes last.
    QNetworkAccessManager nam;
    QUrl url;
    QString user;
    Secret password;
    WebDavBackend a;
    WebDavBackend b;
};

// Runs each test once per backend name. The static helpers wrap the callback interface in await(),
// so the tests read as straight sequences of calls with return values.
class BackendContract : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        // Compared as a string_view, since == on two character pointers would compare addresses.
        if (GetParam() == std::string_view("memory")) {
            zone = std::make_unique<MemoryZone>();
        } else {
            // Skipping in SetUp() returns from it, and GoogleTest then does not run the test body,
            // so `zone` may stay null.
            if (qEnvironmentVariableIsEmpty("VN_WEBDAV_URL"))
                GTEST_SKIP() << "needs the WebDAV fixture";
            zone = std::make_unique<WebDavZone>();
            // Removes what an earlier test left, since the tests expect to start from an empty
            // zone.
            zone->removeZone();
        }
        // ensure() returns an error or nothing, so false here means success.
        ASSERT_FALSE(ensure(zone->client()));
    }

    static std::optional<SyncError> ensure(SyncBackend &b) {
        return await<std::optional<SyncError>>([&b](auto done) { b.ensureZone(done); });
    }
    static FetchReply fetch(SyncBackend &b, const QByteArray &token = {}) {
        return await<FetchReply>([&](auto done) { b.fetchChanges(token, done); });
    }
    static SaveReply save(SyncBackend &b, const QList<CloudRecord> &records, const QList<RecordDeletion> &deletions = {}) {
        return await<SaveReply>([&](auto done) { b.save(records, deletions, done); });
    }
    // The saved record, or a failure.
    static CloudRecord saveOne(SyncBackend &b, const CloudRecord &r) {
        SaveReply reply = save(b, {r});
        EXPECT_FALSE(reply.error);
        // The default is an error, so a record missing from the reply counts as a failure and not
        // as saved.
        const auto outcome = reply.saved.value(r.recordName, SyncError::make(SyncErrorCode::InternalError));
        // The streamed message is evaluated only when the check fails, so std::get<SyncError> is
        // not reached for a saved record.
        EXPECT_TRUE(std::holds_alternative<CloudRecord>(outcome))
            << std::get<SyncError>(outcome).lastErrorText().toStdString();
        return std::holds_alternative<CloudRecord>(outcome) ? std::get<CloudRecord>(outcome) : CloudRecord{};
    }
    // Gives the number of the record's own error, or 0 when it was saved. A record missing from
    // the reply also gives 0, which fails the callers here, as they all expect an error.
    static int saveCode(SyncBackend &b, const CloudRecord &r) {
        SaveReply reply = save(b, {r});
        const auto outcome = reply.saved.value(r.recordName, CloudRecord{});
        return std::holds_alternative<SyncError>(outcome) ? std::get<SyncError>(outcome).number() : 0;
    }
    static QStringList names(const QList<CloudRecord> &records) {
        QStringList out;
        for (const CloudRecord &r : records)
            out.append(r.recordName);
        // Sorted, so that comparisons do not depend on the order in which a backend lists its
        // records.
        out.sort();
        return out;
    }

    std::unique_ptr<Zone> zone;
};

TEST_P(BackendContract, AccountAndZone) {
    AccountReply account = await<AccountReply>([this](auto done) { zone->client().accountStatus(done); });
    EXPECT_FALSE(account.error);
    EXPECT_EQ(account.status, AccountStatus::Available);
    EXPECT_FALSE(ensure(zone->client()));  // the zone exists already: still success
    EXPECT_FALSE(ensure(zone->otherClient()));
}

// Follows one token through its life: a first fetch of the empty zone, a full fetch without a
// token, a fetch with nothing new, and one after a change and a deletion made elsewhere.
TEST_P(BackendContract, FullFetchThenOnlyChanges) {
    FetchReply empty = fetch(zone->client());
    ASSERT_FALSE(empty.error);
    EXPECT_TRUE(empty.changes.fullFetch);
    EXPECT_TRUE(empty.changes.records.isEmpty());
    EXPECT_TRUE(empty.changes.allIDs.isEmpty());

    const CloudRecord a = prefRecord(QStringLiteral("pref-themeMode"), "dark");
    const CloudRecord b = prefRecord(QStringLiteral("pref-appIcon"), "classic");
    SaveReply saved = save(zone->client(), {a, b});
    ASSERT_EQ(saved.saved.size(), 2);
    // Apache's tag of a file written within the last second is weak and
    // never matches a condition; another machine writes later than that.
    zone->age(a.recordName);
    zone->age(b.recordName);

    FetchReply full = fetch(zone->client());
    ASSERT_FALSE(full.error);
    EXPECT_TRUE(full.changes.fullFetch);
    // The names come back sorted, and "pref-appIcon" goes before "pref-themeMode", hence b before
    // a.
    EXPECT_EQ(names(full.changes.records), (QStringList{b.recordName, a.recordName}));
    EXPECT_EQ(full.changes.allIDs, (QSet<QString>{a.recordName, b.recordName}));
    for (const CloudRecord &r : full.changes.records) {
        EXPECT_FALSE(r.changeTag.isEmpty());
        EXPECT_EQ(r.fields, (r.recordName == a.recordName ? a : b).fields);
        EXPECT_EQ(r.recordType, QStringLiteral("Pref"));
    }

    FetchReply same = fetch(zone->client(), full.changes.changeToken);
    ASSERT_FALSE(same.error);
    EXPECT_FALSE(same.changes.fullFetch);
    EXPECT_TRUE(same.changes.records.isEmpty());
    EXPECT_TRUE(same.changes.deletedIDs.isEmpty());
    // allIDs lists the whole zone even when no record has changed.
    EXPECT_EQ(same.changes.allIDs, full.changes.allIDs);

    zone->writeElsewhere(prefRecord(a.recordName, "light"));
    // The deletion carries the version from the full fetch, which still holds because only the
    // other record was written since.
    SaveReply removed = save(zone->otherClient(), {}, {RecordDeletion(b.recordName, full.changes.versions.value(b.recordName))});
    // The entry is an optional error: no value means deleted. The InternalError default makes a
    // missing entry fail the check.
    EXPECT_EQ(removed.deleted.value(b.recordName, SyncError::make(SyncErrorCode::InternalError)), std::nullopt);
    FetchReply changed = fetch(zone->client(), same.changes.changeToken);
    ASSERT_FALSE(changed.error);
    ASSERT_EQ(names(changed.changes.records), QStringList{a.recordName});
    EXPECT_EQ(changed.changes.records.first().bytes(QStringLiteral("value")), QByteArray("light"));
    EXPECT_EQ(changed.changes.deletedIDs, QStringList{b.recordName});
    EXPECT_EQ(changed.changes.allIDs, QSet<QString>{a.recordName});
}

TEST_P(BackendContract, SavesAreConditional) {
    const CloudRecord r = prefRecord(QStringLiteral("pref-knownTags"), "one");
    saveOne(zone->client(), r);
    EXPECT_EQ(saveCode(zone->client(), r), 14) << "a second create over an existing record";

    // Aged before the fetch, so that the tag read next is one that a condition can match.
    zone->age(r.recordName);
    CloudRecord known = fetch(zone->client()).changes.records.value(0);
    ASSERT_FALSE(known.changeTag.isEmpty());
    known.fields.insert(QStringLiteral("value"), QByteArray("two"));
    const CloudRecord written = saveOne(zone->client(), known);  // If-Match on the version read
    EXPECT_EQ(fetch(zone->client()).changes.records.value(0).bytes(QStringLiteral("value")), QByteArray("two"));

    // Another machine writes between our read and our write: never
    // overwritten, also when both writes fall within one second.
    for (int round = 0; round < 2; ++round) {
        CloudRecord read = fetch(zone->client()).changes.records.value(0);
        // "two", "fou" and "thr" are equally long, so the length of the value does not give the
        // change away; the version has to.
        zone->writeElsewhere(prefRecord(r.recordName, round ? "thr" : "fou"));
        read.fields.insert(QStringLiteral("value"), QByteArray("mine"));
        EXPECT_EQ(saveCode(zone->client(), read), 14) << "round " << round;
    }
    EXPECT_NE(fetch(zone->client()).changes.records.value(0).bytes(QStringLiteral("value")), QByteArray("mine"));
    (void)written;
}

// Checks deletions with an old version, with none and with the current one, then what a save and a
// fetch report once the zone is gone.
TEST_P(BackendContract, DeletionsAndAMissingZone) {
    const CloudRecord r = prefRecord(QStringLiteral("pref-appIcon"), "x");
    saveOne(zone->client(), r);
    zone->age(r.recordName);
    FetchReply listed = fetch(zone->client());
    const QString version = listed.changes.versions.value(r.recordName);
    ASSERT_FALSE(version.isEmpty());
    // Deletions are conditional like writes: not over a version we did not
    // read, not without one over a record that exists.
    zone->age(r.recordName);
    zone->writeElsewhere(prefRecord(r.recordName, "yy"));
    zone->age(r.recordName);
    const QString newer = fetch(zone->client()).changes.versions.value(r.recordName);
    // Both cases must give 14, ServerRecordChanged, and leave the record in place for the deletion
    // that follows.
    for (const QString &stale : {version, QString()}) {
        SaveReply refused = save(zone->client(), {}, {RecordDeletion(r.recordName, stale)});
        ASSERT_TRUE(refused.deleted.value(r.recordName).has_value()) << stale.toStdString();
        EXPECT_EQ(refused.deleted.value(r.recordName)->number(), 14) << stale.toStdString();
    }
    // One request with two separate outcomes: the first deletion succeeds with the current
    // version, while the second names a record that was not saved here and gets 11, UnknownItem,
    // without spoiling the first.
    SaveReply reply = save(zone->client(), {}, {RecordDeletion(r.recordName, newer), RecordDeletion(QStringLiteral("pref-themeMode"))});
    EXPECT_EQ(reply.deleted.value(r.recordName, SyncError::make(SyncErrorCode::InternalError)), std::nullopt);
    ASSERT_TRUE(reply.deleted.value(QStringLiteral("pref-themeMode")).has_value());
    EXPECT_EQ(reply.deleted.value(QStringLiteral("pref-themeMode"))->number(), 11);

    zone->removeZone();
    // A missing zone, 26, shows up in the record's own outcome for a save and in the reply's error
    // for a fetch.
    EXPECT_EQ(saveCode(zone->client(), r), 26);
    FetchReply fetched = fetch(zone->client());
    ASSERT_TRUE(fetched.error);
    EXPECT_EQ(fetched.error->number(), 26);
}

TEST_P(BackendContract, DamagedTokenAndForeignNames) {
    // Bytes that are no token must give 21, ChangeTokenExpired, the code on which the engine drops
    // its token and fetches everything.
    FetchReply bad = fetch(zone->client(), QByteArray("not a token"));
    ASSERT_TRUE(bad.error);
    EXPECT_EQ(bad.error->number(), 21);
    CloudRecord evil = prefRecord(QStringLiteral("../outside"), "x");
    // The name would lead out of the zone's folder. Any error will do, as the contract does not
    // fix the code.
    EXPECT_NE(saveCode(zone->client(), evil), 0);
}

// The parameter becomes the end of the test's name, where GoogleTest allows only letters, digits
// and underscores, so a new backend name must keep to these.
INSTANTIATE_TEST_SUITE_P(Backends, BackendContract, ::testing::Values("memory", "webdav"),
                         [](const auto &info) { return std::string(info.param); });

} // namespace
