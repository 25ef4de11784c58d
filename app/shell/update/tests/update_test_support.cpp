/*
 * Reads the test server's address, folder and CA from the environment and gives the tests small
 * helpers for files and child processes. TrustingNetwork adds the CA to each request just before
 * it is sent, so the code under test uses it like an ordinary network object. Failures in the
 * helpers are reported through gtest, but the calling test keeps running.
 */
#include "app/shell/update/tests/update_test_support.h"
#include "tests/support/qt/wait_until.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace vendrel::test {

// Callers append a relative path directly, so the slash is added when the variable lacks it.
QString httpsUrl() {
    QString url = QString::fromLocal8Bit(qgetenv("VN_HTTPS_URL"));
    if (!url.endsWith(QLatin1Char('/')))
        url += QLatin1Char('/');
    return url;
}
QString httpsRoot() { return QString::fromLocal8Bit(qgetenv("VN_HTTPS_ROOT")); }
QString stateDir() { return QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")); }

TrustingNetwork::TrustingNetwork(QString verifyName, const QString &caPath)
    : ca_(QSslCertificate::fromPath(caPath.isEmpty() ? QString::fromLocal8Bit(qgetenv("VN_HTTPS_CA"))
                                                     : caPath)),
      verifyName_(std::move(verifyName)) {}

QNetworkReply *TrustingNetwork::createRequest(Operation op, const QNetworkRequest &request,
                                              QIODevice *data) {
    QNetworkRequest r(request);
    QSslConfiguration ssl = r.sslConfiguration();
    // Appends to the existing certificates instead of replacing them, so servers verified by the
    // system's CAs keep working.
    ssl.setCaCertificates(ssl.caCertificates() + ca_);
    r.setSslConfiguration(ssl);
    if (!verifyName_.isEmpty())
        r.setPeerVerifyName(verifyName_);
    return QNetworkAccessManager::createRequest(op, r, data);
}

// ASSERT leaves only this function; the caller goes on after a failed write.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that can't be opened and an empty file both give an empty result.
QByteArray readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The EXPECT checks don't return early, so after a timeout of 60 seconds or a failed exit the
// caller still gets whatever was printed.
QByteArray run(const QString &program, const QStringList &args) {
    QProcess p;
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": "
                               << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}

} // namespace vendrel::test
