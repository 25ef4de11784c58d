// The table of protocol backends linked into vendrel-session.
#include "runtime/backend.h"

#include <cstring>

// Null-terminated; protocols add their rows here as they are linked in.
const BackendVtable *const backends[] = {
    nullptr,
};

const BackendVtable *backend_vt_from_name(const char *name) {
    for (const BackendVtable *const *p = backends; *p; p++)
        if (!strcmp((*p)->id, name))
            return *p;
    return nullptr;
}

const BackendVtable *backend_vt_from_proto(int proto) {
    for (const BackendVtable *const *p = backends; *p; p++)
        if ((*p)->protocol == proto)
            return *p;
    return nullptr;
}
