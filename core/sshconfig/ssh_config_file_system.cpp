/*
 * Answers the configuration reader's questions from the real file system through POSIX calls and
 * Qt's name conversion. Each path first goes through nativeName, and a path that cannot be
 * expressed natively is treated like one that is not there. Failures come back as missing or as an
 * empty optional, without a reason.
 */
#include "core/sshconfig/ssh_config_file_system.h"

#include "core/base/regular_file.h"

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
    // A C string ends at its first null byte, so "a", null, "b" would reach the system as "a" and
    // name another file.
    if (name.isEmpty() || name.contains('\0'))
        return std::nullopt;
    return name;
}

} // namespace

SSHConfigFileSystem::Kind LocalSSHConfigFileSystem::kind(const QString &path) const {
    auto name = nativeName(path);
    struct stat st {};
    // stat follows links, so a dangling link counts as missing, as does a path that may not be
    // examined.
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
    // readdir returns null both at the end and on an error; only errno tells them apart.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const char *n = entry->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
            continue;
        names.append(QFile::decodeName(n));
    }
    // Read before closedir, which may change errno.
    bool ok = errno == 0;
    ::closedir(dir);
    // A partly read folder counts as a failure, so the caller never takes a short list for the
    // whole one.
    if (!ok)
        return std::nullopt;
    return names;
}

// Only a regular file is opened for reading: a FIFO would block the import
// and a device could be endless or have side effects.
std::optional<QString> LocalSSHConfigFileSystem::readText(const QString &path) const {
    if (!nativeName(path))
        return std::nullopt;
    return readRegularTextFile(path, kMaxFileBytes);
}

QString LocalSSHConfigFileSystem::homePath() const {
    return QDir::homePath();
}

} // namespace vendrel
