// The generator sheet's state and its one key job: the form (kind, comment,
// passphrase twice, keyring choice, store format), the phases around the
// job, and storing the result in the key library and the keyring. Headless:
// the sheet shows this state and calls these methods.
#pragma once

#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/keys/model/keygen_service.h"
#include "app/keys/model/managed_key.h"
#include "core/base/secret.h"

namespace vendrel {

class KeyLibrary;

class KeyGeneratorModel : public QObject {
    Q_OBJECT

public:
    enum class Phase { params, generating, done, failed };
    static const char *phaseName(Phase phase);

    using SavedCallback = std::function<void(const ManagedKey &)>;

    // `onSaved` is called once per stored key, before the done phase.
    explicit KeyGeneratorModel(KeyLibrary *keys, SavedCallback onSaved = {}, QObject *parent = nullptr);
    ~KeyGeneratorModel() override;

    // login@hostname of the current user and machine.
    static QString defaultKeyComment();
    // "Ed25519", "ECDSA P-521", "RSA 3072", ...
    static QString variantLabel(KeygenService::Variant variant);
    // Empty passphrase: valid only with an empty confirmation; otherwise the
    // two must be equal.
    static bool passphrasesMatch(const Secret &passphrase, const Secret &confirm);

    KeygenService::Variant variant() const { return variant_; }
    void setVariant(KeygenService::Variant variant);
    const QString &comment() const { return comment_; }
    void setComment(const QString &comment);
    const Secret &passphrase() const { return passphrase_; }
    void setPassphrase(const Secret &passphrase);
    const Secret &confirmation() const { return confirm_; }
    void setConfirmation(const Secret &confirm);
    bool savePassphrase() const { return savePassphrase_; }
    void setSavePassphrase(bool on);
    KeyStoreFormat format() const { return format_; }
    void setFormat(KeyStoreFormat format);

    bool passphrasesMatch() const { return passphrasesMatch(passphrase_, confirm_); }
    bool canGenerate() const { return phase_ == Phase::params && passphrasesMatch(); }
    // The keyring choice means nothing without a passphrase (its value is
    // kept).
    bool keyringChoiceEnabled() const { return !passphrase_.isEmpty(); }

    Phase phase() const { return phase_; }
    // The job's last reported percentage; none before the first report.
    std::optional<int> progress() const { return progress_; }
    const std::optional<ManagedKey> &savedKey() const { return savedKey_; }
    const QString &errorMessage() const { return errorMessage_; }
    // The running job (tests look at its helper); null when none.
    KeygenJob *job() const { return job_; }

    // The helper the jobs run (tests: a fake helper).
    void setHelperConfiguration(const SessionProcess::Configuration &configuration);

    // params -> generating; the job then ends in done, failed or (when
    // cancelled) params.
    void startGeneration();
    // Ends the helper of a running job; the form comes back with its values
    // and nothing is stored.
    void cancelGeneration();
    // failed -> params, every value kept.
    void tryAgain();
    // The passphrases are wiped (the sheet closes); a running job is ended.
    void discard();

signals:
    void changed();
    void phaseChanged(Phase phase);

private:
    void setPhase(Phase phase);
    void onJobFinished();

    QPointer<KeyLibrary> keys_;
    SavedCallback onSaved_;
    SessionProcess::Configuration configuration_;
    KeygenService::Variant variant_ = KeygenService::Variant::ed25519;
    QString comment_;
    Secret passphrase_;
    Secret confirm_;
    bool savePassphrase_ = true;
    KeyStoreFormat format_ = KeyStoreFormat::openSSH;
    Phase phase_ = Phase::params;
    std::optional<int> progress_;
    std::optional<ManagedKey> savedKey_;
    QString errorMessage_;
    // What the running job was started with: the keyring gets the same
    // passphrase the key was encrypted with, and the file the same format.
    Secret jobPassphrase_;
    bool jobSavePassphrase_ = false;
    KeyStoreFormat jobFormat_ = KeyStoreFormat::openSSH;
    QString jobComment_;
    QPointer<KeygenJob> job_;
};

} // namespace vendrel
