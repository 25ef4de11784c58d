/*
 * Turns an icon choice into stored text, a resource path, a QIcon and a per-user desktop entry.
 * applyAppIcon() drives the desktop side: icon02 deletes an override that carries the marker, and
 * the other choices go through writeOverride(), which copies the image out of the resources and
 * derives the new entry from an installed one. Saving the choice and applying it are separate
 * calls, and neither triggers the other. The enum's numeric value indexes both name tables, so
 * their order has to follow AppIconChoice.
 */
#include "app/shell/app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"

// The images live in this library's resources; a static library's
// resources must be pulled in by name.
static void initShellIcons() { Q_INIT_RESOURCE(shell_icons); }

namespace vendrel {

namespace {

// Indexed by int(choice) and also written to the preferences and the marker line, so renaming an
// entry makes values already stored fall back to icon02.
const char *const kRaw[] = {"icon01", "icon02", "icon03", "icon04"};
const char *const kNames[] = {
    QT_TRANSLATE_NOOP("AppIcon", "Matrix"),
    QT_TRANSLATE_NOOP("AppIcon", "Monitor"),
    QT_TRANSLATE_NOOP("AppIcon", "Outline"),
    QT_TRANSLATE_NOOP("AppIcon", "Peek"),
};

// A relative XDG_DATA_HOME is ignored like an empty one, and ~/.local/share is used.
QString dataHome() {
    const QString set = qEnvironmentVariable("XDG_DATA_HOME");
    return !set.isEmpty() && QDir::isAbsolutePath(set) ? set : QDir::homePath() + QStringLiteral("/.local/share");
}

// A file that cannot be opened counts as not ours, so it is neither replaced nor removed.
bool isOurOverride(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The '=' is part of the match, so a longer key that merely begins with the marker does not
    // count.
    const QByteArray marker = QByteArray(kDesktopOverrideMarker) + '=';
    while (!file.atEnd())
        if (file.readLine().trimmed().startsWith(marker))
            return true;
    return false;
}

// The installed entry with its Icon= line replaced by ours and our marker,
// right below the [Desktop Entry] header.
QByteArray overrideText(const QByteArray &installed, const QString &image, AppIconChoice choice) {
    // For icon03, "[Desktop Entry]", "Name=V", "Icon=vendrel" becomes "[Desktop Entry]",
    // "Icon=<image>", "X-Vendrel-AppIcon=icon03", "Name=V". Other groups, such as desktop actions,
    // pass through unchanged because inMain is false there.
    const QByteArray marker(kDesktopOverrideMarker);
    QList<QByteArray> out;
    bool inMain = false;
    for (const QByteArray &line : installed.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            inMain = trimmed == "[Desktop Entry]";
            out << line;
            if (inMain)
                out << "Icon=" + QFile::encodeName(image) << marker + '=' + appIconRaw(choice).toLatin1();
            continue;
        }
        // Trimmed on both sides of the key, so "Icon = x" is dropped as well and cannot compete
        // with the line added under the header.
        const QByteArray key = trimmed.left(trimmed.indexOf('=')).trimmed();
        if (inMain && (key == "Icon" || key == marker))
            continue;
        out << line;
    }
    // Drops trailing blank lines, including the empty piece split() yields after a final newline,
    // so the result ends in one newline.
    while (!out.isEmpty() && out.last().trimmed().isEmpty())
        out.removeLast();
    return out.join('\n') + '\n';
}

bool writeOverride(AppIconChoice choice, const DesktopEntryPaths &paths) {
    QString installed;
    // The user entry itself is skipped as a source: the data home may also be among the searched
    // directories, and an earlier override must not serve as the installed original.
    for (const QString &candidate : paths.installedEntries)
        if (QFileInfo(candidate).isFile() && QFileInfo(candidate).absoluteFilePath() !=
                                                 QFileInfo(paths.userEntry).absoluteFilePath()) {
            installed = candidate;
            break;
        }
    if (installed.isEmpty())
        return false;
    // A file of the user's own is theirs; never replaced.
    if (QFileInfo::exists(paths.userEntry) && !isOurOverride(paths.userEntry))
        return false;
    QFile source(installed);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // Reads at most 1 << 20 = 1048576 bytes.
    const QByteArray installedText = source.read(1 << 20);

    if (!QDir().mkpath(paths.imageFolder))
        return false;
    const QString image = paths.imageFolder + QLatin1Char('/') + appIconRaw(choice) + QStringLiteral(".svg");
    QFile resource(appIconResource(choice));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    // The image is committed before the entry that names it, so a failure here leaves the old
    // entry in place. QSaveFile replaces the target only on commit().
    QSaveFile imageFile(image);
    if (!imageFile.open(QIODevice::WriteOnly) || imageFile.write(resource.readAll()) < 0 || !imageFile.commit())
        return false;

    if (!QDir().mkpath(QFileInfo(paths.userEntry).absolutePath()))
        return false;
    QSaveFile entry(paths.userEntry);
    return entry.open(QIODevice::WriteOnly) && entry.write(overrideText(installedText, image, choice)) >= 0 &&
           entry.commit();
}

} // namespace

