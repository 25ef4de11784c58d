// The application's long-lived objects, made once at start and handed to
// whoever needs them: the one Preferences, and what later parts add here.
#pragma once

#include "core/settings/preferences.h"

namespace vendrel {

class ObjectGraph {
public:
    ObjectGraph();

    Preferences &preferences() { return preferences_; }

private:
    Preferences preferences_;
};

} // namespace vendrel
