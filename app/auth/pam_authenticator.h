// The owner check on Linux: PAM's "vendrel" service for the current user,
// asked in OwnerAuthDialog over the window that is active. The secret gate
// and the application lock both use it.
#pragma once

#include <QObject>

#include "app/auth/model/owner_authenticator.h"

namespace vendrel {

class PamAuthenticator final : public QObject, public OwnerAuthenticator {
    Q_OBJECT

public:
    using QObject::QObject;

    bool canEvaluate() const override;
    void authenticate(const QString &reason, std::function<void(bool)> done) override;

signals:
    // A dialog was opened (tests answer it).
    void dialogOpened(class OwnerAuthDialog *dialog);
};

} // namespace vendrel
