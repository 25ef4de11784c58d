/*
 * Checks names, resolves paths and puts listings in display order. Sorting and pairwise comparison
 * build the same Key from an entry, so the two agree on the order. The path functions work on
 * text, except that localItemExists asks the file system and expandLocalTilde the user database.
 */
#include "app/sftp/model/sftp_file_names.h"

#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include <QDir>
#include <QFile>
#include <QLocale>

namespace vendrel {

// Accepts only a single path component. A slash or ".." could lead out of the folder the name is
// joined to, and a NUL would cut the name short in C calls.
bool isSafeFileName(const QString &name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

// Decoding puts the replacement character where bytes weren't valid text, so such a name can't be
// turned back into the server's own bytes.
bool isUsableServerName(const QString &name) {
    return isSafeFileName(name) && !name.contains(QChar(QChar::ReplacementCharacter));
}

// An absolute `path` ignores `base`. Base "/home/a" with "../b" drops "a", appends "b" and gives
// "/home/b". The work is purely textual: links are not followed.
QString resolveRemotePath(const QString &base, const QString &path) {
    const bool absolute = path.startsWith(QLatin1Char('/')) || base.startsWith(QLatin1Char('/'));
    QStringList parts;
    // Components of the base itself are taken as they are.
    if (!path.startsWith(QLatin1Char('/')))
        parts = base.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // How many leading components belong to a relative base's own ".."s.
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String("."))
            continue;
        if (piece == QLatin1String("..")) {
            if (absolute) {
                // At the root ".." has nothing to remove, so "/" with ".." stays "/".
                if (!parts.isEmpty())
                    parts.removeLast();
            } else if (!parts.isEmpty() && parts.last() != QLatin1String("..") &&
                       parts.last() != QLatin1String(".")) {
                // In a relative path ".." cancels only a real name. After another ".." it has to
                // be kept: ".." with "../x" gives "../../x".
                parts.removeLast();
            } else {
                if (!parts.isEmpty() && parts.last() == QLatin1String("."))
                    parts.removeLast();
                parts.append(piece);
            }
            continue;
        }
        // A lone "." is dropped once a name follows, so "." with "a" gives "a", not "./a".
        if (!absolute && parts.size() == 1 && parts.first() == QLatin1String("."))
            parts.clear();
        parts.append(piece);
    }
    if (absolute)
        return QLatin1Char('/') + parts.join(QLatin1Char('/'));
    // Everything cancelled out, as for "a" with "..": the result is the starting folder, not an
    // empty path.
    if (parts.isEmpty())
        return QStringLiteral(".");
    return parts.join(QLatin1Char('/'));
}

namespace {

// Lower case and composed form make "É" and "é" equal, whether the accent is a separate character
// or not. UCS-4 compares whole code points, not surrogate halves.
std::u32string nameKey(const QString &name) {
    const QList<uint> ucs = QLocale().toLower(name).normalized(QString::NormalizationForm_C).toUcs4();
    return std::u32string(ucs.begin(), ucs.end());
}

struct Key {
    int group = 0; // 0 "..", 1 folders, 2 the rest
    std::u32string name;
    bool operator<(const Key &o) const {
        if (group != o.group)
            return group < o.group;
        return name < o.name;
    }
};

Key remoteKey(const SftpEntry &e) {
    if (e.name == QLatin1String(".."))
        return {0, {}};
    return {e.isDirectory() ? 1 : 2, nameKey(e.name)};
}

Key localKey(const LocalEntry &e) { return {e.isDirectory ? 1 : 2, nameKey(e.name)}; }

// Computes each key once, since lowering and normalizing in every comparison would be costly.
// Indices are sorted, then each entry is moved out exactly once. The stable sort leaves names with
// equal keys, such as "A" and "a", in their incoming order.
template <typename T, typename F> void sortByKey(QList<T> &entries, F key) {
    std::vector<Key> keys;
    keys.reserve(std::size_t(entries.size()));
    for (const T &e : entries)
        keys.push_back(key(e));
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    QList<T> out;
    out.reserve(entries.size());
    for (std::size_t i : order)
        out.append(std::move(entries[qsizetype(i)]));
    entries = std::move(out);
}

} // namespace

bool remoteListingOrder(const SftpEntry &a, const SftpEntry &b) { return remoteKey(a) < remoteKey(b); }
bool localListingOrder(const LocalEntry &a, const LocalEntry &b) { return localKey(a) < localKey(b); }
void sortRemoteListing(QList<SftpEntry> &entries) { sortByKey(entries, remoteKey); }
void sortLocalListing(QList<LocalEntry> &entries) { sortByKey(entries, localKey); }

// lstat doesn't follow links, so a link whose target is gone still counts as an existing item.
bool localItemExists(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QString expandLocalTilde(const QString &path) {
    if (!path.startsWith(QLatin1Char('~')))
        return path;
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    // For "~ann/x" the slash is at 4 and the user is "ann"; for "~/x" the user is empty, meaning
    // the current one. Without a slash, the rest of the text is the user.
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    QString home;
    if (user.isEmpty()) {
        home = QDir::homePath();
    } else {
        const QByteArray u = QFile::encodeName(user);
        struct passwd pw {};
        struct passwd *found = nullptr;
        std::vector<char> buf(16384);
        // An unknown user leaves the path as typed, so a file whose name starts with a tilde stays
        // reachable.
        if (::getpwnam_r(u.constData(), &pw, buf.data(), buf.size(), &found) != 0 || !found)
            return path;
        home = QFile::decodeName(found->pw_dir);
    }
    // Avoids a doubled slash: home "/" with "/x" gives "/x". With no rest the slash stays, or "/"
    // would become empty.
    if (home.endsWith(QLatin1Char('/')) && !rest.isEmpty())
        home.chop(1);
    return home + rest;
}

} // namespace vendrel
