// The checks behind the file field and the key menu of the private-key
// setting: whether a chosen file may stand as the private key (its public
// half is refused), the alert's text, and the key menu's entries over the
// key library.
#pragma once

#include <QList>
#include <QString>

#include "app/keys/model/managed_key.h"

namespace vendrel::keyfield {

inline constexpr char kPrivateKeySetting[] = "PublicKeyFile";

// Store the path, or refuse it as not a private key. Only a regular file
// is read (without blocking, at most its first 256 bytes); anything that
// cannot be read, or whose first bytes are not UTF-8, is stored as it is:
// the session helper reports what it makes of it. A file with either
// private-key marker (a PEM "PRIVATE KEY-----" line end or a native file's
// "Zarvo-User-Key-File-" start) is stored; any other is refused.
enum class Verdict { store, notPrivateKey };
Verdict checkPrivateKeyFile(const QString &path);

// The alert's message for a refused file, its name in curly quotes.
QString notPrivateKeyMessage(const QString &path);
QString notPrivateKeyTitle();

// The last path component, for the field and the menu (plain text).
QString fileName(const QString &path);
// "id_ed25519 — comment", or the file name alone without a comment.
QString keyTitle(const ManagedKey &key);

struct MenuEntry {
    enum Type {
        Section,    // a section heading: "Use when connecting", "Install on server, then use"
        NoKeys,     // "No saved keys" (disabled)
        UseKey,     // store key.path
        ChooseFile, // "Choose Key File…"
        InstallKey, // open the install sheet for the key
        Divider,
        Generate,   // "Generate New Key…"
    };
    Type type;
    QString title;   // translated, or the key's title
    QString symbol;  // icon name: "checkmark", "key", "square.and.arrow.up"; empty for none
    QString toolTip; // plain text
    int keyIndex = -1; // into the library's keys
};
// The key menu in its order, for the setting's current value `current`.
QList<MenuEntry> menuEntries(const QList<ManagedKey> &keys, const QString &current);

} // namespace vendrel::keyfield
