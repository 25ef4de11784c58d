// The SSH backends: "ssh" and the bare "ssh-connection" protocol.
#pragma once

#include "runtime/memory.h"

struct BackendVtable;
struct Conf;

extern const BackendVtable ssh_backend;
extern const BackendVtable sshconn_backend;

// The host name and port under which host keys are stored and checked:
// from LogHost when it is set, else the host (brackets removed) and port.
void ssh_saved_host_and_port(Conf *conf, const char *host, int port,
                             sfree_ptr<char> *savedhost, int *savedport);
