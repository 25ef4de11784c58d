// Jump hosts: the proxy settings that point a connection at a jump
// session, and the session files vendrel-session reads for them.
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <unistd.h>

#include <QFile>
#include <QSet>

#include <QCoreApplication>

#include "app/library/model/session_library.h"
#include "app/library/model/strict_uuid.h"
#include "core/base/atomic_file.h"

namespace vendrel {
namespace {

const QString kJumpSessionKey = QStringLiteral("Vendrel.JumpSession");
const QString kJumpPrefix = QStringLiteral("vendrel-jump-");

// The helper's reader ends a key at the first "=" and a value at the first
// line break; a NUL ends either as a C string. Such a setting cannot be
// written without adding or cutting lines.
bool fitsOnOneLine(const QByteArray &key, const QByteArray &value) {
    for (char c : {'\r', '\n', '\0'})
        if (key.contains(c) || value.contains(c))
            return false;
    return !key.contains('=');
}

std::optional<QByteArray> readFile(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

} // namespace

void SessionLibrary::applyJumpHost(SettingsMap &settings, const std::optional<QUuid> &sessionId) {
    const QString value = settings.value(kJumpSessionKey);
    if (value.isEmpty())
        return;
    const std::optional<QUuid> jump = parseStrictUuid(value);
    // A session naming itself has no jump host; so has an ad-hoc map whose
    // value is no UUID.
    if (jump == sessionId)
        return;
    settings.insert(QStringLiteral("ProxyMethod"), QStringLiteral("6"));
    settings.insert(QStringLiteral("ProxyHost"), jump ? jumpFileName(*jump) : kJumpPrefix + QStringLiteral("invalid"));
    settings.remove(QStringLiteral("ProxyUsername"));
    settings.remove(QStringLiteral("ProxyPassword"));
    settings.remove(QStringLiteral("ProxyTelnetCommand"));
    // A jump host is the route to every destination, as ProxyJump is: a
    // "localhost" behind it is the jump host's own, and a proxy's exclude
    // list does not send it past the hop.
    settings.insert(QStringLiteral("ProxyLocalhost"), QStringLiteral("1"));
    settings.remove(QStringLiteral("ProxyExcludeList"));
}

std::optional<SavedSession> SessionLibrary::jumpSession(const SettingsMap &settings,
                                                        const std::optional<QUuid> &excluding) const {
    const auto jump = parseStrictUuid(settings.value(kJumpSessionKey));
    if (!jump || jump == excluding)
        return std::nullopt;
    return session(*jump);
}

QString SessionLibrary::jumpFileName(const QUuid &id) { return kJumpPrefix + uuidText(id); }

JumpHostFile SessionLibrary::jumpHostFile(const DefaultSettings &defaults, const SavedSession &jump) {
    // The helper form drops every "Vendrel." key, the jump session's own
    // jump host included: a hop connects directly.
    SettingsMap settings = SavedSession::helperSettings(SessionStore::effectiveSettings(defaults, jump.settings));
    settings.removeIf([](const auto &it) { return it.key().startsWith(QLatin1String("Proxy")); });
    settings.insert(QStringLiteral("ProxyMethod"), QStringLiteral("0"));
    // Key files go under the application's names: the helper converts a
    // foreign key there and gives the hop the usable file.
    for (const auto &[key, appKey] : {std::pair{QStringLiteral("PublicKeyFile"), QStringLiteral("Vendrel.PublicKeyFile")},
                                      std::pair{QStringLiteral("DetachedCertificate"),
                                                QStringLiteral("Vendrel.DetachedCertificate")}}) {
        const QString value = settings.take(key);
        if (!value.isEmpty())
            settings.insert(appKey, value);
    }

    JumpHostFile file;
    QList<std::pair<QByteArray, QByteArray>> lines;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        QByteArray key = it.key().toUtf8(), value = it.value().toUtf8();
        if (!fitsOnOneLine(key, value)) {
            file.skippedKeys << it.key();
            continue;
        }
        lines.append({std::move(key), std::move(value)});
    }
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[key, value] : lines)
        file.text += key + '=' + value + '\n';
    return file;
}

void SessionLibrary::writeJumpHostFiles() {
    QHash<QUuid, qsizetype> index;
    index.reserve(sessions_.size());
    for (qsizetype i = 0; i < sessions_.size(); ++i)
        index.insert(sessions_[i].id, i);  // ids are unique

    QSet<QString> wanted;
    QSet<QUuid> done;
    for (const SavedSession &s : sessions_) {
        const auto jumpId = parseStrictUuid(s.settings.value(kJumpSessionKey));
        if (!jumpId || *jumpId == s.id)
            continue;
        const auto found = index.constFind(*jumpId);
        if (found == index.cend())
            continue;
        const QString name = jumpFileName(*jumpId);
        wanted.insert(name);
        // Several sessions through one hop: one file, built once.
        if (done.contains(*jumpId))
            continue;
        done.insert(*jumpId);

        const JumpHostFile file = jumpHostFile(defaults_, sessions_[*found]);
        const QString path = jumpFolder_ + QLatin1Char('/') + name;
        if (readFile(path) == file.text)
            continue;
        for (const QString &key : file.skippedKeys)
            setLastError(QCoreApplication::translate("vendrel::SessionLibrary", "Couldn't write the jump-host session file: %1")
                             .arg(QCoreApplication::translate("vendrel::SessionLibrary", "the setting %1 holds a line break").arg(key)));
        if (const auto error = writeFileAtomically(file.text, path))
            setLastError(QCoreApplication::translate("vendrel::SessionLibrary", "Couldn't write the jump-host session file: %1").arg(error->message()));
    }

    const QByteArray folder = QFile::encodeName(jumpFolder_);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    QList<QByteArray> stale;
    const QByteArray prefix = kJumpPrefix.toUtf8();
    while (const dirent *d = ::readdir(dir)) {
        const QByteArray entry(d->d_name);
        if (entry.startsWith(prefix) && !wanted.contains(QFile::decodeName(entry)))
            stale << entry;
    }
    ::closedir(dir);
    for (const QByteArray &entry : stale)
        (void)::unlink((folder + '/' + entry).constData());
}

} // namespace vendrel
