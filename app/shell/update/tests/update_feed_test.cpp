// The checker: the version feed over the local HTTPS server, TLS
// verification, the due check with a set clock, snoozing and the offer's
// texts, and the release signature against python3-cryptography's.
#include "app/shell/update/tests/update_test_support.h"
#include "app/shell/update/update_checker.h"
#include "app/shell/update/update_signature.h"
#include "app/shell/update/version_feed.h"
#include "core/settings/preferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace vendrel {
namespace {

using namespace vendrel::test;

// 64 hex digits in upper case, so that the expected kUpperDigest.toLower() shows that the checker
// lower-cases what it reads.
const QString kUpperDigest = QStringLiteral(
    "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF");

// One UpdateChecker with its own preferences file, network and clock. The order of the members
// matters: prefs takes its path from dir, and checker is declared last so that it is destroyed
// first, while the prefs, network and clock it points to still exist.
struct Checker {
    explicit Checker(const QString &feed, QString running = QStringLiteral("1.3.9"),
                     QNetworkAccessManager *net = nullptr)
        : dir(stateDir() + QStringLiteral("/feed-XXXXXX")),
          prefs(dir.filePath(QStringLiteral("Vendrel.conf"))) {
        UpdateConfig c;
        c.baseUrl = QUrl(feed.startsWith(QLatin1String("https://")) ? feed
                                                                     : httpsUrl() + feed + QLatin1Char('/'));
        c.currentVersion = std::move(running);
        // The clock is read at each call, so a test moves time by assigning to clock after the
        // checker has been built, as DueCheckTable does.
        c.now = [this] { return clock; };
        checker = std::make_unique<UpdateChecker>(&prefs, net ? net : &network, c);
    }
    // A check, waited for; its outcome.
    UpdateChecker::CheckOutcome check(bool user) {
        std::optional<UpdateChecker::CheckOutcome> got;
        checker->check(user, [&](UpdateChecker::CheckOutcome o) { got = o; });
        // A wait that runs out records a failure but does not stop the test. value_or() then
        // returns a default outcome instead of reading an empty optional.
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }));
        return got.value_or(UpdateChecker::CheckOutcome{});
    }
    QTemporaryDir dir;
    Preferences prefs;
    TrustingNetwork network;
    // Not zero, because a last check of 0.0 stands for "never checked": the tests can then tell a
    // recorded check from none.
    double clock = 1'000'000;
    std::unique_ptr<UpdateChecker> checker;
};

void serve(const QString &feed, const QByteArray &body) {
    writeFile(httpsRoot() + QLatin1Char('/') + feed + QStringLiteral("/VERSION"), body);
}

