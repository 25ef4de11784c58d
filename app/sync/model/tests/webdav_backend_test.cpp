// The WebDAV backend's own cases: request counts against Apache, wrong
// credentials, refused addresses, TLS with the test CA, and the replies
// only a hostile or broken server gives (an in-process stub).
#include <gtest/gtest.h>

#include <iostream>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro and Clang through __has_feature. Both branches
// define one name, which the memory test uses to leave out its limit.
#define VN_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested instead of joined with &&, because a preprocessor without __has_feature can't
// parse the call even where the result wouldn't matter.
#define VN_UNDER_ASAN 1
#endif
#endif

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTcpServer>

#include "app/sync/model/no_server_backend.h"
#include "app/sync/model/sync_token.h"
#include "app/sync/model/webdav_backend.h"
#include "app/sync/model/tests/backend_test_support.h"
#include "app/sync/model/tests/stub_http_server.h"

using namespace vendrel;
using vendrel::test::await;
using vendrel::test::StubHttpServer;
using vendrel::test::StubReply;
using vendrel::test::StubRequest;

namespace {

// The change tag is left unset, as for a record that has not come from a server. toFileBytes() on
// the result gives the body that a file on the server holds.
CloudRecord prefRecord(const QString &name, const QByteArray &value) {
    CloudRecord r;
    r.recordType = QStringLiteral("Pref");
    r.recordName = name;
    r.fields.insert(QStringLiteral("value"), value);
    return r;
}

// Every request the manager finished, as "VERB path".
struct RequestLog {
    // The verb is read from the custom attribute, so the "GET" lines expected below depend on the
    // backend sending its reads as custom requests. Lines appear in the order in which requests
    // finish. The lambda keeps a pointer to this log, so the log must stay in place for as long as
    // requests of the manager can finish.
    explicit RequestLog(QNetworkAccessManager &nam) {
        QObject::connect(&nam, &QNetworkAccessManager::finished, [this](QNetworkReply *reply) {
            lines.append(QString::fromLatin1(reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray()) +
                         u' ' + reply->request().url().path());
        });
    }
    QStringList lines;
};

struct PullResult {
    AccountReply account;
    // Empty means that the zone exists or was made.
    std::optional<SyncError> zone;
    FetchReply fetch;
};

// What the engine does before it pushes: account, zone, fetch.
PullResult pull(SyncBackend &b, const QByteArray &token) {
    // Each step is awaited before the next starts, which gives the request log a fixed order. A
    // failed step doesn't stop the later ones; its error stays in the result for the test to
    // check.
    PullResult run;
    run.account = await<AccountReply>([&](auto done) { b.accountStatus(done); });
    run.zone = await<std::optional<SyncError>>([&](auto done) { b.ensureZone(done); });
    run.fetch = await<FetchReply>([&](auto done) { b.fetchChanges(token, done); });
    return run;
}

class ApacheWebDav : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so the tests can rely on the
    // environment variables being there.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("VN_WEBDAV_URL"))
            GTEST_SKIP() << "needs the WebDAV fixture";
    }
    QUrl url() const { return QUrl(QString::fromLocal8Bit(qgetenv("VN_WEBDAV_URL"))); }
    QString user() const { return QString::fromLocal8Bit(qgetenv("VN_WEBDAV_USER")); }
    // A request of another client, beside the backend.
    void raw(const QByteArray &verb, const QUrl &target, const QByteArray &body) {
        // The reply's status isn't checked, so callers see the effect of the request only through
        // the backend's next fetch.
        QNetworkRequest request(target);
        const Secret password = test::passwordFromFile("VN_WEBDAV_PASSWORD_FILE");
        QByteArray credentials = user().toUtf8() + ':' + QByteArray(password.view().data(), qsizetype(password.size()));
        request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
        wipe(credentials);
        QNetworkReply *reply = nam.sendCustomRequest(request, verb, body);
        // Waiting for the finish matters: the change has to be on the server before the backend
        // looks again.
        await<int>([reply](auto done) { QObject::connect(reply, &QNetworkReply::finished, [=] { done(0); }); });
        reply->deleteLater();
    }
    QNetworkAccessManager nam;
};

