// The device owner's proof of identity, as the secret gate and the
// application lock ask for it: the person at the keyboard shows they are
// the logged-in user (on Linux: PAM, service "vendrel", in our own dialog).
#pragma once

#include <functional>

#include <QString>

namespace vendrel {

class OwnerAuthenticator {
public:
    virtual ~OwnerAuthenticator() = default;

    // Whether an authentication can be attempted at all on this system
    // (the application lock offers itself only then).
    virtual bool canEvaluate() const = 0;

    // Asks the user, showing `reason`; `done` is called exactly once, on
    // the GUI thread, true only for a proven owner. `done` may come at once
    // (an authenticator that cannot ask answers false straight away).
    virtual void authenticate(const QString &reason, std::function<void(bool)> done) = 0;
};

} // namespace vendrel