QString appIconRaw(AppIconChoice choice) { return QString::fromLatin1(kRaw[int(choice)]); }

// Exact, case-sensitive comparison; an empty or unknown string gives nullopt, leaving the fallback
// to the caller.
std::optional<AppIconChoice> appIconFromRaw(const QString &raw) {
    for (AppIconChoice choice : kAllAppIcons)
        if (raw == appIconRaw(choice))
            return choice;
    return std::nullopt;
}

AppIconChoice currentAppIcon(const Preferences &preferences) {
    return appIconFromRaw(preferences.stringValue(prefs::kAppIcon)).value_or(AppIconChoice::icon02);
}

QString saveAppIcon(Preferences &preferences, AppIconChoice choice) {
    return preferences.setString(prefs::kAppIcon, appIconRaw(choice));
}

QString appIconDisplayName(AppIconChoice choice) {
    return QCoreApplication::translate("AppIcon", kNames[int(choice)]);
}

// The static initialiser registers the resources once, before the first path is handed out. Code
// that needs an image should get its path here rather than build it.
QString appIconResource(AppIconChoice choice) {
    static const bool loaded = (initShellIcons(), true);
    Q_UNUSED(loaded);
    return QStringLiteral(":/vendrel/app-icons/%1.svg").arg(appIconRaw(choice));
}

QIcon appIconImage(AppIconChoice choice) { return QIcon(appIconResource(choice)); }

DesktopEntryPaths DesktopEntryPaths::fromEnvironment() {
    DesktopEntryPaths paths;
    const QString home = dataHome();
    paths.userEntry = home + QStringLiteral("/applications/vendrel.desktop");
    paths.imageFolder = home + QStringLiteral("/Vendrel/app-icons");
    // The tree this program was installed with first, then the system's.
    paths.installedEntries << QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                              QStringLiteral("/../share/applications/vendrel.desktop"));
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        paths.installedEntries << dir + QStringLiteral("/applications/vendrel.desktop");
    return paths;
}

bool applyAppIcon(AppIconChoice choice, const DesktopEntryPaths &paths) {
    bool ok = true;
    if (choice == AppIconChoice::icon02) {
        // The packaged icon: only an override of ours goes.
        if (QFileInfo::exists(paths.userEntry) && isOurOverride(paths.userEntry))
            ok = QFile::remove(paths.userEntry);
    } else {
        ok = writeOverride(choice, paths);
    }
    if (!ok)
        qWarning("App icon change failed for %s", qPrintable(paths.userEntry));
    // Under a plain QCoreApplication there is no window icon to set, so the cast guards the call.
    // A failed desktop change does not stop this step.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setWindowIcon(choice == AppIconChoice::icon02
                                           ? QIcon::fromTheme(QStringLiteral("vendrel"),
                                                              appIconImage(AppIconChoice::icon02))
                                           : appIconImage(choice));
    return ok;
}

} // namespace vendrel
