// "Import…" and "Export…" of the snippets page and the picker: a file
// dialog opened window-modally over the host, then the file work, and an
// alert when it failed. Each calls `done` once everything it opened has
// closed (the picker shows itself again then).
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "core/sessions/snippet.h"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace vendrel {

class SnippetLibrary;

// Writes the list to the chosen file; a failure shows "Export failed" with
// the reason, a cancelled dialog nothing.
QFileDialog *startSnippetExport(QWidget *host, QList<Snippet> snippets, std::function<void()> done = nullptr);

// Reads the chosen file and merges it into the store; a failure shows
// "Import failed" and leaves the store as it was.
QFileDialog *startSnippetImport(QWidget *host, SnippetLibrary &store, std::function<void()> done = nullptr);

// The file work without the dialog: the alert's message on failure
// ("The file is not a Vendrel snippets export: <reason>").
std::optional<QString> importSnippetsFile(SnippetLibrary &store, const QString &path);
std::optional<QString> exportSnippetsFile(const QList<Snippet> &snippets, const QString &path);

// A window-modal alert with one "OK" button.
QMessageBox *showSnippetAlert(QWidget *host, const QString &title, const QString &text,
                              std::function<void()> closed = nullptr);

} // namespace vendrel
