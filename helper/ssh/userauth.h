// The SSH-2 user-authentication layer ("ssh-userauth"): settles the user
// name and tries the methods both sides allow (GSSAPI key exchange, agent
// keys, the key file, GSSAPI with MIC, keyboard-interactive, password),
// then hands the packet stream to its successor layer.
#pragma once

#include "ssh/layer.h"

struct Filename;
struct ssh_gss_state;

// The successor is owned until it is handed over. Every text argument is
// copied; username may be null (then "login as: " is asked).
SshLayer *ssh2_userauth_new(SshLayer *successor_layer, const char *hostname, int port,
                            const char *fullhostname, const Filename *keyfile,
                            const Filename *detached_cert, bool show_banner, bool tryagent,
                            bool notrivialauth, const char *default_username,
                            bool change_username, bool try_ki_auth, bool try_gssapi_auth,
                            bool try_gssapi_kex_auth, bool gssapi_fwd, ssh_gss_state *shgss,
                            const char *auth_plugin);
void ssh2_userauth_set_transport_layer(SshLayer *userauth, SshLayer *transport);

// Most banner text kept before printing; later text is dropped.
constexpr size_t BANNER_LIMIT = 131072;
