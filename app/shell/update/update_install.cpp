/*
 * Downloads a release into a staging folder beside the installed tree, checks it, unpacks it there
 * and leaves a pending swap for the quit to carry out. Each step starts the next from a network or
 * process signal: archive, signature, verify(), a tar listing, a tar extraction,
 * checkStagedTree(). Nothing is unpacked before digest and signature have both passed. Every
 * failure inside the install goes through fail(), which stops what is running and removes the
 * staging folder. done_ marks the end either way, and the handlers test it so that a late signal
 * changes nothing.
 */
#include "app/shell/update/update_install.h"

#include "app/shell/update/update_signature.h"
#include "app/shell/update/update_swap.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <map>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vendrel {
namespace {

constexpr char kArchiveName[] = "Vendrel-latest-linux-x86_64.tar.xz";

QNetworkRequest downloadRequest(const QUrl &url) {
    QNetworkRequest request(url);
    // Follows redirects but refuses one that leads from https to http. The timeout set below ends
    // a transfer that stalls, which then arrives as an ordinary reply error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kUpdateDownloadTimeoutMs);
    return request;
}

QString tarProgram() {
    // With explicit folders findExecutable() doesn't consult PATH, so a tar elsewhere is not
    // picked up.
    return QStandardPaths::findExecutable(QStringLiteral("tar"),
                                          {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

bool insideTree(const QString &tree, const QString &path) {
    // The added slash keeps siblings out: for "/a/tree", "/a/tree/x" is inside and "/a/tree2" is
    // not.
    return path == tree || path.startsWith(tree + QLatin1Char('/'));
}

} // namespace

// Returns the message for the first bad name, or an empty string when the listing passes.
QString checkArchiveNames(const QByteArray &listing) {
    for (const QByteArray &raw : listing.split('\n')) {
        if (raw.isEmpty())
            continue;
        const QString name = QFile::decodeName(raw);
        if (name.startsWith(QLatin1Char('/')))
            return QCoreApplication::translate("vendrel::UpdateChecker", "Downloaded archive holds an unsafe entry: %1").arg(name);
        // Compares whole path parts, so "a/../b" is refused while a file called "a..b" passes.
        for (const QString &part : name.split(QLatin1Char('/'))) {
            if (part == QLatin1String(".."))
                return QCoreApplication::translate("vendrel::UpdateChecker", "Downloaded archive holds an unsafe entry: %1").arg(name);
        }
    }
    return {};
}

QString checkStagedTree(const QString &tree, const SemVer &version, const QString &versionString) {
    const QString root = QDir::cleanPath(QDir(tree).absolutePath());
    // The folders above the tree may themselves be links. Resolved targets are therefore compared
    // with the resolved root, and targets as written with the plain one.
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const auto unsafe = [&](const QString &path) {
        return QCoreApplication::translate("vendrel::UpdateChecker", "Downloaded archive holds an unsafe entry: %1")
            .arg(QDir(root).relativeFilePath(path));
    };
    // inode → (link count, names seen inside the tree): a hard link whose
    // other names are not all inside shares a file with the outside.
    struct Names {
        nlink_t count = 0;
        nlink_t seen = 0;
        QString first;
    };
    std::map<ino_t, Names> hardLinks;
    // Hidden and System bring in dot files, broken links, pipes and sockets, which would otherwise
    // go unchecked. Links to folders are not followed, so the walk stays in the tree.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // lstat() describes a link itself; stat() would report its target and the link branch
        // would never be taken.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return unsafe(path);
        if (S_ISLNK(st.st_mode)) {
            const QString target = QFileInfo(path).symLinkTarget();
            // Judged both as written and as the system resolves it.
            QByteArray buffer(PATH_MAX, '\0');
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer.data(),
                                         size_t(buffer.size()));
            if (n < 0)
                return unsafe(path);
            // readlink() adds no terminating zero, so only the n bytes it reported are used.
            const QString written = QFile::decodeName(buffer.left(n));
            // Refused even if it points into the staging tree, because the swap moves the tree and
            // the path would no longer hold.
            if (written.startsWith(QLatin1Char('/')))
                return unsafe(path);
            // Joins the target to the link's folder and removes the ".." parts. For a link in bin,
            // "../share/x" ends in share/x and passes, while "../../x" ends beside the root and is
            // refused.
            const QString lexical =
                QDir::cleanPath(QFileInfo(path).absolutePath() + QLatin1Char('/') + written);
            if (!insideTree(root, lexical))
                return unsafe(path);
            // Catches a path that looks inside but leaves the tree through another link. A
            // dangling link has no resolved path, so the test on the written target alone decides.
            if (!target.isEmpty() && QFileInfo::exists(path)) {
                const QString resolved = QFileInfo(path).canonicalFilePath();
                if (!insideTree(realRoot, resolved))
                    return unsafe(path);
            }
            continue;
        }
        // Leaves only regular files and folders; device nodes, pipes and sockets are refused.
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
            return unsafe(path);
        if (st.st_mode & (S_ISUID | S_ISGID))
            return unsafe(path);
        // Only regular files are counted, since a folder's link count is commonly above 1 without
        // any hard link.
        if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
            Names &names = hardLinks[st.st_ino];
            names.count = st.st_nlink;
            ++names.seen;
            if (names.first.isEmpty() || path < names.first)
                names.first = path; // the same name whatever the listing's order
        }
    }
    for (const auto &[inode, names] : hardLinks) {
        // A file with link count 3 but two names found in the tree has its third name elsewhere,
        // so 2 < 3 refuses it. This can only be judged after the whole walk.
        if (names.seen < names.count)
            return unsafe(names.first);
    }

