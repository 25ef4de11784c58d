/*
 * Judges from a chosen file's first bytes whether it can stand as the private key, and builds the
 * texts and menu rows around that choice. checkPrivateKeyFile reads through leadingBytes and
 * refuses a file only once it has been read, decoded and found to hold no marker; a failure on the
 * way ends in Verdict::store. The menu side works on the key list it is handed and opens no file.
 */
#include "app/settings/model/key_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

namespace vendrel::keyfield {
namespace {

constexpr qsizetype kCheckedBytes = 256;

// The first bytes of a regular file; nothing for anything else (a FIFO or
// a device would block the window, or never end).
std::optional<QByteArray> leadingBytes(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    // The file type is known only after the open, so O_NONBLOCK is needed here already: opening a
    // FIFO for reading would otherwise wait for a writer. O_NOCTTY keeps a terminal device from
    // becoming the controlling terminal.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> out;
    // Asking the descriptor, not the path, ties the type check to the very file that is read, even
    // if the path is replaced in between.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        QByteArray bytes(kCheckedBytes, Qt::Uninitialized);
        qsizetype have = 0;
        bool failed = false;
        // A read may return fewer bytes than asked, so this goes on to the limit, end of file or
        // an error: a 100-byte file gives n = 100, then 0.
        while (have < kCheckedBytes) {
            const ssize_t n = ::read(fd, bytes.data() + have, size_t(kCheckedBytes - have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            have += n;
        }
        if (!failed) {
            // Drops the uninitialised tail. An empty file yields an engaged but empty array,
            // unlike a failed read, and so ends up refused.
            bytes.truncate(have);
            out = bytes;
        }
    }
    ::close(fd);
    return out;
}

} // namespace

Verdict checkPrivateKeyFile(const QString &path) {
    const std::optional<QByteArray> bytes = leadingBytes(path);
    if (!bytes)
        return Verdict::store;
    // Stateless makes an incomplete sequence at the end an error, so a multi-byte character cut by
    // the 256-byte limit leads to storing the path, not to a refusal.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(*bytes);
    if (utf8.hasError())
        return Verdict::store;
    if (text.contains(QLatin1String("PRIVATE KEY---")) || text.startsWith(QLatin1String("Zarvo-User-Key-File-")))
        return Verdict::store;
    return Verdict::notPrivateKey;
}

QString notPrivateKeyTitle() { return QCoreApplication::translate("KeyFileField", "Not a private key"); }

QString notPrivateKeyMessage(const QString &path) {
    return QCoreApplication::translate("KeyFileField",
                                       "“%1” is a public key — the server holds that half. Choose the private "
                                       "key instead — usually the file without the .pub extension.")
        .arg(fileName(path));
}

QString fileName(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString keyTitle(const ManagedKey &key) {
    QString title = fileName(key.path);
    if (!key.comment.isEmpty())
        title += QStringLiteral(" — ") + key.comment;
    return title;
}

QList<MenuEntry> menuEntries(const QList<ManagedKey> &keys, const QString &current) {
    QList<MenuEntry> out;
    out.append({MenuEntry::Section, QCoreApplication::translate("KeyFileField", "Use when connecting"), {}, {}, -1});
    if (keys.isEmpty())
        out.append({MenuEntry::NoKeys, QCoreApplication::translate("KeyFileField", "No saved keys"), {}, {}, -1});
    // The checkmark goes by exact path text; another spelling of the same path shows "key".
    // keyIndex i is good only for the list passed in, so rebuild the menu when the keys change.
    for (int i = 0; i < keys.size(); ++i)
        out.append({MenuEntry::UseKey, keyTitle(keys[i]),
                    keys[i].path == current ? QStringLiteral("checkmark") : QStringLiteral("key"), {}, i});
    out.append({MenuEntry::ChooseFile, QCoreApplication::translate("KeyFileField", "Choose Key File…"), {}, {}, -1});
    if (!keys.isEmpty()) {
        out.append({MenuEntry::Section, QCoreApplication::translate("KeyFileField", "Install on server, then use"), {}, {}, -1});
        for (int i = 0; i < keys.size(); ++i)
            out.append({MenuEntry::InstallKey, keyTitle(keys[i]) + QStringLiteral("…"),
                        QStringLiteral("square.and.arrow.up"), {}, i});
    }
    out.append({MenuEntry::Divider, {}, {}, {}, -1});
    out.append({MenuEntry::Generate, QCoreApplication::translate("KeyFileField", "Generate New Key…"), {},
                QCoreApplication::translate("KeyFileField", "Generate a key pair into the SSH Keys store and use it here"), -1});
    return out;
}

} // namespace vendrel::keyfield
