/*
 * Picks one folder for the helper programs and builds their paths from it, working the choice out
 * afresh on every call.
 */
#include "core/base/helper_lookup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vendrel {

QString helperDir(const QString &executableDir) {
    const QString fromEnv = QString::fromLocal8Bit(qgetenv("VENDREL_HELPER_DIR"));
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(QDir(fromEnv).absolutePath());
    QString exeDir = executableDir;
    if (exeDir.isEmpty())
        exeDir = QCoreApplication::applicationDirPath();
    // Only the session helper is looked for; the other is taken to lie in the same folder.
    const QFileInfo beside(exeDir + QLatin1Char('/') + QLatin1String(kSessionHelper));
    if (beside.isFile() && beside.isExecutable())
        return QDir::cleanPath(exeDir);
    // Returned without checking that it exists.
    return QDir::cleanPath(exeDir + QStringLiteral("/../libexec/vendrel"));
}

QString helperPath(const char *program, const QString &executableDir) {
    return helperDir(executableDir) + QLatin1Char('/') + QLatin1String(program);
}

} // namespace vendrel