    QFile manifest(root + QStringLiteral("/manifest.json"));
    QJsonObject object;
    // A missing, oversized or malformed manifest leaves the object empty, so the appId test below
    // turns it down.
    if (manifest.open(QIODevice::ReadOnly) && manifest.size() <= 64 * 1024)
        object = QJsonDocument::fromJson(manifest.readAll()).object();
    if (object.value(QStringLiteral("appId")).toString() != QLatin1String("vendrel")
        || !QFileInfo(root + QStringLiteral("/bin/vendrel")).isExecutable())
        return QCoreApplication::translate("vendrel::UpdateChecker", "Downloaded app isn't Vendrel");
    // The manifest must name the very version that was offered; a newer one is refused as well as
    // an older one.
    const auto got = SemVer::parse(object.value(QStringLiteral("version")).toString());
    if (!got || *got != version)
        return QCoreApplication::translate("vendrel::UpdateChecker", "Downloaded app isn't version %1").arg(versionString);
    return {};
}

UpdateInstall::UpdateInstall(UpdateChecker *checker, UpdateChecker::AvailableUpdate update)
    : QObject(checker), checker_(checker), update_(std::move(update)) {}

UpdateInstall::~UpdateInstall() {
    // The reply is the network object's child, not this object's, so the transfer would otherwise
    // go on without its receiver.
    if (reply_)
        reply_->abort();
}

