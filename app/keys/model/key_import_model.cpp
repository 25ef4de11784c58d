#include "app/keys/model/key_import_model.h"

#include <QFileInfo>

#include "app/keys/model/key_file_io.h"
#include "app/keys/model/key_inspection.h"
#include "app/keys/model/key_library.h"
#include "core/secrets/keychain_async.h"
#include "protocol/keyjob.h"

namespace vendrel {

const char *KeyImportModel::phaseName(Phase phase) {
    switch (phase) {
    case Phase::pick: return "pick";
    case Phase::working: return "working";
    case Phase::failed: return "failed";
    }
    return "?";
}

KeyImportModel::KeyImportModel(KeyLibrary *keys, SavedCallback onSaved, QObject *parent)
    : QObject(parent), keys_(keys), onSaved_(std::move(onSaved)),
      configuration_(KeygenService::defaultConfiguration()) {}

KeyImportModel::~KeyImportModel() { discard(); }

QString KeyImportModel::namingHint(const QString &fileName) {
    QString hint = fileName;
    hint.remove(QLatin1String(".zvk"), Qt::CaseInsensitive);
    hint.remove(QLatin1String("id_"), Qt::CaseInsensitive);
    return hint;
}

QString KeyImportModel::unreadableFileText() {
    return QCoreApplication::translate("KeyImportSheet", "Couldn't read the selected file");
}

void KeyImportModel::setHelperConfiguration(const SessionProcess::Configuration &configuration) {
    configuration_ = configuration;
}

void KeyImportModel::setPhase(Phase phase) {
    phase_ = phase;
    emit changed();
}

void KeyImportModel::fail(const QString &message) {
    errorMessage_ = message;
    setPhase(Phase::failed);
}

void KeyImportModel::chooseFile(const QString &path) {
    if (phase_ != Phase::pick || path.isEmpty())
        return;
    fileName_ = QFileInfo(path).fileName();
    KeyFileRead read = readKeyFileBytes(path, kMaxKeyFileSize);
    fileData_ = std::move(read.bytes);
    hasFileData_ = !read.error;
    if (read.error) {
        fileData_.clear();
        fail(unreadableFileText());
        return;
    }
    emit changed();
}

void KeyImportModel::setPassphrase(const Secret &passphrase) {
    if (!(passphrase_ == passphrase)) {
        passphrase_ = passphrase;
        emit changed();
    }
}

void KeyImportModel::setFormat(KeyStoreFormat format) {
    if (format_ != format) {
        format_ = format;
        emit changed();
    }
}

void KeyImportModel::importKey() {
    if (!canImport())
        return;
    jobPassphrase_ = passphrase_;
    jobFormat_ = format_;
    jobHint_ = namingHint(fileName_);
    const std::string_view bytes = fileData_.view();
    job_ = KeygenService::convert(QByteArrayView(bytes.data(), qsizetype(bytes.size())), jobPassphrase_,
                                  VN_KEYJOB_FORMAT_V3, this, configuration_);
    connect(job_, &KeygenJob::finished, this, &KeyImportModel::onJobFinished);
    setPhase(Phase::working);
}

void KeyImportModel::tryAgain() {
    if (phase_ == Phase::failed)
        setPhase(Phase::pick);
}

void KeyImportModel::discard() {
    if (job_) {
        job_->disconnect(this);
        delete job_.data();
    }
    passphrase_.clear();
    jobPassphrase_.clear();
    fileData_.clear();
}

void KeyImportModel::onJobFinished() {
    KeygenJob *job = job_;
    job_ = nullptr;
    if (!job)
        return;
    job->deleteLater();
    if (job->outcome() != KeygenJob::Outcome::succeeded || !keys_) {
        jobPassphrase_.clear();
        fail(job->errorMessage());
        return;
    }
    KeyLibrary::SaveResult stored = keys_->saveNew(job->takeResult(), jobFormat_, jobHint_);
    if (!stored.key) {
        jobPassphrase_.clear();
        fail(stored.error);
        return;
    }
    // The key is stored encrypted with this passphrase, so it always goes
    // to the keyring; a failed store is ignored.
    if (!jobPassphrase_.isEmpty())
        KeychainStore::saveAsync(KeychainStore::passphraseAccount(stored.key->path), jobPassphrase_, this,
                                 [](std::optional<KeychainStore::StoreError>) {});
    jobPassphrase_.clear();
    if (onSaved_)
        onSaved_(*stored.key);
    emit saved(*stored.key);
}

} // namespace vendrel
