#include "app/shell/object_graph.h"

#include "app/settings/settings_registration.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/terminal/model/secret_gate.h"

namespace vendrel {

ObjectGraph::ObjectGraph() : preferences_(Preferences::defaultFilePath()) {
    SecretGate::shared().setAuthenticator(&ownerAuthenticator_);
    appLock_ = std::make_unique<AppLock>(preferences_, ownerAuthenticator_);
    // Hosts below the settings area show its editor once it is registered.
    registerSettingsEditor();
    // Terminal panes make their Files tab's model through this.
    SftpBrowserModel::registerWithTerminal();
}

ObjectGraph::~ObjectGraph() {
    appLock_.reset();
    SecretGate::shared().setAuthenticator(nullptr);
}

} // namespace vendrel
