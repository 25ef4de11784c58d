// Shared by the update tests: the HTTPS fixture's folders, a network
// access object that trusts the fixture's CA, waiting with a deadline,
// files and the python helpers.
#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <functional>

#include "tests/support/qt/wait_until.h"

namespace vendrel::test {

QString httpsUrl();  // VN_HTTPS_URL, ends in "/"
QString httpsRoot(); // VN_HTTPS_ROOT
QString stateDir();  // VN_TEST_STATE

// Trusts the fixture's CA on top of the system's, for every request it
// makes; `verifyName` (when given) is the name the certificate must match.
class TrustingNetwork : public QNetworkAccessManager {
public:
    // `caPath` empty: the fixture's VN_HTTPS_CA.
    explicit TrustingNetwork(QString verifyName = {}, const QString &caPath = {});

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request,
                                 QIODevice *data) override;

private:
    QList<QSslCertificate> ca_;
    QString verifyName_;
};

void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// Runs a program to its end; returns its standard output, fails the test on
// a non-zero exit.
QByteArray run(const QString &program, const QStringList &args);

} // namespace vendrel::test

#include <ostream>
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
