// The SSH jump host socket (ProxyMethod 6, 7 and 8).
#pragma once

struct Conf;
struct Interactor;
struct Plug;
struct Socket;
struct SocketAddress;

// Always returns a socket; when the jump connection could not be started
// its socket_error says why.
Socket *sshproxy_new_connection(SocketAddress *addr, const char *hostname, int port,
                                bool privport, bool oobinline, bool nodelay, bool keepalive,
                                Plug *plug, Conf *conf, Interactor *itr);
