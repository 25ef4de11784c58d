#include "core/sshconfig/ssh_config_file_system.h"

#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace vendrel {
namespace {

std::optional<QByteArray> nativeName(const QString &path) {
    QByteArray name = QFile::encodeName(path);
    if (name.isEmpty() || name.contains('\0'))
        return std::nullopt;
    return name;
}

} // namespace

SSHConfigFileSystem::Kind LocalSSHConfigFileSystem::kind(const QString &path) const {
    auto name = nativeName(path);
    struct stat st {};
    if (!name || ::stat(name->constData(), &st) != 0)
        return Kind::missing;
    return S_ISDIR(st.st_mode) ? Kind::folder : Kind::other;
}

std::optional<QStringList> LocalSSHConfigFileSystem::list(const QString &folder) const {
    auto name = nativeName(folder);
    if (!name)
        return std::nullopt;
    DIR *dir = ::opendir(name->constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        names.append(QFile::decodeName(n));
    }
    bool ok = errno == 0;
    ::closedir(dir);
    if (!ok)
        return std::nullopt;
    return names;
}

// Only a regular file is opened for reading: a FIFO would block the import
// and a device could be endless or have side effects.
std::optional<QString> LocalSSHConfigFileSystem::readText(const QString &path) const {
    auto name = nativeName(path);
    if (!name)
        return std::nullopt;
    struct stat st {};
    if (::stat(name->constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes)
        return std::nullopt;
    int fd = ::open(name->constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // The name may have been pointed elsewhere since the stat, and the file
    // may grow while it is read.
    QByteArray bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    while (ok) {
        char buffer[65536];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, n);
        ok = bytes.size() <= kMaxFileBytes;
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    // Stateless: a sequence cut off at the end is an error, not pending.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString LocalSSHConfigFileSystem::homePath() const {
    return QDir::homePath();
}

} // namespace vendrel
