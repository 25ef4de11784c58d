// The import sheet's state and its conversion job: the chosen file (read
// whole when chosen), its passphrase and the store format; the helper
// re-encodes the key, the library stores it, the keyring keeps the
// passphrase. Headless: the sheet shows this state and calls these methods.
#pragma once

#include <functional>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/keys/model/keygen_service.h"
#include "app/keys/model/managed_key.h"
#include "core/base/secret.h"

namespace vendrel {

class KeyLibrary;

class KeyImportModel : public QObject {
    Q_OBJECT

public:
    enum class Phase { pick, working, failed };
    static const char *phaseName(Phase phase);

    using SavedCallback = std::function<void(const ManagedKey &)>;

    KeyImportModel(KeyLibrary *keys, SavedCallback onSaved, QObject *parent = nullptr);
    ~KeyImportModel() override;

    // The file name with ".zvk" and then "id_" taken out wherever they
    // are, in any case: id_ed25519.ZVK -> ed25519, my_id_key -> mykey.
    static QString namingHint(const QString &fileName);
    // "Couldn't read the selected file"
    static QString unreadableFileText();

    // The file the user chose: read whole now (a regular file of at most
    // 1 MiB); one that cannot be read goes straight to failed.
    void chooseFile(const QString &path);

    const QString &fileName() const { return fileName_; }
    bool hasFileData() const { return hasFileData_; }
    const Secret &passphrase() const { return passphrase_; }
    void setPassphrase(const Secret &passphrase);
    KeyStoreFormat format() const { return format_; }
    void setFormat(KeyStoreFormat format);

    Phase phase() const { return phase_; }
    const QString &errorMessage() const { return errorMessage_; }
    bool canImport() const { return phase_ == Phase::pick && hasFileData_; }
    KeygenJob *job() const { return job_; }

    void setHelperConfiguration(const SessionProcess::Configuration &configuration);

    // pick -> working; then saved() (and the sheet closes) or failed.
    void importKey();
    // failed -> pick, every value kept.
    void tryAgain();
    // The sheet closes: a running conversion is ended (nothing is stored,
    // written to the keyring or reported), the passphrase and file wiped.
    void discard();

signals:
    void changed();
    // The key is stored and onSaved has run: the sheet closes.
    void saved(const ManagedKey &key);

private:
    void setPhase(Phase phase);
    void fail(const QString &message);
    void onJobFinished();

    QPointer<KeyLibrary> keys_;
    SavedCallback onSaved_;
    SessionProcess::Configuration configuration_;
    Phase phase_ = Phase::pick;
    QString fileName_;
    Secret fileData_;
    bool hasFileData_ = false;
    Secret passphrase_;
    KeyStoreFormat format_ = KeyStoreFormat::openSSH;
    QString errorMessage_;
    Secret jobPassphrase_;
    KeyStoreFormat jobFormat_ = KeyStoreFormat::openSSH;
    QString jobHint_;
    QPointer<KeygenJob> job_;
};

} // namespace vendrel