void UpdateInstall::start() {
    const QString root = checker_->config_.install.root;
    const QString parent = QFileInfo(root).absolutePath();
    // mkdtemp() replaces the X characters in this buffer, so it must be writable, and it holds the
    // real folder name afterwards.
    QByteArray pattern = QFile::encodeName(parent + QStringLiteral("/.VendrelUpdate-XXXXXX"));
    // mkdtemp makes the folder 0700, beside the install so that the swap
    // is a rename within one file system.
    if (!::mkdtemp(pattern.data())) {
        fail(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Set only once the folder exists; until then fail() finds it empty and removes nothing.
    staging_ = QFile::decodeName(pattern);
    archive_.setFileName(staging_ + QLatin1Char('/') + QLatin1String(kArchiveName));
    if (!archive_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(archive_.errorString());
        return;
    }
    checker_->setPhase({UpdateChecker::Phase::Downloading, 0, std::nullopt});
    downloadArchive();
}

void UpdateInstall::downloadArchive() {
    if (!checker_->network_) {
        fail(QCoreApplication::translate("vendrel::UpdateChecker", "Update download failed"));
        return;
    }
    reply_ = checker_->network_->get(downloadRequest(checker_->archiveUrl()));
    connect(reply_, &QIODevice::readyRead, this, [this] {
        if (done_ || !reply_)
            return;
        const QByteArray chunk = reply_->readAll();
        // The digest is built from the same bytes that are written, so verify() needn't read the
        // archive again.
        hash_.addData(chunk);
        if (archive_.write(chunk) != chunk.size())
            fail(archive_.errorString());
    });
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (done_ || !checker_)
            return;
        // Qt reports -1 for an unknown size; that and 0 become no total, which shows as an
        // indeterminate bar.
        checker_->setPhase({UpdateChecker::Phase::Downloading, received,
                            total >= 1 ? std::optional<qint64>(total) : std::nullopt});
    });
    connect(reply_, &QNetworkReply::finished, this, [this] {
        if (done_ || !reply_)
            return;
        QNetworkReply *reply = reply_;
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            fail(reply->errorString());
            return;
        }
        // Bytes may still be buffered when the reply finishes. Left unread, they would be missing
        // from both the file and the digest.
        const QByteArray rest = reply->readAll();
        hash_.addData(rest);
        if (archive_.write(rest) != rest.size() || !archive_.flush()) {
            fail(archive_.errorString());
            return;
        }
        // Closed before the next step so that tar later reads a complete file.
        archive_.close();
        downloadSignature();
    });
}

void UpdateInstall::downloadSignature() {
    reply_ = checker_->network_->get(downloadRequest(checker_->signatureUrl()));
    connect(reply_, &QIODevice::readyRead, this, [this] {
        if (done_ || !reply_)
            return;
        // Reads at most one byte beyond the limit in total: enough to recognise an oversized
        // signature without holding all of it.
        signature_ += reply_->read(kSignatureMaxBytes + 1 - signature_.size());
        if (signature_.size() > kSignatureMaxBytes)
            fail(QCoreApplication::translate("vendrel::UpdateChecker", "Downloaded archive isn't signed by the Vendrel release key — refusing to install"));
    });
    connect(reply_, &QNetworkReply::finished, this, [this] {
        if (done_ || !reply_)
            return;
        QNetworkReply *reply = reply_;
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            fail(reply->errorString());
            return;
        }
        // The same cap applies to the remainder; verify() tests the size again because this read
        // can be the one that passes the limit.
        signature_ += reply->read(kSignatureMaxBytes + 1 - signature_.size());
        verify();
    });
}

void UpdateInstall::verify() {
    checker_->setPhase({UpdateChecker::Phase::Verifying, 0, std::nullopt});
    const QString digest = QString::fromLatin1(hash_.result().toHex());
    // toHex() gives lower-case digits, so the expected digest has to be lower case as well for
    // this text comparison.
    if (digest != update_.sha256.value_or(QString())) {
        fail(QCoreApplication::translate("vendrel::UpdateChecker", "SHA-256 of the downloaded archive doesn't match the release"));
        return;
    }
    // The check takes the version as the feed spelled it together with the digest just computed,
    // not the checksum's word for it.
    if (signature_.size() > kSignatureMaxBytes
        || !verifyUpdateSignature(checker_->config_.publicKey, update_.versionString, digest,
                                  signature_)) {
        fail(QCoreApplication::translate("vendrel::UpdateChecker", "Downloaded archive isn't signed by the Vendrel release key — refusing to install"));
        return;
    }
    extract();
}