TEST(UpdateFeed, VersionFileTable) {
    struct Case {
        const char *name;
        std::optional<QByteArray> body; // none: no file (404)
        const char *running;
        bool ok;
        QString error;
        // With ok true, nullopt means that the file was read but gave nothing to offer. The
        // outcome of the check and the offer are separate results.
        std::optional<QString> offered;
        std::optional<QString> sha256;
    };
    const QString notFound = QStringLiteral("VERSION request failed");
    const QString tooLarge = QStringLiteral("VERSION file is too large");
    const QString empty = QStringLiteral("VERSION file is empty");
    // The size limit itself: "1.4.0\n" is 6 bytes and the 1018 spaces bring it to 1024, which is
    // accepted. The "1025" row adds one more space and is refused.
    const QByteArray exact = QByteArray("1.4.0\n") + QByteArray(1024 - 6, ' ');
    // Some rows are easy to misread. A tab does not separate the fields, so "tab-joins" is one
    // long word that is no version. A digest counts on the version's own line, and a malformed one
    // is dropped while the version is still offered. Zero bytes are an error, but blank lines are
    // a good check without an offer. "1.4" equals "1.4.0". The split string literals keep a hex
    // escape from swallowing the digit after it.
    const std::vector<Case> cases = {
        {"plain", QByteArray("1.4.0\n"), "1.3.9", true, {}, QStringLiteral("1.4.0"), std::nullopt},
        {"digest", "v1.4.0 " + kUpperDigest.toLatin1() + " more\n", "1.3.9", true, {},
         QStringLiteral("v1.4.0"), kUpperDigest.toLower()},
        {"blank-lines", QByteArray("\n\r\n\x0b\x0c" "1.4.0"), "1.3.9", true, {}, QStringLiteral("1.4.0"),
         std::nullopt},
        {"unicode-breaks", "\xe2\x80\xa8\xc2\x85" "2.0 " + kUpperDigest.toUtf8(), "1.3.9", true, {},
         QStringLiteral("2.0"), kUpperDigest.toLower()},
        {"digest-next-line", "1.4.0\n" + kUpperDigest.toLatin1(), "1.3.9", true, {},
         QStringLiteral("1.4.0"), std::nullopt},
        {"tab-joins", "1.4.0\t" + kUpperDigest.toUtf8(), "1.3.9", true, {}, std::nullopt,
         std::nullopt},
        {"short-digest", "1.4.0 " + kUpperDigest.left(63).toLatin1(), "1.3.9", true, {},
         QStringLiteral("1.4.0"), std::nullopt},
        {"bad-digest", "1.4.0 " + kUpperDigest.left(63).toLatin1() + "g", "1.3.9",
         true, {}, QStringLiteral("1.4.0"), std::nullopt},
        {"equal", QByteArray("1.4\n"), "1.4.0", true, {}, std::nullopt, std::nullopt},
        {"older", QByteArray("1.3.8\n"), "1.3.9", true, {}, std::nullopt, std::nullopt},
        {"not-a-version", QByteArray("latest\n"), "1.3.9", true, {}, std::nullopt, std::nullopt},
        {"running-unreadable", QByteArray("9.0\n"), "1.3.9-beta", true, {}, std::nullopt, std::nullopt},
        {"running-four-parts", QByteArray("9.0\n"), "1.2.3.4", true, {}, std::nullopt, std::nullopt},
        {"exactly-1024", exact, "1.3.9", true, {}, QStringLiteral("1.4.0"), std::nullopt},
        {"1025", exact + ' ', "1.3.9", false, tooLarge, std::nullopt, std::nullopt},
        {"large", QByteArray(200000, '1'), "1.3.9", false, tooLarge, std::nullopt, std::nullopt},
        {"empty", QByteArray(""), "1.3.9", false, empty, std::nullopt, std::nullopt},
        {"blank", QByteArray(" \n\n\r\n"), "1.3.9", true, {}, std::nullopt, std::nullopt},
        {"not-utf8", QByteArray("1.4.0 \xff\xfe\n"), "1.3.9", false, empty, std::nullopt, std::nullopt},
        {"missing", std::nullopt, "1.3.9", false, notFound, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row, so that the row without a body finds no VERSION file written by
        // another row.
        const QString feed = QStringLiteral("feed-") + QLatin1String(c.name);
        if (c.body)
            serve(feed, *c.body);
        Checker k(feed, QLatin1String(c.running));
        // A stale offer stays when the check fails, and goes when it reads.
        k.checker->check(true);
        // The check above is not waited for, so this one is asked for before the event loop can
        // deliver the first reply. Its callback must still come, and checking() must be false by
        // then.
        const auto outcome = k.check(false);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_FALSE(k.checker->checking());
        if (c.ok) {
            EXPECT_EQ(k.checker->lastCheckAt(), k.clock);
            // ASSERT rather than EXPECT, since the lines below dereference the optional.
            ASSERT_EQ(k.checker->available().has_value(), c.offered.has_value());
            if (c.offered) {
                EXPECT_EQ(k.checker->available()->versionString, *c.offered);
                EXPECT_EQ(k.checker->available()->sha256, c.sha256);
            }
        } else {
            // A failed check is not recorded as done. The time stays 0, which DueCheckTable shows
            // to be due at once, so a failure does not use up the interval.
            EXPECT_EQ(k.checker->lastCheckAt(), 0.0);
            EXPECT_FALSE(k.checker->available());
        }
    }
}

// A redirect that stays on https is followed, and the offer comes from the file at its end. The
// "downgrade" row of the next test is the opposite case.
TEST(UpdateFeed, FollowsAnHttpsRedirect) {
    // The server answers a folder asked without its slash with a 301 to the
    // slash form, and then serves its index.html.
    writeFile(httpsRoot() + QStringLiteral("/feed-redirect/VERSION/index.html"), "1.4.0\n");
    Checker k(QStringLiteral("feed-redirect"));
    EXPECT_TRUE(k.check(true).ok);
    ASSERT_TRUE(k.checker->available());
    EXPECT_EQ(k.checker->available()->versionString, QStringLiteral("1.4.0"));
}

// Answers a folder of files can't give (feed_edge_server.py): a status of
// 500, an announced length over the cap with the body held back, bodies
// without a length, redirects to http and to https, an expired certificate.
TEST(UpdateFeed, ServerAnswersTable) {
    QProcess server;
    server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VN_FEED_EDGE_SERVER)});
    ASSERT_TRUE(server.waitForStarted(10000));
    // The server's first line carries the ports, so no address can be built before it has arrived.
    ASSERT_TRUE(waitUntil([&] { return server.canReadLine(); }, 30000));
    const QStringList info = QString::fromLatin1(server.readLine()).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(info.size(), 4);
    const QString base = QStringLiteral("https://127.0.0.1:") + info[0] + QLatin1Char('/');
    // Shared by the checkers below in place of their own network, and declared before them because
    // they keep a pointer to it.
    TrustingNetwork network({}, info[3]);
    struct Case {
        const char *path;
        bool ok;
        QString error;
    };
    // The two "too large" rows reach the limit in different ways. With "length1025" the body never
    // comes, so the announced length alone must end the check. "unsized" announces none, so the
    // bytes have to be counted as they arrive.
    const std::vector<Case> cases = {
        {"status500", false, QStringLiteral("VERSION request failed")},
        {"length1025", false, QStringLiteral("VERSION file is too large")},
        {"unsized", false, QStringLiteral("VERSION file is too large")},
        {"unsized-ok", true, {}},
        {"downgrade", false, QStringLiteral("VERSION request failed")},
        {"upgrade-ok", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        Checker k(base + QLatin1String(c.path) + QLatin1Char('/'), QStringLiteral("1.3.9"), &network);
        const auto outcome = k.check(true);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(k.checker->available().has_value(), c.ok);
        EXPECT_EQ(k.checker->lastCheckAt(), c.ok ? k.clock : 0.0);
    }
    // A certificate of the trusted CA whose validity has ended.
    Checker expired(QStringLiteral("https://127.0.0.1:") + info[2] + QStringLiteral("/unsized-ok/"),
                    QStringLiteral("1.3.9"), &network);
    // The same path succeeds in the table above, so this failure comes from the certificate and
    // not from the answer.
    const auto outcome = expired.check(true);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.error.contains(QStringLiteral("expired"), Qt::CaseInsensitive))
        << outcome.error.toStdString();
    EXPECT_FALSE(expired.checker->available());

    // End of input tells the server to stop. If an ASSERT returns earlier, the QProcess destructor
    // kills it instead.
    server.closeWriteChannel();
    EXPECT_TRUE(server.waitForFinished(10000));
}

