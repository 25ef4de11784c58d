// What vendrel-session links in: the table of protocol backends and the
// key importer used at session start.
#include "frontend/keyimport.h"
#include "runtime/backend.h"

// Null-terminated; protocols add their rows here as they are linked in.
const BackendVtable *const backends[] = {
    nullptr,
};

const vn_key_importer *vn_program_key_importer() { return vn_default_key_importer(); }