void UpdateInstall::extract() {
    checker_->setPhase({UpdateChecker::Phase::Installing, 0, std::nullopt});
    const QString tar = tarProgram();
    if (tar.isEmpty()) {
        fail(QCoreApplication::translate("vendrel::UpdateChecker", "Update install failed: tar is missing"));
        return;
    }
    const QString tree = staging_ + QStringLiteral("/tree");
    if (!QDir().mkdir(tree)) {
        fail(QCoreApplication::translate("vendrel::UpdateChecker", "Update install failed: can't create %1").arg(tree));
        return;
    }
    // First the names, then the extraction: nothing is written outside the
    // staging folder even by a tar that would follow "..".
    tar_ = new QProcess(this);
    tar_->setProgram(tar);
    tar_->setArguments({QStringLiteral("-t"), QStringLiteral("-J"), QStringLiteral("-f"),
                        archive_.fileName()});
    // Standard output is parsed as file names, and tar's messages are discarded.
    tar_->setStandardErrorFile(QProcess::nullDevice());
    connect(tar_, &QProcess::finished, this, [this, tar, tree](int code, QProcess::ExitStatus status) {
        if (done_)
            return;
        const QByteArray listing = tar_->readAllStandardOutput();
        // Released and cleared before the outcome is judged, so fail() doesn't try to kill a
        // process that has already ended.
        tar_->deleteLater();
        tar_ = nullptr;
        if (status != QProcess::NormalExit || code != 0) {
            fail(QCoreApplication::translate("vendrel::UpdateChecker", "Downloaded archive can't be unpacked"));
            return;
        }
        if (const QString why = checkArchiveNames(listing); !why.isEmpty()) {
            fail(why);
            return;
        }
        tar_ = new QProcess(this);
        tar_->setProgram(tar);
        // Without --no-same-owner a tar run by root would give the files the owners recorded in
        // the archive.
        tar_->setArguments({QStringLiteral("-x"), QStringLiteral("-J"), QStringLiteral("-f"),
                            archive_.fileName(), QStringLiteral("--no-same-owner"),
                            QStringLiteral("-C"), tree});
        // Here the output isn't parsed, so both channels are joined and tar's own words can serve
        // as the error text.
        tar_->setProcessChannelMode(QProcess::MergedChannels);
        connect(tar_, &QProcess::finished, this, [this, tree](int code2, QProcess::ExitStatus status2) {
            if (done_)
                return;
            const QString output = QString::fromLocal8Bit(tar_->readAll()).trimmed();
            tar_->deleteLater();
            tar_ = nullptr;
            if (status2 != QProcess::NormalExit || code2 != 0) {
                fail(output.isEmpty() ? QCoreApplication::translate("vendrel::UpdateChecker", "Downloaded archive can't be unpacked") : output);
                return;
            }
            // The listing showed only names; link targets, file modes and the manifest can be
            // judged only on the unpacked tree.
            if (const QString why = checkStagedTree(tree, update_.version, update_.versionString);
                !why.isEmpty()) {
                fail(why);
                return;
            }
            checker_->setPhase({UpdateChecker::Phase::Restarting, 0, std::nullopt});
            // From here the staging folder belongs to the pending swap. done_ follows so that a
            // later fail() returns at once and can't delete the tree the swap needs, and the
            // checker is told last because it may act on the pending swap.
            PendingUpdateSwap::current =
                PendingUpdateSwap{tree, checker_->config_.install.root, staging_};
            done_ = true;
            checker_->installPrepared();
            deleteLater();
        });
        tar_->start();
    });
    tar_->start();
}

void UpdateInstall::fail(const QString &error) {
    if (done_)
        return;
    // Set before the abort, which emits finished at once; the disconnect below also keeps that
    // signal from coming back into this object.
    done_ = true;
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    if (tar_) {
        tar_->disconnect(this);
        tar_->kill();
        // Gives the killed tar up to five seconds to end, so it isn't still writing files while
        // the folder is being removed.
        tar_->waitForFinished(5000);
    }
    archive_.close();
    if (!staging_.isEmpty())
        QDir(staging_).removeRecursively();
    // Reported after the clean-up, so a receiver of the error no longer finds the staging folder.
    if (checker_)
        checker_->installFailed(error);
    // Deferred because fail() often runs inside a signal from this object's own tar process or
    // reply.
    deleteLater();
}

} // namespace vendrel
