// Opens an edit session's local copy in a desktop application through GIO:
// the default handler for its type, or a chosen one. Applications start
// from argument vectors (GIO expands the desktop entry's field codes);
// nothing goes through a shell.
#pragma once

#include <optional>

#include <QString>

namespace vendrel {

// `application`: a desktop entry id ("org.gnome.TextEditor.desktop"), a
// desktop file's absolute path, or an absolute program path; empty for the
// default application. A copy whose type runs code (desktop entries,
// executables, scripts, libraries, Windows programs, Java archives,
// AppImages) always opens in the default application for text/plain.
// Returns the error text, or none.
std::optional<QString> openEditCopy(const QString &localPath, const QString &application);

// Whether the file's type would run its bytes as code when opened.
bool editCopyRunsCode(const QString &localPath);

} // namespace vendrel
