/*
 * Works out the per-user data, config and cache folders from the XDG variables, falling back to
 * fixed places under the home directory, and creates folders on request. The path functions just
 * build strings; makePrivateFolder() is what touches the disk.
 */
#include "core/base/xdg_paths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>

namespace vendrel {
namespace {

QString homeDir() {
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QDir::homePath() : QString::fromLocal8Bit(home);
}

// An XDG variable counts only when it holds an absolute path.
QString xdgBase(const char *var, const char *fallback) {
    // An unset variable gives an empty string, which fails the test below just as a relative path
    // does.
    const QString value = QString::fromLocal8Bit(qgetenv(var));
    if (value.startsWith(QLatin1Char('/')))
        return value;
    return homeDir() + QLatin1Char('/') + QLatin1String(fallback);
}

} // namespace

QString dataRoot() { return xdgBase("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Vendrel"); }
QString helperStateDir() { return dataRoot() + QStringLiteral("/zarvo"); }
QString configRoot() { return xdgBase("XDG_CONFIG_HOME", ".config") + QStringLiteral("/Vendrel"); }
QString cacheRoot() { return xdgBase("XDG_CACHE_HOME", ".cache") + QStringLiteral("/Vendrel"); }

// Creates missing levels from the root down, each with mode 0700; existing directories keep their
// mode. Returns an empty string on success, otherwise the error text.
QString makePrivateFolder(const QString &path) {
    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("Not an absolute path: %1").arg(path);
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QByteArray sofar;
    for (const QString &part : parts) {
        sofar += '/';
        sofar += QFile::encodeName(part);
        if (::mkdir(sofar.constData(), 0700) == 0)
            continue;
        // Saved at once, because stat() may overwrite errno and the message needs the reason
        // mkdir() failed.
        const int err = errno;
        struct stat st {};
        if (err == EEXIST && ::stat(sofar.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return QStringLiteral("Could not create %1 (%2)")
            .arg(QFile::decodeName(sofar), QString::fromLocal8Bit(std::strerror(err)));
    }
    return {};
}

} // namespace vendrel