TEST_F(ApacheWebDav, AnUnchangedRunSendsThreeRequestsAndAChangeOneRead) {
    // A folder of its own, so the contract suite's records do not count.
    const QUrl base = url().resolved(QUrl(QStringLiteral("counts/")));
    // On a second run against the same server the folder already exists and this request is
    // refused, which raw() ignores.
    raw("MKCOL", base, {});
    WebDavBackend dav(&nam, base, user(), test::passwordFromFile("VN_WEBDAV_PASSWORD_FILE"));
    // Creates the zone folder and gives the token from before the three records were written.
    PullResult first = pull(dav, {});
    ASSERT_FALSE(first.fetch.error);
    const QList<CloudRecord> records{prefRecord(QStringLiteral("pref-themeMode"), "a"),
                                     prefRecord(QStringLiteral("pref-appIcon"), "b"),
                                     prefRecord(QStringLiteral("pref-knownTags"), "c")};
    SaveReply saved = await<SaveReply>([&](auto done) { dav.save(records, {}, done); });
    ASSERT_EQ(saved.saved.size(), 3);
    // A second pull after the save, so that this token holds the versions of all three records.
    // With the token from before the save, the next pull would have to read them.
    const QByteArray token = pull(dav, first.fetch.changes.changeToken).fetch.changes.changeToken;

    // Attached only now, so that the setup requests above aren't counted.
    RequestLog log(nam);
    PullResult same = pull(dav, token);
    EXPECT_EQ(same.account.status, AccountStatus::Available);
    EXPECT_TRUE(same.fetch.changes.records.isEmpty());
    // One request for each step of pull(): the account asks the base folder, the zone step sends
    // its MKCOL even though the folder exists, and the fetch lists the zone. There is no GET,
    // because every version in the listing matches the token.
    EXPECT_EQ(log.lines, (QStringList{QStringLiteral("PROPFIND /counts/"), QStringLiteral("MKCOL /counts/VendrelZone/"),
                                      QStringLiteral("PROPFIND /counts/VendrelZone/")}));

    // Another machine changes one record and removes another.
    raw("PUT", base.resolved(QUrl(QStringLiteral("VendrelZone/pref-knownTags.json"))),
        prefRecord(QStringLiteral("pref-knownTags"), "dd").toFileBytes());
    raw("DELETE", base.resolved(QUrl(QStringLiteral("VendrelZone/pref-appIcon.json"))), {});
    // raw() goes through the same manager, so its PUT and DELETE were logged as well and have to
    // be dropped first.
    log.lines.clear();
    // Uses the token from before both changes. pref-knownTags has a new version and is read,
    // pref-appIcon is in the token but no longer in the listing and so counts as deleted, and
    // pref-themeMode is unchanged and costs nothing.
    PullResult next = pull(dav, token);
    ASSERT_FALSE(next.fetch.error);
    EXPECT_EQ(log.lines.filter(QStringLiteral("GET")),
              QStringList{QStringLiteral("GET /counts/VendrelZone/pref-knownTags.json")});
    EXPECT_EQ(next.fetch.changes.deletedIDs, QStringList{QStringLiteral("pref-appIcon")});
    ASSERT_EQ(next.fetch.changes.records.size(), 1);
    EXPECT_EQ(next.fetch.changes.records[0].bytes(QStringLiteral("value")), QByteArray("dd"));
}

