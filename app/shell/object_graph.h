// The application's long-lived objects, made once at start and handed to
// whoever needs them: the one Preferences, the owner check, the application
// lock, and what later parts add here. Needs the QApplication.
#pragma once

#include <memory>

#include "app/auth/pam_authenticator.h"
#include "app/shell/app_lock.h"
#include "core/settings/preferences.h"

namespace vendrel {

class ObjectGraph {
public:
    ObjectGraph();
    ~ObjectGraph();

    Preferences &preferences() { return preferences_; }
    // The owner check (PAM): the secret gate's, and the application lock's.
    OwnerAuthenticator &ownerAuthenticator() { return ownerAuthenticator_; }
    // The one application lock (also AppLock::shared()).
    AppLock &appLock() { return *appLock_; }

private:
    Preferences preferences_;
    PamAuthenticator ownerAuthenticator_;
    std::unique_ptr<AppLock> appLock_;
};

} // namespace vendrel
