#include "core/base/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QUuid>

namespace vendrel {
namespace {

PosixError errorAt(const QByteArray &path, int code) {
    return PosixError{code != 0 ? code : EIO, QFile::decodeName(path)};
}

bool isFolder(const char *path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

QString PosixError::reason() const { return QString::fromLocal8Bit(std::strerror(code)); }

QString PosixError::message() const { return path + QStringLiteral(": ") + reason(); }

std::optional<PosixError> makeFoldersPrivate(const QString &path) {
    const QByteArray full = QFile::encodeName(path);
    if (isFolder(full.constData()))
        return std::nullopt;
    // Walk down from the root so that each missing folder is made by us with
    // 0700 (a recursive mkdir with 0777 & ~umask would leave them open).
    qsizetype at = full.startsWith('/') ? 1 : 0;
    while (at <= full.size()) {
        qsizetype next = full.indexOf('/', at);
        if (next < 0)
            next = full.size();
        if (next > at) {
            const QByteArray prefix = full.left(next);
            if (::mkdir(prefix.constData(), 0700) != 0) {
                const int err = errno;
                if (err != EEXIST)
                    return errorAt(prefix, err);
                if (!isFolder(prefix.constData()))
                    return errorAt(prefix, ENOTDIR);
            }
        }
        at = next + 1;
    }
    return std::nullopt;
}

std::optional<PosixError> writeFileAtomically(const QByteArray &data, const QString &target) {
    const QByteArray targetPath = QFile::encodeName(target);
    const qsizetype slash = targetPath.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? targetPath.left(slash) : QByteArray(slash == 0 ? "/" : ".");

    if (auto err = makeFoldersPrivate(QFile::decodeName(folder)))
        return err;
    if (::chmod(folder.constData(), 0700) != 0)
        return errorAt(folder, errno);

    const QByteArray temp = folder + "/." +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1() + ".tmp";
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Errors name the target: the temporary name means nothing to a user.
    if (fd < 0)
        return errorAt(targetPath, errno);

    int failure = 0;
    errno = 0;
    const ssize_t written = ::write(fd, data.constData(), static_cast<size_t>(data.size()));
    if (written != static_cast<ssize_t>(data.size()))
        failure = errno != 0 ? errno : EIO;  // a short write leaves errno alone
    else if (::fsync(fd) != 0)
        failure = errno;
    ::close(fd);  // after a successful fsync its result tells nothing new

    if (failure == 0 && ::rename(temp.constData(), targetPath.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temp.constData());
        return errorAt(targetPath, failure);
    }

    // The rename lives in the folder; without this a crash could bring back
    // the old file. The new content is already in place, so a failure here
    // is not the caller's to handle.
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return std::nullopt;
}

} // namespace vendrel