// The same rejected password shows up in two ways. The account query doesn't fail: it answers
// NoAccount with a reason that can be shown. A fetch has no such answer and fails with error 9,
// whose text carries the number in front.
TEST_F(ApacheWebDav, WrongPasswordIsNoAccountWithAReason) {
    WebDavBackend dav(&nam, url(), user(), Secret("not-the-password"));
    AccountReply account = await<AccountReply>([&](auto done) { dav.accountStatus(done); });
    EXPECT_FALSE(account.error);
    EXPECT_EQ(account.status, AccountStatus::NoAccount);
    EXPECT_FALSE(account.reason.isEmpty());
    FetchReply fetched = await<FetchReply>([&](auto done) { dav.fetchChanges({}, done); });
    ASSERT_TRUE(fetched.error);
    EXPECT_EQ(fetched.error->number(), 9);
    EXPECT_TRUE(fetched.error->lastErrorText().startsWith(QStringLiteral("[9] ")));
}

TEST_F(ApacheWebDav, ATokenForAnotherServerOrUserCountsAsNone) {
    WebDavBackend dav(&nam, url(), user(), test::passwordFromFile("VN_WEBDAV_PASSWORD_FILE"));
    // Makes the zone folder, so that the fetches below have something to list even when this test
    // runs alone.
    ASSERT_FALSE(await<std::optional<SyncError>>([&](auto done) { dav.ensureZone(done); }));
    // The first token differs only in the server and the second only in the user, so each
    // difference has to be enough by itself. The fetch must not fail over such a token but start
    // again in full.
    for (const SyncToken &token : {SyncToken{QStringLiteral("https://elsewhere.example/"), user(), {}, {}},
                                   SyncToken{dav.serverUrl().toString(), QStringLiteral("someone"), {}, {}}}) {
        FetchReply fetched = await<FetchReply>([&](auto done) { dav.fetchChanges(token.encode(), done); });
        ASSERT_FALSE(fetched.error);
        EXPECT_TRUE(fetched.changes.fullFetch);
    }
}

TEST(WebDavAddresses, RefusedBeforeAnyRequest) {
    QNetworkAccessManager nam;
    RequestLog log(nam);
    // Plain http to a host other than this machine, even one on a private network, a scheme that
    // isn't HTTP, an address without a scheme, and one without a host. QUrl reads
    // "dav.example.org" as a relative path, so its scheme and host are both empty.
    for (const char *address : {"http://dav.example.org/", "http://192.168.1.2/", "ftp://127.0.0.1/", "dav.example.org",
                                "https:///nohost"}) {
        WebDavBackend dav(&nam, QUrl(QString::fromLatin1(address)), QStringLiteral("u"), Secret("p"));
        EXPECT_FALSE(WebDavBackend::refusal(QUrl(QString::fromLatin1(address))).isEmpty()) << address;
        // A refused address is an error with number 1, unlike a missing server or a wrong
        // password, which answer NoAccount without an error.
        AccountReply account = await<AccountReply>([&](auto done) { dav.accountStatus(done); });
        ASSERT_TRUE(account.error) << address;
        EXPECT_EQ(account.error->number(), 1);
        FetchReply fetched = await<FetchReply>([&](auto done) { dav.fetchChanges({}, done); });
        EXPECT_TRUE(fetched.error) << address;
    }
    // The other side of the rule: https to a remote host passes, and so does plain http to the
    // loopback names and addresses, where nothing leaves the machine.
    for (const char *address : {"https://dav.example.org/", "http://127.0.0.1:8080/dav", "http://[::1]/", "http://localhost/"})
        EXPECT_TRUE(WebDavBackend::refusal(QUrl(QString::fromLatin1(address))).isEmpty()) << address;
    // Covers both loops: the refusal is decided from the address alone.
    EXPECT_TRUE(log.lines.isEmpty());
}