TEST(UpdateFeed, TlsIsAlwaysVerified) {
    // 9.9.9 is far above the running 1.0, so a connection that was wrongly accepted would show up
    // as an offer.
    serve(QStringLiteral("feed-tls"), "9.9.9\n");
    QNetworkAccessManager untrusting;
    TrustingNetwork wrongName(QStringLiteral("wrong.example"));
    // The cast gives both elements the same pointer type. Without it the type of the braced list
    // could not be deduced.
    for (QNetworkAccessManager *net : {&untrusting, static_cast<QNetworkAccessManager *>(&wrongName)}) {
        Checker k(QStringLiteral("feed-tls"), QStringLiteral("1.0"), net);
        const auto outcome = k.check(true);
        EXPECT_FALSE(outcome.ok);
        EXPECT_FALSE(outcome.error.isEmpty());
        EXPECT_NE(outcome.error, QStringLiteral("VERSION request failed")); // the TLS error's own text
        EXPECT_EQ(k.checker->lastCheckAt(), 0.0);
        EXPECT_FALSE(k.checker->available());
    }
    // The same server with the CA trusted answers.
    Checker k(QStringLiteral("feed-tls"), QStringLiteral("1.0"));
    // The control for the loop above: the feed itself is good, so the refusals there were about
    // TLS.
    EXPECT_TRUE(k.check(true).ok);
    EXPECT_TRUE(k.checker->available());
}

