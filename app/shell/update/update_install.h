// One run of the in-place install: staging beside the install, the archive
// and its signature downloaded there, both checks, the extraction with its
// tree and manifest checks, and the prepared swap. Failure at any step
// removes the staging folder and leaves the install untouched.
#pragma once

#include "app/shell/update/update_checker.h"

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QPointer>

class QNetworkReply;
class QProcess;

namespace vendrel {

inline constexpr int kUpdateDownloadTimeoutMs = 300'000;
inline constexpr qint64 kSignatureMaxBytes = 4096;

// Why the extracted tree cannot be installed, or empty: a link that leaves
// the tree, a device, FIFO or socket, a setuid or setgid bit; then the
// manifest's app id and version against the offer.
QString checkStagedTree(const QString &tree, const SemVer &version, const QString &versionString);

// Why an archive listing (tar -t, one name a line) is refused, or empty:
// an absolute name or a ".." component.
QString checkArchiveNames(const QByteArray &listing);

class UpdateInstall : public QObject {
    Q_OBJECT
public:
    UpdateInstall(UpdateChecker *checker, UpdateChecker::AvailableUpdate update);
    ~UpdateInstall() override;
    void start();

private:
    void downloadArchive();
    void downloadSignature();
    void verify();
    void extract();
    void fail(const QString &error);

    QPointer<UpdateChecker> checker_;
    UpdateChecker::AvailableUpdate update_;
    QString staging_;
    QFile archive_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    QByteArray signature_;
    QPointer<QNetworkReply> reply_;
    QProcess *tar_ = nullptr;
    bool done_ = false;
};

} // namespace vendrel
