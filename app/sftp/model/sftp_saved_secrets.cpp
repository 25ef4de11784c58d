/*
 * Hands both saved-secret requests on to SavedSecrets, moving the completion along; fetch also
 * passes gate_, which may be null, while save passes no gate.
 */
#include "app/sftp/model/sftp_saved_secrets.h"

#include "app/terminal/model/saved_secrets.h"

namespace vendrel {

void GatedSavedSecrets::fetch(const QString &account, const QString &reason, const QObject *context,
                              std::function<void(std::optional<Secret>)> done) {
    SavedSecrets::fetch(account, reason, context, std::move(done), gate_);
}

void GatedSavedSecrets::save(const QString &account, const Secret &secret, const QObject *context,
                             std::function<void(bool)> done) {
    SavedSecrets::save(account, secret, context, std::move(done));
}

} // namespace vendrel