TEST(UpdateFeed, NonHttpsBaseIsRefused) {
    QTemporaryDir dir(stateDir() + QStringLiteral("/plain-XXXXXX"));
    Preferences prefs(dir.filePath(QStringLiteral("Vendrel.conf")));
    TrustingNetwork net;
    UpdateConfig c;
    // Same host and port, with the scheme alone changed. The refusal carries the text of an
    // ordinary failed request.
    c.baseUrl = QUrl(httpsUrl().replace(QStringLiteral("https:"), QStringLiteral("http:")));
    c.currentVersion = QStringLiteral("1.0");
    UpdateChecker checker(&prefs, &net, c);
    std::optional<UpdateChecker::CheckOutcome> got;
    checker.check(true, [&](auto o) { got = o; });
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_EQ(got->error, QStringLiteral("VERSION request failed"));
}

TEST(UpdateChecker, DueCheckTable) {
    serve(QStringLiteral("feed-due"), "1.4.0\n");
    struct Case {
        const char *policy;
        const char *frequency;
        double last;
        double now;
        bool due;
    };
    const double day = 86'400;
    // Pairs of rows stand on either side of a limit. Daily after 1e6 is not due at 86399 seconds
    // and is due at 86400. Weekly turns at 7 days, and a month counts as 30 days, so 29 are too
    // few. In the last row now - last is -1e6, which is not due either.
    const std::vector<Case> cases = {
        {"notify", "weekly", 0, 1.7e9, true}, // never checked: due at once
        {"install", "daily", 0, 1.7e9, true},
        {"notify", "monthly", 0, 1.7e9, true},
        {"notify", "never", 0, 1e12, false},
        {"off", "daily", 0, 1e12, false},
        {"something", "daily", 0, 1e12, true}, // an unknown policy counts as on
        {"notify", "daily", 1e6, 1e6 + day - 1, false},
        {"notify", "daily", 1e6, 1e6 + day, true},
        {"notify", "weekly", 1e6, 1e6 + 7 * day - 1, false},
        {"notify", "fortnightly", 1e6, 1e6 + 7 * day, true}, // unknown: weekly
        {"notify", "monthly", 1e6, 1e6 + 29 * day, false},
        {"notify", "monthly", 1e6, 1e6 + 30 * day, true},
        {"notify", "daily", 2e6, 1e6, false}, // a stored time in the future
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.policy) + "/" + c.frequency + " " + std::to_string(c.now));
        Checker k(QStringLiteral("feed-due"));
        k.checker->setPolicy(QLatin1String(c.policy));
        k.checker->setFrequency(QLatin1String(c.frequency));
        // Written straight to the preference, as if an earlier run of the program had stored it.
        k.prefs.setDouble(prefs::kLastUpdateCheckAt, c.last);
        k.clock = c.now;
        k.checker->checkIfDue();
        // A due check starts within the call, so checking() already tells the answer here without
        // running the event loop.
        EXPECT_EQ(k.checker->checking(), c.due);
        if (c.due) {
            ASSERT_TRUE(waitUntil([&] { return !k.checker->checking(); }));
            EXPECT_EQ(k.checker->lastCheckAt(), c.now);
            EXPECT_TRUE(k.checker->available());
            // Checked now: not due again until the interval passes.
            k.checker->checkIfDue();
            EXPECT_FALSE(k.checker->checking());
        }
    }
}

TEST(UpdateChecker, HourlyTimer) {
    serve(QStringLiteral("feed-timer"), "1.4.0\n");
    Checker k(QStringLiteral("feed-timer"));
    ASSERT_TRUE(k.checker->dueTimer());
    EXPECT_TRUE(k.checker->dueTimer()->isActive());
    EXPECT_EQ(k.checker->dueTimer()->interval(), 3600 * 1000);
    // No check was ever stored, so one is due already, yet creating the checker must not start it.
    // The first comes with a tick of the timer.
    EXPECT_FALSE(k.checker->checking()); // nothing at creation
    // A tick runs the due check (the hour shortened for the test).
    const_cast<QTimer *>(k.checker->dueTimer())->setInterval(10);
    ASSERT_TRUE(waitUntil([&] { return k.checker->available().has_value(); }));
    EXPECT_TRUE(k.checker->available());
}

