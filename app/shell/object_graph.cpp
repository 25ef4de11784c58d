#include "app/shell/object_graph.h"

#include "app/sftp/model/sftp_browser_model.h"

namespace vendrel {

ObjectGraph::ObjectGraph() : preferences_(Preferences::defaultFilePath()) {
    // Terminal panes make their Files tab's model through this.
    SftpBrowserModel::registerWithTerminal();
}

} // namespace vendrel
