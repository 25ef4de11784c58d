#include "app/keys/model/key_library.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include "app/keys/model/install_records.h"
#include "app/keys/model/key_inspection.h"
#include "core/base/atomic_file.h"
#include "core/base/secret.h"
#include "core/base/xdg_paths.h"

namespace vendrel {

namespace {

const QLatin1String kInstallsName("installs.json");
const QLatin1String kNewKeyName(".vendrel-new-key");
constexpr qint64 kMaxInstallsSize = 16 * 1024 * 1024;

QString posixMessage(int code, const QString &path) { return PosixError{code, path}.message(); }

// Moves `from` to `to` unless `to` exists; false with errno otherwise.
// renameat2 refuses an existing name atomically; where the file system
// lacks it, a hard link does the same (and the old name is then dropped).
bool moveNoReplace(const QByteArray &from, const QByteArray &to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// Moves `from` to the first of candidate(1), candidate(2), ... that is
// free; the chosen path, or nothing with errno set.
template <typename Candidate>
std::optional<QString> moveToFreeName(const QString &from, Candidate candidate) {
    const QByteArray source = QFile::encodeName(from);
    for (int n = 1; n < 1000000; ++n) {
        const QString target = candidate(n);
        if (moveNoReplace(source, QFile::encodeName(target)))
            return target;
        if (errno != EEXIST)
            return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// The records file's bytes when it is a regular file of sane size; as for
// key files, a FIFO in its place must not block.
std::optional<QByteArray> readInstallsFile(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxInstallsSize ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return file.read(kMaxInstallsSize);
}

QString corruptStoredKey() {
    return QCoreApplication::translate("KeyLibrary", "The stored key file could not be read back");
}

} // namespace

KeyLibrary::KeyLibrary(QObject *parent) : KeyLibrary(defaultFolder(), parent) {}

KeyLibrary::KeyLibrary(QString folder, QObject *parent)
    : QObject(parent), folder_(std::move(folder)) {}

QString KeyLibrary::defaultFolder() { return dataRoot() + QStringLiteral("/keyfiles"); }

QString KeyLibrary::installsPath() const { return folder_ + QLatin1Char('/') + kInstallsName; }

void KeyLibrary::setInstalls(QList<KeyInstallRecord> records) {
    if (records == installs_)
        return;
    installs_ = std::move(records);
    emit installsChanged();
}

std::optional<ManagedKey> KeyLibrary::parseKey(const QString &name) const {
    const QString path = folder_ + QLatin1Char('/') + name;
    std::optional<QString> text = readKeyFileText(path);
    if (!text)
        return std::nullopt;
    std::optional<ManagedKey> key = parseKeyText(path, *text);
    wipe(*text);
    return key;
}

void KeyLibrary::reload() {
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(QFile::encodeName(folder_).constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (!name.startsWith('.') && name != "installs.json")
                names.append(name);
        }
        ::closedir(dir);
    }
    // Byte order of the names: no locale, no case folding.
    std::sort(names.begin(), names.end());
    QList<ManagedKey> keys;
    for (const QByteArray &name : names)
        if (std::optional<ManagedKey> key = parseKey(QFile::decodeName(name)))
            keys.append(std::move(*key));

    QList<KeyInstallRecord> installs;
    if (const std::optional<QByteArray> json = readInstallsFile(installsPath()))
        if (auto decoded = decodeInstallRecords(*json))
            installs = std::move(*decoded);
    publish(std::move(keys), std::move(installs));
}

void KeyLibrary::publish(QList<ManagedKey> keys, QList<KeyInstallRecord> installs) {
    const bool keysDiffer = keys != keys_;
    const bool installsDiffer = installs != installs_;
    keys_ = std::move(keys);
    installs_ = std::move(installs);
    if (keysDiffer)
        emit keysChanged();
    if (installsDiffer)
        emit installsChanged();
}

KeyLibrary::SaveResult KeyLibrary::saveNew(KeygenResult result, KeyStoreFormat format,
                                           const QString &nameHint) {
    SaveResult out;
    if (const auto error = makeFoldersPrivate(folder_)) {
        out.error = error->message();
        return out;
    }
    const QString temporary = folder_ + QLatin1Char('/') + kNewKeyName;
    {
        Secret &form = format == KeyStoreFormat::zvk ? result.zvk : result.openSSHPrivate;
        // A view of the wiping buffer: no other copy of the key is made.
        const QByteArray data = QByteArray::fromRawData(form.view().data(), qsizetype(form.size()));
        const auto error = writeFileAtomically(data, temporary);
        result.zvk.clear();
        result.openSSHPrivate.clear();
        if (error) {
            out.error = error->message();
            return out;
        }
    }

    const std::optional<ManagedKey> parsed = parseKey(kNewKeyName);
    QString type = parsed ? parsed->keyType : QString();
    type.remove(QLatin1String("ssh-"));
    type.replace(QLatin1String("ecdsa-sha2-"), QLatin1String("ecdsa-"));
    // The type comes from the file; a slash would name another folder.
    if (!parsed || type.contains(QLatin1Char('/')) || type.contains(QChar(0))) {
        QFile::remove(temporary);
        out.error = corruptStoredKey();
        return out;
    }

    const QString stem = folder_ + QStringLiteral("/id_") + type + QLatin1Char('_') +
                         sanitizedFileName(nameHint.isEmpty() ? QStringLiteral("key") : nameHint);
    const QString extension = format == KeyStoreFormat::zvk ? QStringLiteral(".zvk") : QString();
    const std::optional<QString> target = moveToFreeName(temporary, [&](int n) {
        return n == 1 ? stem + extension : stem + QLatin1Char('_') + QString::number(n) + extension;
    });
    if (!target) {
        out.error = posixMessage(errno, temporary);
        return out;
    }
    if (::chmod(QFile::encodeName(*target).constData(), S_IRUSR | S_IWUSR) != 0) {
        out.error = posixMessage(errno, *target);
        return out;
    }

    reload();
    for (const ManagedKey &key : keys_) {
        if (key.path == *target) {
            out.key = key;
            return out;
        }
    }
    out.error = corruptStoredKey();
    return out;
}

void KeyLibrary::remove(const ManagedKey &key) {
    QFile::remove(key.path);
    QList<KeyInstallRecord> kept;
    for (const KeyInstallRecord &r : std::as_const(installs_))
        if (r.fingerprint != key.fingerprint)
            kept.append(r);
    setInstalls(std::move(kept));
    saveInstalls();
    reload();
}

void KeyLibrary::saveInstalls() {
    makeFoldersPrivate(folder_);
    const QString path = installsPath();
    // Records the user still has in a file we cannot read are kept aside,
    // not overwritten.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        const std::optional<QByteArray> json = readInstallsFile(path);
        if (!json || !decodeInstallRecords(*json)) {
            const QString stem = folder_ + QStringLiteral("/installs.unreadable-") +
                                 QDateTime::currentDateTimeUtc().toString(
                                     QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
            const auto moved = moveToFreeName(path, [&](int n) {
                return n == 1 ? stem + QStringLiteral(".json")
                              : stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
            });
            if (!moved)
                return; // never overwrite what could not be moved aside
        }
    }
    writeFileAtomically(encodeInstallRecords(installs_), path);
    ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR);
}

QList<KeyInstallRecord> KeyLibrary::installs(const ManagedKey &key) const {
    QList<KeyInstallRecord> out;
    for (const KeyInstallRecord &r : installs_)
        if (r.fingerprint == key.fingerprint)
            out.append(r);
    std::stable_sort(out.begin(), out.end(), [](const KeyInstallRecord &a, const KeyInstallRecord &b) {
        return a.installedAt < b.installedAt;
    });
    return out;
}

void KeyLibrary::removeInstalls(const QString &fingerprint, const QString &user,
                                const QString &host, const QString &port) {
    QList<KeyInstallRecord> kept;
    for (const KeyInstallRecord &r : std::as_const(installs_))
        if (!(r.fingerprint == fingerprint && r.user == user && r.host == host && r.port == port))
            kept.append(r);
    setInstalls(std::move(kept));
    saveInstalls();
}

void KeyLibrary::recordInstall(const KeyInstallRecord &record) {
    QList<KeyInstallRecord> records = installs_;
    auto same = std::find_if(records.begin(), records.end(), [&](const KeyInstallRecord &r) {
        return r.fingerprint == record.fingerprint && r.user == record.user &&
               r.host == record.host && r.port == record.port;
    });
    if (same != records.end())
        *same = record;
    else
        records.append(record);
    setInstalls(std::move(records));
    saveInstalls();
}

QList<QString> KeyLibrary::installTargets(const ManagedKey &key,
                                          const QList<SavedSession> &sessions) const {
    QList<QString> out;
    for (const KeyInstallRecord &r : installs(key)) {
        const SavedSession *session = nullptr;
        if (r.sessionID)
            for (const SavedSession &s : sessions)
                if (s.id == *r.sessionID) {
                    session = &s;
                    break;
                }
        out.append(session ? session->name + QStringLiteral(" (") + r.label() + QLatin1Char(')')
                           : r.label());
    }
    return out;
}

QList<QString> KeyLibrary::sessionsUsing(const QString &keyPath, const QList<SavedSession> &sessions,
                                         const SettingsMap &defaultSettings) const {
    auto uses = [&](const SettingsMap &settings) {
        const auto named = [&](const QString &keyword) {
            const auto it = settings.constFind(keyword);
            return it != settings.cend() && *it == keyPath;
        };
        return named(QStringLiteral("PublicKeyFile")) ||
               named(SavedSession::appSettingPrefix() + QStringLiteral("PublicKeyFile"));
    };
    QList<QString> out;
    for (const SavedSession &s : sessions)
        if (uses(s.settings))
            out.append(s.name);
    if (uses(defaultSettings))
        out.append(QCoreApplication::translate("KeyLibrary", "Default Settings"));
    return out;
}

} // namespace vendrel