TEST(UpdateChecker, SnoozeAndOfferTexts) {
    serve(QStringLiteral("feed-snooze"), "1.4.0\n");
    Checker k(QStringLiteral("feed-snooze"));
    std::vector<QUrl> opened;
    // Catches the address in a vector, so the test can read it and no browser opens.
    k.checker->setUrlOpener([&](const QUrl &u) { opened.push_back(u); });
    ASSERT_TRUE(k.check(false).ok);
    ASSERT_TRUE(k.checker->available());
    EXPECT_TRUE(k.checker->offerShown(false));
    EXPECT_FALSE(k.checker->offerShown(true)); // never while locked

    // "notify" (the default), and "install" on a copy that can't replace
    // itself: the download offer.
    for (const char *policy : {"notify", "install"}) {
        k.checker->setPolicy(QLatin1String(policy));
        EXPECT_EQ(k.checker->offerTitle(), QStringLiteral("Update available"));
        EXPECT_EQ(k.checker->offerMessage(),
                  QStringLiteral("Vendrel 1.4.0 is available — you're on 1.3.9."));
        EXPECT_EQ(k.checker->offerAcceptText(), QStringLiteral("Download"));
        EXPECT_EQ(k.checker->offerCancelText(), QStringLiteral("Later"));
    }
    // Accepting a download does three things: it opens the archive's address under the feed,
    // snoozes the offered version and clears the offer.
    k.checker->acceptOffer(); // "Download"
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), httpsUrl() + QStringLiteral("feed-snooze/Vendrel-latest-linux-x86_64.tar.xz"));
    EXPECT_EQ(k.checker->snoozed(), QStringLiteral("1.4.0"));
    EXPECT_FALSE(k.checker->available());

    // Snoozed: a scheduled check offers nothing, "Check Now" offers it.
    ASSERT_TRUE(k.check(false).ok);
    EXPECT_FALSE(k.checker->available());
    ASSERT_TRUE(k.check(true).ok);
    ASSERT_TRUE(k.checker->available());
    // Leaves the same state as accepting did, with 1.4.0 snoozed and no offer.
    k.checker->postponeOffer();
    EXPECT_FALSE(k.checker->available());
    EXPECT_EQ(k.prefs.stringValue(prefs::kSnoozedUpdateVersion), QStringLiteral("1.4.0"));
    // A later release is offered again by a scheduled check.
    serve(QStringLiteral("feed-snooze"), "1.4.1\n");
    // The snooze holds one version and not a period of time: 1.4.1 differs from the stored 1.4.0,
    // so even a scheduled check offers it.
    ASSERT_TRUE(k.check(false).ok);
    ASSERT_TRUE(k.checker->available());
    EXPECT_EQ(k.checker->available()->versionString, QStringLiteral("1.4.1"));
}

TEST(UpdateChecker, PackageInstallOffersThePackage) {
    Checker k(QStringLiteral("feed-deb"));
    // A copy of the config in which the install location alone changes. The feed address stays, so
    // the package's address can be checked without serving a file or making a request.
    UpdateConfig c = k.checker->config();
    c.install = InstallLocation::detect(QStringLiteral("/usr/bin"));
    EXPECT_EQ(c.install.kind, InstallLocation::Kind::Package);
    UpdateChecker deb(&k.prefs, &k.network, c);
    // The policy asks for installing, but the kind of installation decides: a Package copy still
    // can't replace itself.
    deb.setPolicy(QStringLiteral("install"));
    EXPECT_FALSE(deb.canInstallInPlace());
    EXPECT_FALSE(deb.offerInstallsInPlace());
    EXPECT_EQ(deb.downloadUrl().toString(), httpsUrl() + QStringLiteral("feed-deb/vendrel_latest_amd64.deb"));
}

