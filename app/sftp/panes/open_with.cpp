// GIO first: its headers use the word Qt defines as a keyword.
#include <gio/gio.h>

#include "app/sftp/panes/open_with.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace vendrel {

namespace {

// "a.tar.gz" gives "gz". Both ".bashrc" and "name." give an empty string, which the caller treats
// as plain text.
QString extensionOf(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    return dot > 0 ? fileName.mid(dot + 1) : QString();
}

} // namespace

QString openWithContentType(const QString &fileName) {
    const QString plain = QStringLiteral("text/plain");
    const QString extension = extensionOf(fileName);
    if (extension.isEmpty())
        return plain;
    // Only the extension reaches GIO, so the rest of the name can't sway the guess. No data is
    // passed either: the file is not read and need not exist.
    const QByteArray probe = QStringLiteral("file.%1").arg(extension).toUtf8();
    gboolean uncertain = FALSE;
    gchar *type = g_content_type_guess(probe.constData(), nullptr, 0, &uncertain);
    QString result = plain;
    if (type && !g_content_type_is_unknown(type))
        result = QString::fromUtf8(type);
    // The text was copied into result above, and g_free accepts null.
    g_free(type);
    return result;
}

QList<OpenWithApplication> openWithApplications(const QString &fileName) {
    QList<OpenWithApplication> result;
    const QByteArray type = openWithContentType(fileName).toUtf8();
    GList *all = g_app_info_get_all_for_type(type.constData());
    for (GList *it = all; it; it = it->next) {
        auto *info = static_cast<GAppInfo *>(it->data);
        // An application without an id is left out, because the id is what a later open is given
        // to find it.
        const char *id = g_app_info_get_id(info);
        if (id)
            result.append({QString::fromUtf8(id), QString::fromUtf8(g_app_info_get_display_name(info))});
    }
    // The call handed over both the list and a reference to each item, so both are released. The
    // ids and names were copied before this.
    g_list_free_full(all, g_object_unref);
    return result;
}

void showInFileManager(const QString &path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    // Worked out up front, as both fallbacks need it: no session bus, or an error reply.
    const QUrl parent = QUrl::fromLocalFile(QFileInfo(absolute).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(parent);
        return;
    }
    // The call is asynchronous, so a slow file manager does not freeze the window. The watcher has
    // no parent and removes itself, using deleteLater because it is still emitting its signal.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [parent](QDBusPendingCallWatcher *w) {
        if (w->isError())
            QDesktopServices::openUrl(parent);
        w->deleteLater();
    });
}

} // namespace vendrel