// Having no server is a normal state, so the account query answers without an error, while a fetch
// does fail. The empty containerEnvironment() is what sync_profile_driver.cpp uses to tell this
// backend from one with a server.
TEST(WebDavAddresses, NoServerMeansNoAccountAndNoRequest) {
    NoServerBackend none;
    AccountReply account = await<AccountReply>([&](auto done) { none.accountStatus(done); });
    EXPECT_FALSE(account.error);
    EXPECT_EQ(account.status, AccountStatus::NoAccount);
    EXPECT_TRUE(await<FetchReply>([&](auto done) { none.fetchChanges({}, done); }).error);
    EXPECT_TRUE(none.containerEnvironment().isEmpty());
}

TEST(WebDavTransport, ARefusedConnectionIsANetworkFailure) {
    // Port 0 lets the system choose a free port. Closing the server again leaves a port number
    // where nobody listens, so the connection is refused at once instead of running into a
    // timeout.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    QNetworkAccessManager nam;
    WebDavBackend dav(&nam, QUrl(QStringLiteral("http://127.0.0.1:%1/dav/").arg(port)), QStringLiteral("u"), Secret("p"));
    AccountReply account = await<AccountReply>([&](auto done) { dav.accountStatus(done); });
    ASSERT_TRUE(account.error);
    EXPECT_EQ(account.error->number(), 4);
}

TEST(WebDavTransport, TlsWithTheTestCaWorksAndAnUntrustedCertificateFails) {
    if (qEnvironmentVariableIsEmpty("VN_HTTPS_URL"))
        GTEST_SKIP() << "needs the HTTPS fixture";
    const QUrl url(QString::fromLocal8Bit(qgetenv("VN_HTTPS_URL")));
    // A manager of its own for each setting: the manager keeps connections
    // per host and port, with the TLS settings they were made with.
    {
        // With the default settings the test CA is unknown, so the handshake has to fail.
        QNetworkAccessManager nam;
        WebDavBackend dav(&nam, url, QStringLiteral("u"), Secret("p"));
        AccountReply account = await<AccountReply>([&](auto done) { dav.accountStatus(done); });
        ASSERT_TRUE(account.error);
        EXPECT_EQ(account.error->number(), 1) << "no retry for a certificate that is not trusted";
        EXPECT_TRUE(account.error->text.contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
            << account.error->text.toStdString();
    }
    {
        QNetworkAccessManager nam;
        WebDavBackend dav(&nam, url, QStringLiteral("u"), Secret("p"));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // The added CA is what makes this case pass. The third block leaves it out and keeps the
        // rest of the settings the same.
        ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(qgetenv("VN_HTTPS_CA"))));
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);  // ignored: the backend always verifies
        dav.setSslConfiguration(ssl);
        AccountReply account = await<AccountReply>([&](auto done) { dav.accountStatus(done); });
        // The test server speaks no WebDAV: an HTTP status came back over a verified TLS connection.
        ASSERT_TRUE(account.error);
        EXPECT_TRUE(account.error->text.contains(QStringLiteral("HTTP status"))) << account.error->text.toStdString();
    }
    {
        // VerifyNone without the CA must still fail on the certificate. Without this block, the
        // success above could also have come from verification being switched off.
        QNetworkAccessManager nam;
        WebDavBackend dav(&nam, url, QStringLiteral("u"), Secret("p"));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        dav.setSslConfiguration(ssl);
        AccountReply account = await<AccountReply>([&](auto done) { dav.accountStatus(done); });
        ASSERT_TRUE(account.error);
        EXPECT_TRUE(account.error->text.contains(QStringLiteral("certificate"), Qt::CaseInsensitive));
    }
}

// ---- A hostile or struggling server ----

const QByteArray kZonePath = "/dav/VendrelZone/";

