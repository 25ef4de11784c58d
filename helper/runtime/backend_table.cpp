// Look-ups in the backend table that the program installs.
#include <cstring>

#include "backend.h"

// Lets the look-ups run before a table is installed: they meet the terminator at once and return
// null.
static const BackendVtable *const no_backends[] = {nullptr};
static const BackendVtable *const *table = no_backends;

// Stores the pointer without copying, so the array must outlive later look-ups. Null restores the
// empty table.
void backend_set_table(const BackendVtable *const *t) { table = t ? t : no_backends; }

const BackendVtable *backend_vt_from_name(const char *name) {
    for (const BackendVtable *const *p = table; *p; p++)
        if (!strcmp((*p)->id, name))
            return *p;
    return nullptr;
}

const BackendVtable *backend_vt_from_proto(int proto) {
    for (const BackendVtable *const *p = table; *p; p++)
        if ((*p)->protocol == proto)
            return *p;
    return nullptr;
}
