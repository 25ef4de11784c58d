// The SUPDUP backend's descriptor. It is listed so that a session naming
// "supdup" is recognised, but the front end refuses to start it (flag
// BACKEND_REFUSED_AT_START) before init is ever called; the protocol itself
// is not built yet.
#include "backends/backends.h"
#include "runtime/conf.h"
#include "runtime/misc.h"

namespace {

// Only reached by a caller that ignores the refusal flag.
char *supdup_init(const BackendVtable *, Seat *, Backend **backend_handle, LogState *, Conf *,
                  const char *, int, char **, bool, bool) {
    *backend_handle = nullptr;
    return dupstr("This protocol is not supported yet");
}

} // namespace

// Flag 1 is read nowhere; 2 is the refusal.
const BackendVtable supdup_backend = {
    supdup_init, nullptr, "supdup", "SUPDUP", "SUPDUP", PROT_SUPDUP, 95,
    1 | BACKEND_REFUSED_AT_START, 0, 0,
};
