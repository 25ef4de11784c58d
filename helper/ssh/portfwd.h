// Port forwarding: the manager that turns the PortForwardings setting into
// listeners and remote forwardings, and the forwarded connection, which is
// a Channel towards the connection layer and a Plug towards its local
// socket. A dynamic listener speaks the server side of SOCKS 4, 4A and 5.
#pragma once

#include <cstddef>

#include "network/network.h"
#include "ssh/conn_hooks.h"

struct Channel;
struct ConnChannel;
struct ConnLayer;
struct Plug;
struct Socket;

// The longest SOCKS request (user id or host name included) a dynamic
// forwarding waits for; a client sending more is refused and closed.
constexpr size_t SOCKS_MAX_REQUEST = 1024;

PortFwdManager *portfwdmgr_new(ConnLayer *cl);

// A forwarded connection made before its socket and channel exist (the
// agent's socket, relayed as a raw stream); `plug` receives the plug to
// hand to the socket's constructor.
Channel *portfwd_raw_new(ConnLayer *cl, Plug **plug, bool start_ready);
void portfwd_raw_setup(Channel *pf, Socket *s, ConnChannel *c);
// Discards one that never got going, leaving its socket alone.
void portfwd_raw_free(Channel *pf);

// For tests: accepts one connection on a SOCKS listener of mgr, the
// socket made by constructor(ctx, plug). 0 on success.
int portfwd_accept_dynamic(PortFwdManager *mgr, ConnLayer *cl, accept_fn_t constructor,
                           accept_ctx_t ctx);
