// The one file-name check, remote path resolution and the listing order
// both panes share, and the local existence test (a dangling link exists).
#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "app/sftp/model/sftp_browser_types.h"
#include "core/client/session_types.h"

namespace vendrel {

// False for "", ".", "..", and names holding "/" or NUL; names are not
// trimmed first.
bool isSafeFileName(const QString &name);
// A server name every operation may address: safe, and not repaired by the
// decoder (a U+FFFD stands for bytes that were not UTF-8, so the name would
// address another item or none).
bool isUsableServerName(const QString &name);

// `base` is the current folder as the server names it; an absolute base
// gives an absolute result, a relative one (the "." some servers report)
// stays relative ("." when nothing is left). ".." at the root stays at the
// root; ".." past the start of a relative base is kept.
QString resolveRemotePath(const QString &base, const QString &path);

// Ordering predicates: ".." first (remote only), folders before the rest,
// then lower-cased names (current locale, NFC) by code point; equal keys
// keep the listing's order under a stable sort.
bool remoteListingOrder(const SftpEntry &a, const SftpEntry &b);
bool localListingOrder(const LocalEntry &a, const LocalEntry &b);
// Stable sorts computing each entry's key once.
void sortRemoteListing(QList<SftpEntry> &entries);
void sortLocalListing(QList<LocalEntry> &entries);

// The entry for the item itself, by lstat (no value absent on failure but
// the name and path).
LocalEntry localEntryAt(const QString &path);

// Moves the item (a link itself, not what it points to) to the user's
// Trash; the error text, or none. Refused unless the home Trash folder is
// there or can be made: without one, QFile::moveToTrash puts the item in
// "files" of the current directory and reports success.
std::optional<QString> moveToTrash(const QString &path);

// The item itself can be stat'ed (a final link is not followed).
bool localItemExists(const QString &path);

// "~", "~/rest" and "~user/rest" expanded (the user from the password
// database); anything else, and an unknown user, unchanged.
QString expandLocalTilde(const QString &path);

} // namespace vendrel
