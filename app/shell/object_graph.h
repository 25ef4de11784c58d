// The application's long-lived objects, made once at start and handed to
// whoever needs them: the one Preferences, and what later parts add here.
#pragma once

#include "app/auth/pam_authenticator.h"
#include "core/settings/preferences.h"

namespace vendrel {

class ObjectGraph {
public:
    ObjectGraph();
    ~ObjectGraph();

    Preferences &preferences() { return preferences_; }
    // The owner check (PAM): the secret gate's, and the application lock's.
    OwnerAuthenticator &ownerAuthenticator() { return ownerAuthenticator_; }

private:
    Preferences preferences_;
    PamAuthenticator ownerAuthenticator_;
};

} // namespace vendrel
