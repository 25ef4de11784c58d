#include "app/keys/model/key_generator_model.h"

#include <pwd.h>
#include <unistd.h>

#include <QSysInfo>

#include "app/keys/model/key_library.h"
#include "core/secrets/keychain_async.h"
#include "protocol/keyjob.h"

namespace vendrel {

const char *KeyGeneratorModel::phaseName(Phase phase) {
    switch (phase) {
    case Phase::params: return "params";
    case Phase::generating: return "generating";
    case Phase::done: return "done";
    case Phase::failed: return "failed";
    }
    return "?";
}

KeyGeneratorModel::KeyGeneratorModel(KeyLibrary *keys, SavedCallback onSaved, QObject *parent)
    : QObject(parent), keys_(keys), onSaved_(std::move(onSaved)),
      configuration_(KeygenService::defaultConfiguration()), comment_(defaultKeyComment()) {}

KeyGeneratorModel::~KeyGeneratorModel() { discard(); }

QString KeyGeneratorModel::defaultKeyComment() {
    QString user;
    if (const struct passwd *pw = ::getpwuid(::getuid()))
        user = QString::fromLocal8Bit(pw->pw_name);
    return user + QLatin1Char('@') + QSysInfo::machineHostName();
}

QString KeyGeneratorModel::variantLabel(KeygenService::Variant variant) {
    using V = KeygenService::Variant;
    switch (variant) {
    case V::ed25519: return QStringLiteral("Ed25519");
    case V::ed448: return QStringLiteral("Ed448");
    case V::ecdsa256: return QStringLiteral("ECDSA P-256");
    case V::ecdsa384: return QStringLiteral("ECDSA P-384");
    case V::ecdsa521: return QStringLiteral("ECDSA P-521");
    case V::rsa2048: return QStringLiteral("RSA 2048");
    case V::rsa3072: return QStringLiteral("RSA 3072");
    case V::rsa4096: return QStringLiteral("RSA 4096");
    }
    return QString();
}

bool KeyGeneratorModel::passphrasesMatch(const Secret &passphrase, const Secret &confirm) {
    if (passphrase.isEmpty())
        return confirm.isEmpty();
    return passphrase == confirm;
}

void KeyGeneratorModel::setVariant(KeygenService::Variant variant) {
    if (variant_ != variant) {
        variant_ = variant;
        emit changed();
    }
}

void KeyGeneratorModel::setComment(const QString &comment) {
    if (comment_ != comment) {
        comment_ = comment;
        emit changed();
    }
}

void KeyGeneratorModel::setPassphrase(const Secret &passphrase) {
    if (!(passphrase_ == passphrase)) {
        passphrase_ = passphrase;
        emit changed();
    }
}

void KeyGeneratorModel::setConfirmation(const Secret &confirm) {
    if (!(confirm_ == confirm)) {
        confirm_ = confirm;
        emit changed();
    }
}

void KeyGeneratorModel::setSavePassphrase(bool on) {
    if (savePassphrase_ != on) {
        savePassphrase_ = on;
        emit changed();
    }
}

void KeyGeneratorModel::setFormat(KeyStoreFormat format) {
    if (format_ != format) {
        format_ = format;
        emit changed();
    }
}

void KeyGeneratorModel::setHelperConfiguration(const SessionProcess::Configuration &configuration) {
    configuration_ = configuration;
}

void KeyGeneratorModel::setPhase(Phase phase) {
    phase_ = phase;
    emit phaseChanged(phase);
    emit changed();
}

void KeyGeneratorModel::startGeneration() {
    if (!canGenerate())
        return;
    progress_.reset();
    errorMessage_.clear();
    jobPassphrase_ = passphrase_;
    jobSavePassphrase_ = savePassphrase_;
    jobFormat_ = format_;
    jobComment_ = comment_;
    // The store format only picks which output is kept; the job always
    // makes version 3 native files.
    job_ = KeygenService::generate(variant_, comment_, jobPassphrase_, VN_KEYJOB_FORMAT_V3, this,
                                   configuration_);
    connect(job_, &KeygenJob::progress, this, [this](int percent) {
        progress_ = percent;
        emit changed();
    });
    connect(job_, &KeygenJob::finished, this, &KeyGeneratorModel::onJobFinished);
    setPhase(Phase::generating);
}

void KeyGeneratorModel::cancelGeneration() {
    if (phase_ == Phase::generating && job_)
        job_->cancel();
}

void KeyGeneratorModel::tryAgain() {
    if (phase_ == Phase::failed)
        setPhase(Phase::params);
}

void KeyGeneratorModel::discard() {
    if (job_) {
        job_->disconnect(this);
        delete job_.data(); // ends the helper; nothing is stored
    }
    passphrase_.clear();
    confirm_.clear();
    jobPassphrase_.clear();
}

void KeyGeneratorModel::onJobFinished() {
    KeygenJob *job = job_;
    job_ = nullptr;
    if (!job)
        return;
    job->deleteLater();
    switch (job->outcome()) {
    case KeygenJob::Outcome::cancelled:
        jobPassphrase_.clear();
        setPhase(Phase::params);
        return;
    case KeygenJob::Outcome::failed:
    case KeygenJob::Outcome::running:
        jobPassphrase_.clear();
        errorMessage_ = job->errorMessage();
        setPhase(Phase::failed);
        return;
    case KeygenJob::Outcome::succeeded:
        break;
    }
    if (!keys_) {
        jobPassphrase_.clear();
        return;
    }
    KeyLibrary::SaveResult saved = keys_->saveNew(job->takeResult(), jobFormat_, jobComment_);
    if (!saved.key) {
        jobPassphrase_.clear();
        errorMessage_ = saved.error;
        setPhase(Phase::failed);
        return;
    }
    if (jobSavePassphrase_ && !jobPassphrase_.isEmpty()) {
        // A failed store leaves the key usable (the passphrase is asked for
        // then): ignored.
        KeychainStore::saveAsync(KeychainStore::passphraseAccount(saved.key->path), jobPassphrase_, this,
                                 [](std::optional<KeychainStore::StoreError>) {});
    }
    jobPassphrase_.clear();
    savedKey_ = saved.key;
    if (onSaved_)
        onSaved_(*savedKey_);
    setPhase(Phase::done);
}

} // namespace vendrel
