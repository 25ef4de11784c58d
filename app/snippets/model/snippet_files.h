// The snippet list as bytes: the one JSON form the preference "snippets"
// and the export file share, reading an export the user picked (which may
// be anything), writing one, and the text rules the lists filter by.
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/sessions/snippet.h"

namespace vendrel {

// A compact JSON array of the snippets' objects, in list order.
QByteArray encodeSnippets(const QList<Snippet> &snippets);

// The list, or nothing with a readable reason in *error: bytes that are not
// JSON (invalid UTF-8 and nesting past the parser's limit included), JSON
// that is not an array, or any element that is not a snippet object.
std::optional<QList<Snippet>> decodeSnippets(const QByteArray &bytes, QString *error = nullptr);

// Imports are read only from a regular file of at most this size.
inline constexpr qint64 kSnippetFileMaxBytes = 8 * 1024 * 1024;
// The export's suggested name.
inline constexpr char kSnippetExportFileName[] = "vendrel-snippets.json";

// Reads and decodes an export. A FIFO, a device or a folder is refused
// before anything is read, and so is a file over kSnippetFileMaxBytes.
std::optional<QList<Snippet>> readSnippetsFile(const QString &path, QString *error);

// Writes `bytes` to `path` so that the old file stays whole until the new
// one is complete (a temporary file beside it, renamed over it). The file
// gets mode 0644: an export is meant to be taken elsewhere. Returns the
// reason on failure; no temporary file is left behind.
std::optional<QString> writeSnippetsFile(const QString &path, const QByteArray &bytes);

// Removes the Unicode space separators and tabs at both ends; line breaks
// stay.
QString trimHorizontalSpace(const QString &text);
// The search text as the lists compare it: trimmed that way, lower-cased.
QString snippetSearchKey(const QString &search);
// Whether the lower-cased name or command holds `key` (a snippetSearchKey;
// an empty one matches everything).
bool snippetMatches(const Snippet &snippet, const QString &key);
// The command up to its first line-break character.
QString firstLineOf(const QString &text);

} // namespace vendrel
