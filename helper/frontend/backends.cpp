// What vendrel-session links in: the table of protocol backends and the
// key importer used at session start.
#include "backends/backends.h"
#include "frontend/keyimport.h"
#include "runtime/backend.h"
#include "ssh/ssh_backend.h"

// In the order ssh, serial, telnet, rlogin, supdup, raw, ssh-connection;
// null-terminated. Protocols take their places here as they are linked in.
const BackendVtable *const backends[] = {
    &ssh_backend,
    &serial_backend,
    &telnet_backend,
    &rlogin_backend,
    &supdup_backend,
    &raw_backend,
    &sshconn_backend,
    nullptr,
};

const vn_key_importer *vn_program_key_importer() { return vn_key_file_importer(); }
