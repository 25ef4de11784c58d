// GIO first: its headers use the word Qt defines as a keyword.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "app/sftp/model/sftp_edit_opener.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStringList>

namespace vendrel {

namespace {

// Takes ownership of the error and frees it, so the text must be copied first. A null error gives
// an empty string.
QString takeError(GError *error) {
    const QString text = QString::fromUtf8(error ? error->message : "");
    if (error)
        g_error_free(error);
    return text;
}

// Takes over the caller's reference to `info` and releases it on both outcomes of the launch. A
// null `info` means no application was found.
std::optional<QString> launch(GAppInfo *info, const QString &path) {
    if (!info)
        return QStringLiteral("No application");
    GFile *file = g_file_new_for_path(QFile::encodeName(path).constData());
    GList *files = g_list_append(nullptr, file);
    GError *error = nullptr;
    const gboolean ok = g_app_info_launch(info, files, nullptr, &error);
    // Frees only the list's links; the file it points to is released separately.
    g_list_free(files);
    g_object_unref(file);
    g_object_unref(info);
    if (!ok)
        return takeError(error);
    return std::nullopt;
}

} // namespace

bool editCopyRunsCode(const QString &localPath) {
    static const char *const kinds[] = {
        "application/x-desktop",           "application/x-executable",
        "application/x-shellscript",       "application/x-sharedlib",
        "application/x-ms-dos-executable", "application/x-java-archive",
        "application/java-archive",        "application/x-appimage",
        "application/vnd.appimage",        "application/x-pie-executable",
    };
    // Judged by name and content together, so a script without an extension can still be
    // recognised.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(localPath);
    // inherits also matches types derived from a listed one, so a script type based on a shell
    // script counts without its own entry.
    for (const char *k : kinds)
        if (type.inherits(QString::fromLatin1(k)))
            return true;
    return false;
}

std::optional<QString> openEditCopy(const QString &localPath, const QString &application) {
    const QString path = QFileInfo(localPath).absoluteFilePath();
    // Checked before `application` is looked at, so even an explicitly chosen program is passed
    // over for such a copy.
    if (editCopyRunsCode(path))
        return launch(g_app_info_get_default_for_type("text/plain", FALSE), path);
    if (application.isEmpty()) {
        GFile *file = g_file_new_for_path(QFile::encodeName(path).constData());
        char *uri = g_file_get_uri(file);
        g_object_unref(file);
        GError *error = nullptr;
        const gboolean ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
        g_free(uri);
        if (!ok)
            return takeError(error);
        return std::nullopt;
    }
    const QByteArray app = QFile::encodeName(application);
    // An absolute path loads that desktop file itself; any other value is looked up as an entry id
    // among the installed ones.
    if (application.endsWith(QLatin1String(".desktop"))) {
        GDesktopAppInfo *info = application.startsWith(QLatin1Char('/'))
                                    ? g_desktop_app_info_new_from_filename(app.constData())
                                    : g_desktop_app_info_new(app.constData());
        // The null check keeps the cast away from a missing entry, which launch then reports as
        // "No application".
        return launch(info ? G_APP_INFO(info) : nullptr, path);
    }
    // A bare program name is refused, as it would otherwise be searched for in PATH.
    if (!application.startsWith(QLatin1Char('/')))
        return QStringLiteral("No application");
    // A program chosen by its absolute path: one argument, no shell.
    if (!QProcess::startDetached(application, {path}))
        return QStringLiteral("The application could not be started");
    return std::nullopt;
}

} // namespace vendrel
