// The backends table of vendrel-session-supdup, a test build in which the
// SUPDUP backend is not refused at start, so that its protocol can be
// tested through the frames.
#include "backends/backends.h"
#include "frontend/keyimport.h"
#include "runtime/backend.h"

namespace {
BackendVtable enabled_supdup() {
    BackendVtable vt = supdup_backend;
    vt.flags &= ~unsigned(BACKEND_REFUSED_AT_START);
    return vt;
}
const BackendVtable supdup_enabled = enabled_supdup();
} // namespace

const BackendVtable *const backends[] = {&supdup_enabled, &raw_backend, nullptr};

const vn_key_importer *vn_program_key_importer() { return vn_key_file_importer(); }
