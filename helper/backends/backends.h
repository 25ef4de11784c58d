// The protocol backends other than SSH, each one constant descriptor.
#pragma once

#include "runtime/backend.h"

struct Conf;
struct LogState;
struct Plug;
struct Seat;
struct Socket;

extern const BackendVtable raw_backend;
extern const BackendVtable supdup_backend;
extern const BackendVtable telnet_backend;
extern const BackendVtable rlogin_backend;
extern const BackendVtable serial_backend;

// A Telnet session over a socket the caller opens (open gets the session's
// plug): it starts as after a successful connect, and the caller feeds it
// received data through the plug. Tests drive the protocol over memory so.
Backend *telnet_new_on_socket(Seat *seat, LogState *logctx, Conf *conf, const char *host,
                              Socket *(*open)(Plug *plug, void *ctx), void *ctx,
                              Plug **plug_out);
