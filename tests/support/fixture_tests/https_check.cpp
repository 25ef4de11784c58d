// Proof of the HTTPS fixture: a QNetworkAccessManager of the test's own,
// whose requests trust the run's CA through QSslConfiguration, fetches a
// file from the server; the same request without the CA fails the
// handshake.
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Fetched {
    QNetworkReply::NetworkError error;
    QByteArray body;
};

Fetched fetch(QNetworkAccessManager &nam, const QUrl &url, bool trustTestCa) {
    QNetworkRequest request(url);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (trustTestCa)
        ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(qgetenv("VN_HTTPS_CA"))));
    request.setSslConfiguration(ssl);
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished()) {
        EXPECT_TRUE(finished.wait(20000));
    }
    return {reply->error(), reply->readAll()};
}

TEST(HttpsFixture, TheTestCaIsTrustedOnlyWhereItIsHandedIn) {
    const QString root = QString::fromLocal8Bit(qgetenv("VN_HTTPS_ROOT"));
    ASSERT_FALSE(root.isEmpty()) << "run under tests/support/https_server.py run --";
    QFile file(root + QStringLiteral("/feed.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"version\": \"9.9.9\"}\n");
    file.close();

    const QUrl base(QString::fromLocal8Bit(qgetenv("VN_HTTPS_URL")));
    QNetworkAccessManager nam;
    const Fetched good = fetch(nam, base.resolved(QUrl(QStringLiteral("feed.json"))), true);
    EXPECT_EQ(good.error, QNetworkReply::NoError);
    EXPECT_EQ(good.body, QByteArray("{\"version\": \"9.9.9\"}\n"));

    QNetworkAccessManager other;
    EXPECT_EQ(fetch(other, base.resolved(QUrl(QStringLiteral("feed.json"))), false).error,
              QNetworkReply::SslHandshakeFailedError);

    // The certificate names localhost too.
    QUrl byName = base.resolved(QUrl(QStringLiteral("feed.json")));
    byName.setHost(QStringLiteral("localhost"));
    EXPECT_EQ(fetch(nam, byName, true).error, QNetworkReply::NoError);
}

} // namespace
