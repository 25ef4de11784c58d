// The table of protocol backends linked into vendrel-session.
#include "runtime/backend.h"

// Null-terminated; protocols add their rows here as they are linked in.
const BackendVtable *const backends[] = {
    nullptr,
};
