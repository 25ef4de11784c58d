#include "app/shell/object_graph.h"

#include "app/sftp/model/sftp_browser_model.h"
#include "app/terminal/model/secret_gate.h"

namespace vendrel {

ObjectGraph::ObjectGraph() : preferences_(Preferences::defaultFilePath()) {
    SecretGate::shared().setAuthenticator(&ownerAuthenticator_);
    // Terminal panes make their Files tab's model through this.
    SftpBrowserModel::registerWithTerminal();
}

ObjectGraph::~ObjectGraph() { SecretGate::shared().setAuthenticator(nullptr); }

} // namespace vendrel
