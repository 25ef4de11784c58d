#include "app/shell/object_graph.h"

#include "app/settings/settings_registration.h"

namespace vendrel {

ObjectGraph::ObjectGraph() : preferences_(Preferences::defaultFilePath()) {
    // Hosts below the settings area show its editor once it is registered.
    registerSettingsEditor();
}

} // namespace vendrel
