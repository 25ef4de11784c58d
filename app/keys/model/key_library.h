// The application's store of managed private keys: a private folder of key
// files, one key per file, and "installs.json", the record of the servers
// each key's public half was installed on. Keys and records are never
// synced. The files are the truth: reload() replaces both lists from disk.
//
// Lives on the GUI thread; its file work is synchronous and small.
#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QString>

#include "app/keys/model/managed_key.h"
#include "core/client/session_types.h"
#include "core/sessions/saved_session.h"
#include "core/sessions/settings_map.h"

namespace vendrel {

class KeyLibrary : public QObject {
    Q_OBJECT

public:
    // The key folder $XDG_DATA_HOME/Vendrel/keyfiles.
    explicit KeyLibrary(QObject *parent = nullptr);
    // Another folder (tests).
    KeyLibrary(QString folder, QObject *parent);

    // A stored key, or the text of why it could not be stored.
    struct SaveResult {
        std::optional<ManagedKey> key;
        QString error;
    };

    static QString defaultFolder();
    const QString &folder() const { return folder_; }
    QString installsPath() const;

    // In file-name order (bytes, no locale).
    const QList<ManagedKey> &keys() const { return keys_; }
    // In file order.
    const QList<KeyInstallRecord> &installs() const { return installs_; }
    // For the install flow, which then calls saveInstalls().
    void setInstalls(QList<KeyInstallRecord> records);

    // Re-reads the folder and "installs.json". Only regular files of at
    // most 1 MiB are read; names beginning with "." and "installs.json" are
    // not keys. The folder is not made here.
    void reload();

    // Stores the form of `result` that `format` names under a free name
    // "id_<type>_<hint>[_n][.zvk]", mode 0600, never replacing a file. The
    // result's private forms are wiped once written. On success the
    // library is reloaded and the stored key returned.
    SaveResult saveNew(KeygenResult result, KeyStoreFormat format, const QString &nameHint);

    // Deletes the key's file and its records (failures ignored), saves,
    // reloads.
    void remove(const ManagedKey &key);

    // Writes installs() to "installs.json" (folder 0700, file 0600);
    // failures are ignored. A present file that does not decode is first
    // kept as "installs.unreadable-<UTC time>.json".
    void saveInstalls();

    // The key's records, oldest first (equal times keep their order).
    QList<KeyInstallRecord> installs(const ManagedKey &key) const;
    // Forgets every record with these four fields (any session), saves.
    void removeInstalls(const QString &fingerprint, const QString &user, const QString &host,
                        const QString &port);
    // Replaces in place the record with the same fingerprint, user, host
    // and port, or appends it; saves.
    void recordInstall(const KeyInstallRecord &record);

    // Where the key was installed: "<session name> (<label>)" when the
    // record's session is in `sessions`, else the label; oldest first.
    QList<QString> installTargets(const ManagedKey &key, const QList<SavedSession> &sessions) const;
    // Names of the sessions whose own "PublicKeyFile" or
    // "Vendrel.PublicKeyFile" is `keyPath`, then "Default Settings" when
    // the defaults name it.
    QList<QString> sessionsUsing(const QString &keyPath, const QList<SavedSession> &sessions,
                                 const SettingsMap &defaultSettings) const;

signals:
    void keysChanged();
    void installsChanged();

private:
    std::optional<ManagedKey> parseKey(const QString &name) const;
    void publish(QList<ManagedKey> keys, QList<KeyInstallRecord> installs);

    QString folder_;
    QList<ManagedKey> keys_;
    QList<KeyInstallRecord> installs_;
};

} // namespace vendrel
