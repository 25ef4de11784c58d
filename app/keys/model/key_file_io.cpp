/*
 * Reads key files and writes exports with direct POSIX calls, handing failures back as errno codes
 * with a path. Reading checks the file by name, checks it again through the open descriptor, and
 * then limits the bytes it really gets. Writing fills a temporary file and renames it only when
 * every step before has succeeded. The first failure code is kept while the clean-up runs.
 */
#include "app/keys/model/key_file_io.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace vendrel {
namespace {

// Code 0 becomes EIO, so a reported error never looks like success.
PosixError errorAt(const QString &path, int code) { return PosixError{code != 0 ? code : EIO, path}; }

// Why a stat result is not a file we read.
int unreadableKind(const struct stat &st, qint64 maxBytes) {
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    if (st.st_size > maxBytes)
        return EFBIG;
    return 0;
}

} // namespace

KeyFileRead readKeyFileBytes(const QString &path, qint64 maxBytes) {
    KeyFileRead out;
    const QByteArray name = QFile::encodeName(path);
    // A NUL inside the name would end it early for the C calls, and a different file would be
    // opened.
    if (name.isEmpty() || name.contains('\0')) {
        out.error = errorAt(path, ENOENT);
        return out;
    }
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        out.error = errorAt(path, errno);
        return out;
    }
    if (const int kind = unreadableKind(st, maxBytes)) {
        out.error = errorAt(path, kind);
        return out;
    }
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since stat, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        out.error = errorAt(path, errno);
        return out;
    }
    // The name may have been pointed elsewhere since stat.
    if (::fstat(fd, &st) != 0 || unreadableKind(st, maxBytes) != 0) {
        // If fstat itself failed, the kind may be 0, which errorAt() turns into EIO.
        out.error = errorAt(path, unreadableKind(st, maxBytes));
        ::close(fd);
        return out;
    }
    // One byte more than allowed tells a file that grew past the limit.
    std::string buffer(std::size_t(maxBytes) + 1, '\0');
    std::size_t used = 0;
    int failure = 0;
    while (used < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failure = errno;
            break;
        }
        if (n == 0)
            break;
        used += std::size_t(n);
    }
    ::close(fd);
    // With a limit of 1000 the buffer holds 1001 bytes: 1000 read is accepted, 1001 is EFBIG.
    if (failure == 0 && used > std::size_t(maxBytes))
        failure = EFBIG;
    if (failure != 0)
        out.error = errorAt(path, failure);
    else
        out.bytes = Secret(std::string_view(buffer.data(), used));
    // Wiped after failures too, since a partial read may already hold key material. The buffer is
    // never resized, so no earlier copy is left behind.
    secureWipe(buffer.data(), buffer.size());
    return out;
}

std::optional<PosixError> writeExportFile(std::string_view data, const QString &target, mode_t mode) {
    const QByteArray targetPath = QFile::encodeName(target);
    const QFileInfo info(target);
    // A rename needs write permission on the folder, not on the target, so without this test a
    // read-only target would be replaced.
    if (info.exists() && ::access(targetPath.constData(), W_OK) != 0)
        return errorAt(target, errno);
    // The same folder means the same file system, which rename needs to swap the file in one step.
    const QByteArray temp = QFile::encodeName(info.absolutePath()) + "/." +
        QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + ".tmp";
    // Created owner-only; a public file is opened up once it exists, so a
    // private key is never readable by others, whatever the umask.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errorAt(target, errno);
    int failure = 0;
    if (mode != 0600 && ::fchmod(fd, mode) != 0)
        failure = errno;
    std::size_t done = 0;
    while (failure == 0 && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 counts as EIO; otherwise the loop could spin without progress.
        if (n <= 0)
            failure = n < 0 ? errno : EIO;
        else
            done += std::size_t(n);
    }
    // The data is flushed before the rename, so that after a crash the target name does not stand
    // for a half-written file.
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    ::close(fd);
    if (failure == 0 && ::rename(temp.constData(), targetPath.constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temp.constData());
        return errorAt(target, failure);
    }
    return std::nullopt;
}

} // namespace vendrel
