#include "app/shell/object_graph.h"

namespace vendrel {

ObjectGraph::ObjectGraph() : preferences_(Preferences::defaultFilePath()) {}

} // namespace vendrel
