/*
 * Turns each owner check into one OwnerAuthDialog that deletes itself when closed and passes its
 * single outcome to the callback.
 */
#include "app/auth/pam_authenticator.h"

#include <QApplication>

#include "app/auth/owner_auth_dialog.h"

namespace vendrel {

bool PamAuthenticator::canEvaluate() const { return PamSession::canStart(); }

void PamAuthenticator::authenticate(const QString &reason, std::function<void(bool)> done) {
    auto *dialog = new OwnerAuthDialog(reason, QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // `this` as the context ties the callback to this object's life.
    connect(dialog, &OwnerAuthDialog::authenticated, this, [done = std::move(done)](bool ok) {
        if (done)
            done(ok);
    });
    dialog->open();
    emit dialogOpened(dialog);
}

} // namespace vendrel
