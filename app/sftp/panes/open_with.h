// The desktop's side of the panes: the applications offered by "Open
// With…" (GIO, for the type guessed from a file name, else text/plain) and
// showing an item in the file manager.
#pragma once

#include <QList>
#include <QString>

namespace vendrel {

struct OpenWithApplication {
    QString id;   // the desktop entry id, what opening with it takes
    QString name; // its display name
};

// In GIO's order; empty when none is registered for the type.
QList<OpenWithApplication> openWithApplications(const QString &fileName);
// The content type the list is asked for ("text/plain" for a name without
// an extension or of an unknown type).
QString openWithContentType(const QString &fileName);

// org.freedesktop.FileManager1.ShowItems over the session bus; when no file
// manager answers, the item's parent folder opens in the default one.
void showInFileManager(const QString &path);

} // namespace vendrel