TEST(UpdateSignature, AgainstPythonCryptography) {
    QTemporaryDir dir(stateDir() + QStringLiteral("/sig-XXXXXX"));
    const QString key = dir.filePath(QStringLiteral("release.pem"));
    const QString otherKey = dir.filePath(QStringLiteral("other.pem"));
    // keygen writes the private key to the file and prints the public one in base64, which is
    // decoded again further down.
    const QString pub = QString::fromLatin1(run(QStringLiteral(VN_SIGN_UPDATE), {QStringLiteral("keygen"), key}).trimmed());
    run(QStringLiteral(VN_SIGN_UPDATE), {QStringLiteral("keygen"), otherKey});
    const QString archive = dir.filePath(QStringLiteral("a.tar.xz"));
    writeFile(archive, "archive bytes");
    run(QStringLiteral(VN_SIGN_UPDATE), {QStringLiteral("sign"), QStringLiteral("--key"), key,
                                         QStringLiteral("--version"), QStringLiteral("1.4.0"), archive});
    // Read now, because signing with the other key below writes to the same .sig path.
    const QByteArray sig = readFile(archive + QStringLiteral(".sig"));
    const QStringList versionLine = QString::fromUtf8(readFile(dir.filePath(QStringLiteral("VERSION")))).split(QLatin1Char(' '));
    ASSERT_EQ(versionLine.size(), 2);
    const QString digest = versionLine[1].trimmed();
    // The digest python wrote is QCryptographicHash's too.
    EXPECT_EQ(digest, QString::fromLatin1(
                          QCryptographicHash::hash("archive bytes", QCryptographicHash::Sha256).toHex()));
    ASSERT_TRUE(isUpdatePublicKey(pub));
    EXPECT_TRUE(verifyUpdateSignature(pub, QStringLiteral("1.4.0"), digest, sig));

    // The same key as an OpenSSH line.
    QByteArray blob;
    // An SSH string is its length in four bytes, highest first, and then the bytes. "ssh-ed25519"
    // gets 0 0 0 11 and the 32-byte key 0 0 0 32, so the blob is 4 + 11 + 4 + 32 = 51 bytes.
    const auto put = [&](const QByteArray &s) {
        const quint32 n = quint32(s.size());
        blob.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n)).append(s);
    };
    put("ssh-ed25519");
    put(QByteArray::fromBase64(pub.toLatin1()));
    // The last word is the free comment of an OpenSSH key line and must not affect the result.
    const QString line = QStringLiteral("ssh-ed25519 ") + QString::fromLatin1(blob.toBase64()) + QStringLiteral(" release");
    EXPECT_TRUE(verifyUpdateSignature(line, QStringLiteral("1.4.0"), digest, sig));

    run(QStringLiteral(VN_SIGN_UPDATE), {QStringLiteral("sign"), QStringLiteral("--key"), otherKey,
                                         QStringLiteral("--version"), QStringLiteral("1.4.0"), archive});
    const QByteArray otherSig = readFile(archive + QStringLiteral(".sig"));
    QByteArray flipped = QByteArray::fromBase64(sig);
    // The bit is flipped in the decoded bytes, which are then encoded again. The signature keeps
    // its form and length, so it has to fail in the verification itself.
    flipped[10] = char(flipped[10] ^ 1);
    struct Case {
        const char *name;
        QString key, version, digest;
        QByteArray sig;
    };
    // Changes the first hex digit to one that surely differs: "0" becomes "1" and any other
    // becomes "0". The result is still a well-formed digest, and digest itself is left alone
    // because a copy is edited.
    const QString otherDigest = QString(digest).replace(0, 1, digest[0] == QLatin1Char('0') ? QStringLiteral("1") : QStringLiteral("0"));
    // Each row changes one argument of the call that succeeded above, so the refusal can be put
    // down to that argument. "other key" keeps pub and swaps the signature. "short" cuts the 64
    // signature bytes to 63, and the last row has a key one byte short of 32.
    const std::vector<Case> refused = {
        {"older version", pub, QStringLiteral("1.3.0"), digest, sig},
        {"other digest", pub, QStringLiteral("1.4.0"), otherDigest, sig},
        {"other key", pub, QStringLiteral("1.4.0"), digest, otherSig},
        {"flipped bit", pub, QStringLiteral("1.4.0"), digest, flipped.toBase64()},
        {"not base64", pub, QStringLiteral("1.4.0"), digest, "!!!!"},
        {"short", pub, QStringLiteral("1.4.0"), digest, QByteArray::fromBase64(sig).left(63).toBase64()},
        {"empty", pub, QStringLiteral("1.4.0"), digest, {}},
        {"no key", QString(), QStringLiteral("1.4.0"), digest, sig},
        {"31-byte key", QString::fromLatin1(QByteArray(31, 'k').toBase64()), QStringLiteral("1.4.0"), digest, sig},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(verifyUpdateSignature(c.key, c.version, c.digest, c.sig));
    }
    EXPECT_FALSE(isUpdatePublicKey(QString()));
}

} // namespace
} // namespace vendrel
