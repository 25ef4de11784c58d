/*
 * Classifies a program folder by the tree above it. The test for a tree the user owns comes before
 * the /usr prefix test, and a folder with no parent to go up to returns Other with an empty root.
 */
#include "app/shell/update/install_location.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace vendrel {

InstallLocation InstallLocation::detect(const QString &programDir) {
    InstallLocation where;
    QDir dir(programDir);
    if (!dir.cdUp())
        return where;
    where.root = QDir::cleanPath(dir.absolutePath());

    // lstat() does not follow links, so a symlinked bin or share fails the test, as does a folder
    // of another user.
    const auto isOwnFolder = [](const QString &path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode)
               && st.st_uid == ::getuid();
    };
    const QString parent = QFileInfo(where.root).absolutePath();
    const bool tree = isOwnFolder(where.root) && isOwnFolder(where.root + QStringLiteral("/bin"))
                      && isOwnFolder(where.root + QStringLiteral("/libexec"))
                      && isOwnFolder(where.root + QStringLiteral("/share"))
                      && QFileInfo(where.root + QStringLiteral("/manifest.json")).isFile()
                      && ::access(QFile::encodeName(parent).constData(), W_OK) == 0;
    // The slash in "/usr/" keeps a root such as /usrdata from counting as Package.
    if (tree)
        where.kind = Kind::SelfUpdatable;
    else if (where.root == QLatin1String("/usr") || where.root.startsWith(QLatin1String("/usr/")))
        where.kind = Kind::Package;
    return where;
}

} // namespace vendrel