// Builds the answer to a PROPFIND on the zone. The folder itself comes first, as in a real
// listing, so an empty list of files still gives a valid reply that means "no records". A file
// with an empty etag gets no getetag element at all, which is how a server without ETags looks.
QByteArray listingOf(const QList<std::pair<QByteArray, QByteArray>> &files) {
    QByteArray xml = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>" + kZonePath +
                     "</D:href></D:response>";
    for (const auto &[name, etag] : files) {
        xml += "<D:response><D:href>" + kZonePath + name + ".json</D:href><D:propstat><D:prop>";
        if (!etag.isEmpty())
            xml += "<D:getetag>" + etag + "</D:getetag>";
        xml += "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    }
    return xml + "</D:multistatus>";
}

const QByteArray kGoodRecord = prefRecord(QStringLiteral("pref-themeMode"), "dark").toFileBytes();

TEST(HostileServer, BadListingsFailTheFetchAndNeverReadAsDeletions) {
    // Each reply could be mistaken for a listing without pref-themeMode. The two closing tags at
    // the end take 29 characters, so chopping 30 leaves a complete-looking entry in a document
    // that never closes. The listing sent with status 200 is well formed and empty, so only its
    // status gives it away.
    const struct {
        const char *what;
        StubReply reply;
    } cases[] = {
        {"HTML", {207, {{"Content-Type", "text/html"}}, "<html><body>Sign in</body></html>", 0, false}},
        {"truncated XML", {207, {}, listingOf({{"pref-themeMode", "\"1\""}}).chopped(30), 0, false}},
        {"200 instead of 207", {200, {}, listingOf({}), 0, false}},
        {"100 MB listing", {207, {}, "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">", 100LL << 20, false}},
    };
    for (const auto &c : cases) {
        StubHttpServer stub([&](const StubRequest &) { return c.reply; });
        QNetworkAccessManager nam;
        WebDavBackend dav(&nam, stub.url(), QStringLiteral("u"), Secret("p"));
        // The token says that pref-themeMode was there before. If a bad reply were read as an
        // empty folder, that record would come out as deleted, and the caller would remove local
        // data.
        const QByteArray token =
            SyncToken{dav.serverUrl().toString(), QStringLiteral("u"), {}, {{QStringLiteral("pref-themeMode"), QStringLiteral("\"1\"")}}}
                .encode();
        FetchReply fetched = await<FetchReply>([&](auto done) { dav.fetchChanges(token, done); });
        ASSERT_TRUE(fetched.error) << c.what;
        EXPECT_EQ(fetched.error->number(), 1) << c.what;
        EXPECT_TRUE(fetched.changes.deletedIDs.isEmpty()) << c.what;
    }
}

TEST(HostileServer, BadRecordsAreSkippedAndStayOutOfTheSnapshot) {
    // One good record and four that can't be used: a body that isn't JSON, JSON whose fields
    // aren't an object, a body of 50 MiB, and a good body without a version.
    QMap<QByteArray, StubReply> files{
        {"pref-themeMode", {200, {{"ETag", "\"t1\""}}, kGoodRecord, 0, false}},
        {"pref-appIcon", {200, {{"ETag", "\"t2\""}}, "<html>oops</html>", 0, false}},
        {"pref-knownTags", {200, {{"ETag", "\"t3\""}}, "{\"recordType\":\"Pref\",\"fields\":7}", 0, false}},
        {"pref-snippets", {200, {{"ETag", "\"t4\""}}, "{", 50LL << 20, false}},
        {"pref-updatePolicy", {200, {}, kGoodRecord, 0, false}},  // no ETag anywhere
    };
    StubHttpServer stub([&](const StubRequest &request) -> StubReply {
        if (request.method == "PROPFIND")
            return {207, {}, listingOf({{"pref-themeMode", "\"t1\""}, {"pref-appIcon", "\"t2\""},
                                        {"pref-knownTags", "\"t3\""}, {"pref-snippets", "\"t4\""},
                                        {"pref-updatePolicy", ""}}), 0, false};
        // Cuts the folder in front and the five characters of ".json" at the end:
        // "/dav/VendrelZone/pref-appIcon.json" becomes "pref-appIcon". Names outside the map get a
        // 404.
        const QByteArray name = request.path.mid(kZonePath.size()).chopped(5);
        return files.value(name, StubReply{404, {}, {}, 0, false});
    });
    QNetworkAccessManager nam;
    WebDavBackend dav(&nam, stub.url(), QStringLiteral("u"), Secret("p"));
    // Every name was known before: a skipped record must not become a deletion.
    SyncToken before{dav.serverUrl().toString(), QStringLiteral("u"), {}, {}};
    // The version "old" matches nothing in the listing, so none of the records can be passed over
    // as unchanged.
    for (const char *name : {"pref-themeMode", "pref-appIcon", "pref-knownTags", "pref-snippets", "pref-updatePolicy"})
        before.versions.insert(QString::fromLatin1(name), QStringLiteral("\"old\""));
    FetchReply fetched = await<FetchReply>([&](auto done) { dav.fetchChanges(before.encode(), done); });
    ASSERT_FALSE(fetched.error);
    ASSERT_EQ(fetched.changes.records.size(), 1);
    EXPECT_EQ(fetched.changes.records[0].recordName, QStringLiteral("pref-themeMode"));
    EXPECT_EQ(fetched.changes.records[0].changeTag, QStringLiteral("\"t1\""));
    EXPECT_TRUE(fetched.changes.deletedIDs.isEmpty());
    // All five names count as present, including the four that were skipped. That is what keeps
    // them out of deletedIDs.
    EXPECT_EQ(fetched.changes.allIDs.size(), 5);
    std::optional<SyncToken> after = SyncToken::decode(fetched.changes.changeToken);
    ASSERT_TRUE(after);
    // A skipped record gets no version in the new token, so the next fetch sees it as changed and
    // tries it again. If its version were kept, a copy repaired later under the same ETag would
    // never be read.
    EXPECT_EQ(after->versions.keys(), QStringList{QStringLiteral("pref-themeMode")});
}

// Peak resident memory since the last reset, in bytes.
qint64 peakRss() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
// Writing 5 to this file makes Linux set the peak back to what the process holds now. Without it,
// an earlier and larger test would hide the growth of a later one.
void resetPeakRss() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

TEST(HostileServer, HugeRepliesWithoutALengthAreCutAtTheirCap) {
    // No Content-Length: only reading shows the size. A 100 MB listing and
    // a 50 MB record must stop at their caps, not sit in memory.
    const QList<std::pair<QByteArray, QByteArray>> noLength{{vendrel::test::kNoLength, "1"}};
    const QByteArray openListing = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">";
    const struct {
        const char *what;
        StubReply listing;
        StubReply record;
        // The two cases end differently. Without a complete listing nothing is known about the
        // folder, so the fetch fails. One oversized record is only skipped, and the fetch succeeds
        // without it.
        bool fetchFails;
    } cases[] = {
        {"100 MB listing", {207, noLength, openListing, 100LL << 20, false}, {404, {}, {}, 0, false}, true},
        {"50 MB record", {207, {}, listingOf({{"pref-snippets", "\"t\""}}), 0, false},
         {200, {{vendrel::test::kNoLength, "1"}, {"ETag", "\"t\""}}, "{", 50LL << 20, false}, false},
    };
    for (const auto &c : cases) {
        StubHttpServer stub([&](const StubRequest &request) { return request.method == "PROPFIND" ? c.listing : c.record; });
        QNetworkAccessManager nam;
        WebDavBackend dav(&nam, stub.url(), QStringLiteral("u"), Secret("p"));
        // Reset for each case, so that the baseline doesn't include the peak of the case before.
        resetPeakRss();
        const qint64 before = peakRss();
        FetchReply fetched = await<FetchReply>([&](auto done) { dav.fetchChanges({}, done); }, 120'000);
        const qint64 grown = peakRss() - before;
        EXPECT_EQ(bool(fetched.error), c.fetchFails) << c.what;
        if (fetched.error) {
            EXPECT_EQ(fetched.error->number(), 1) << c.what;
        }
        EXPECT_TRUE(fetched.changes.records.isEmpty()) << c.what;
        EXPECT_TRUE(fetched.changes.deletedIDs.isEmpty()) << c.what;
        // Shows that the peak could be read at all. With -1 from peakRss() the difference would
        // say nothing, and the limit below could pass by accident.
        ASSERT_GT(before, 0);
        // The cap (16 MiB), the buffer's growth and the parser: far below the
        // reply. (The address sanitizer keeps freed blocks in quarantine, so
        // its peak says nothing about what the code holds.)
#ifndef VN_UNDER_ASAN
        EXPECT_LT(grown, 64LL << 20) << c.what << ": peak grew by " << grown;
#endif
        std::cout << c.what << ": peak grew by " << grown / 1024 << " KiB\n";
    }
}

TEST(HostileServer, OneRecordsCopyGoodDamagedOrGone) {
    // An error of 0 stands for none. A missing file is neither a record nor an error, so callers
    // can tell "deleted" from "could not be read". A damaged file does give a record, with an
    // empty type. Its weak ETag W/"d" is reported as "d", without the prefix.
    const struct {
        const char *what;
        StubReply reply;
        bool record;
        QString type;
        QString tag;
        int error;
    } cases[] = {
        {"good", {200, {{"ETag", "\"g\""}}, kGoodRecord, 0, false}, true, QStringLiteral("Pref"), QStringLiteral("\"g\""), 0},
        // Damaged: no reader applies it, and its version lets a good copy replace it.
        {"damaged", {200, {{"ETag", "W/\"d\""}}, "<html>oops</html>", 0, false}, true, QString(), QStringLiteral("\"d\""), 0},
        {"no ETag", {200, {}, kGoodRecord, 0, false}, false, QString(), QString(), 1},
        {"gone", {404, {}, {}, 0, false}, false, QString(), QString(), 0},
        {"server error", {503, {}, {}, 0, false}, false, QString(), QString(), 6},
    };
    for (const auto &c : cases) {
        StubHttpServer stub([&](const StubRequest &) { return c.reply; });
        QNetworkAccessManager nam;
        WebDavBackend dav(&nam, stub.url(), QStringLiteral("u"), Secret("p"));
        RecordReply reply = await<RecordReply>([&](auto done) { dav.fetchRecord(QStringLiteral("pref-themeMode"), done); });
        EXPECT_EQ(reply.record.has_value(), c.record) << c.what;
        EXPECT_EQ(reply.error ? reply.error->number() : 0, c.error) << c.what;
        if (reply.record) {
            EXPECT_EQ(reply.record->recordType, c.type) << c.what;
            EXPECT_EQ(reply.record->changeTag, c.tag) << c.what;
            EXPECT_EQ(reply.record->recordName, QStringLiteral("pref-themeMode")) << c.what;
        }
        // Exactly one GET: a single record is read without a listing first and without a second
        // try, even after the 503. Stopping here on a wrong count also protects the index below.
        ASSERT_EQ(stub.requests.size(), 1) << c.what;
        EXPECT_EQ(stub.requests[0].method, QByteArray("GET")) << c.what;
    }
}

TEST(HostileServer, StatusesMapToTheirCodes) {
    // Retry-After is passed on in seconds, and a reply without it leaves the delay unset instead
    // of 0. Statuses without a number of their own, here 500 and 302, fall back to 1.
    const struct {
        int status;
        QByteArray retryAfter;
        int code;
        std::optional<double> delay;
    } cases[] = {
        {503, "12", 6, 12.0}, {503, "", 6, std::nullopt}, {429, "30", 7, 30.0}, {507, "", 25, std::nullopt},
        {423, "", 23, std::nullopt}, {500, "", 1, std::nullopt}, {302, "", 1, std::nullopt},
    };
    for (const auto &c : cases) {
        StubHttpServer stub([&](const StubRequest &) {
            StubReply reply{c.status, {}, {}, 0, false};
            if (!c.retryAfter.isEmpty())
                reply.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", c.retryAfter));
            // The target is a different port, where nothing is expected to listen. Following the
            // redirect would end as a network failure, number 4, and not as the 1 that the table
            // asks for.
            if (c.status == 302)
                reply.headers.append(std::pair<QByteArray, QByteArray>("Location", "http://127.0.0.1:1/elsewhere"));
            return reply;
        });
        QNetworkAccessManager nam;
        WebDavBackend dav(&nam, stub.url(), QStringLiteral("u"), Secret("p"));
        SaveReply saved = await<SaveReply>([&](auto done) {
            dav.save({prefRecord(QStringLiteral("pref-themeMode"), "x")}, {}, done);
        });
        // save() reports for each record by name, either the stored record or an error. If the
        // name were missing, the default CloudRecord would make the next check fail, so a lost
        // answer can't pass as an error.
        const auto outcome = saved.saved.value(QStringLiteral("pref-themeMode"), CloudRecord{});
        ASSERT_TRUE(std::holds_alternative<SyncError>(outcome)) << c.status;
        EXPECT_EQ(std::get<SyncError>(outcome).number(), c.code) << c.status;
        EXPECT_EQ(std::get<SyncError>(outcome).retryAfter, c.delay) << c.status;
        EXPECT_EQ(stub.requests.size(), 1) << c.status;  // a redirect is not followed
    }
}

TEST(HostileServer, ASilentServerTimesOutAsANetworkFailure) {
    // The last value keeps the stub from answering: the connection is accepted, but no reply
    // comes.
    StubHttpServer stub([](const StubRequest &) { return StubReply{200, {}, {}, 0, true}; });
    QNetworkAccessManager nam;
    WebDavBackend dav(&nam, stub.url(), QStringLiteral("u"), Secret("p"));
    // 300 milliseconds, so that the test ends quickly. The result is the same number 4 as for a
    // refused connection, so callers can treat both as a server that can't be reached.
    dav.setTransferTimeout(300);
    AccountReply account = await<AccountReply>([&](auto done) { dav.accountStatus(done); });
    ASSERT_TRUE(account.error);
    EXPECT_EQ(account.error->number(), 4);
}

TEST(HostileServer, ThePasswordTravelsOnlyInTheAuthorizationHeader) {
    StubHttpServer stub([](const StubRequest &) { return StubReply{207, {}, listingOf({}), 0, false}; });
    QNetworkAccessManager nam;
    QUrl withCredentials = stub.url();
    // The address carries a password that differs from the one in the Secret. This shows which of
    // the two is sent and whether the typed one leaks into anything that is kept.
    withCredentials.setUserInfo(QStringLiteral("u:typed-pw"));
    WebDavBackend dav(&nam, withCredentials, QStringLiteral("u"), Secret("s3cret-pw"));
    FetchReply fetched = await<FetchReply>([&](auto done) { dav.fetchChanges({}, done); });
    ASSERT_FALSE(fetched.error);
    ASSERT_EQ(stub.requests.size(), 1);
    // The header must be built from the user and the Secret. With the password from the address,
    // the Base64 text would be different.
    EXPECT_TRUE(stub.requests[0].head.contains("Authorization: Basic " + QByteArray("u:s3cret-pw").toBase64()));
    // The change token names the server and the user and is kept in the preferences, so it must
    // hold neither password. The Base64 form is checked as well, because a copied header would not
    // contain the plain text.
    EXPECT_FALSE(fetched.changes.changeToken.contains("s3cret"));
    EXPECT_FALSE(fetched.changes.changeToken.contains("typed-pw"));
    EXPECT_FALSE(fetched.changes.changeToken.contains(QByteArray("u:s3cret-pw").toBase64()));
}

} // namespace
