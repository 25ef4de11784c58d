// The SSH-2 transport layer: the lowest protocol layer of an SSH-2
// connection. It negotiates algorithms, runs the key exchanges, installs
// the session keys in the framer, asks for the next service and then
// carries the packets of the layer above, exchanging keys again when time,
// data volume, the user or a settings change asks for it.
#pragma once

#include "ssh/layer.h"

struct Conf;
struct ssh_gss_state;
struct SshServerConfig;

// The next layer is owned from here on; its service name is requested
// once the first key exchange has finished. This side always passes a null
// server configuration.
SshLayer *ssh2_transport_new(Conf *conf, const char *host, int port, const char *fullhostname,
                             const char *client_greeting, const char *server_greeting,
                             ssh_gss_state *shgss, RekeyDataCounters *stats,
                             SshLayer *higher_layer, const SshServerConfig *ssc);

// The session id (the first exchange hash); only valid after the first
// key exchange has finished.
ptrlen ssh2_transport_get_session_id(SshLayer *transport);
// User authentication has succeeded: a key exchange that was waiting for
// it (filling the transient host-key cache) may now run.
void ssh2_transport_notify_auth_done(SshLayer *transport);
