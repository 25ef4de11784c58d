// The table of protocol backends linked into vendrel-session.
#include "backends/backends.h"
#include "runtime/backend.h"

// In the order ssh, serial, telnet, rlogin, supdup, raw, ssh-connection;
// null-terminated. Protocols take their places here as they are linked in.
const BackendVtable *const backends[] = {
    &serial_backend,
    &telnet_backend,
    &rlogin_backend,
    &raw_backend,
    nullptr,
};
