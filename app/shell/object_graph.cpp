#include "app/shell/object_graph.h"

#include "app/terminal/model/secret_gate.h"

namespace vendrel {

ObjectGraph::ObjectGraph() : preferences_(Preferences::defaultFilePath()) {
    SecretGate::shared().setAuthenticator(&ownerAuthenticator_);
}

ObjectGraph::~ObjectGraph() { SecretGate::shared().setAuthenticator(nullptr); }

} // namespace vendrel
