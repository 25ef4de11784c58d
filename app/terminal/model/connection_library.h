// What the connections registry needs of the session library: the
// settings a saved session connects with. Declared here so that the
// terminal area depends on nothing above it; app/library's SessionLibrary
// implements it. A QObject, so that the registry can hold it weakly
// (QPointer<ConnectionLibrary>).
#pragma once

#include <functional>

#include <QObject>
#include <QUuid>

#include "core/sessions/saved_session.h"

namespace vendrel {

class ConnectionLibrary : public QObject {
public:
    using QObject::QObject;

    // The session's effective settings (built-in defaults, then the
    // library's default settings, then the session's own) with its jump
    // host applied.
    virtual SettingsMap effectiveSettings(const SavedSession &session) const = 0;
    // The library's current default settings.
    virtual const DefaultSettings &defaults() const = 0;

    // Set by the connections registry: run after a saved session is gone
    // (deleted here or by another device).
    std::function<void(const QUuid &)> onSessionGone;
};

} // namespace vendrel
