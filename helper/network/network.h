// Byte streams and their consumers: the Socket and Plug interfaces, socket
// addresses, endpoint descriptions, the error socket, and the Interactor
// rules by which a proxy layer borrows the user's seat. The network layer
// (netsocket.cpp), the proxy sockets (proxy.cpp) and the local-command
// socket (localproxy.cpp) implement Socket; backends implement Plug.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "runtime/bufchain.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

struct Conf;
struct Seat;
struct LogPolicy;
struct LogState;
struct Socket;
struct Plug;
struct SocketAddress;
struct Interactor;

// ---------------------------------------------------------------------------
// Records

enum PlugLogType {
    PLUGLOG_CONNECT_TRYING = 0,
    PLUGLOG_CONNECT_FAILED = 1,
    PLUGLOG_CONNECT_SUCCESS = 2,
    PLUGLOG_PROXY_MSG = 3,
};

enum PlugCloseType {
    PLUGCLOSE_NORMAL = 0,
    PLUGCLOSE_ERROR = 1,
    PLUGCLOSE_BROKEN_PIPE = 2,
    PLUGCLOSE_USER_ABORT = 3,
};

enum { ADDRTYPE_UNSPEC = 0, ADDRTYPE_IPV4 = 1, ADDRTYPE_IPV6 = 2, ADDRTYPE_LOCAL = 3,
       ADDRTYPE_NAME = 4 };

enum { ADDRFAMILY_UNSPEC = 0, ADDRFAMILY_IPV4 = 1, ADDRFAMILY_IPV6 = 2 };

enum SocketAddressSuperfamily { UNRESOLVED, UNIX, IP };

constexpr size_t SOCKADDR_HOSTNAME_MAX = 512;
// The longest Unix-socket path any of our platforms can bind.
constexpr int SK_UNIX_PATH_MAX = 103;

// One resolved address in the system's form.
struct sk_addr_entry {
    sockaddr_storage sa;
    socklen_t len;
};

// Shared and reference-counted: sk_addr_dup adds a reference, sk_addr_free
// drops one.
struct SocketAddress {
    int refcount = 1;
    sfree_ptr<char> error;
    SocketAddressSuperfamily superfamily = UNRESOLVED;
    std::vector<sk_addr_entry> entries; // IP only, in resolver order
    char hostname[SOCKADDR_HOSTNAME_MAX] = {};
};

struct EndpointInfo {
    int addressfamily = ADDRTYPE_UNSPEC;
    std::string addr_text;           // numeric form, or empty
    unsigned char addr_bin[16] = {}; // 4 bytes for IPv4, 16 for IPv6
    int port = -1;                   // -1 when there is none
    std::string log_text;            // or empty
};
void sk_free_endpoint_info(EndpointInfo *ei);
using endpoint_info_ptr = std::unique_ptr<EndpointInfo, free_with<sk_free_endpoint_info>>;

// The context a listener hands to the constructor of an accepted socket.
struct accept_ctx_t {
    int i;
    void *p;
};
using accept_fn_t = Socket *(*)(accept_ctx_t ctx, Plug *plug);

// ---------------------------------------------------------------------------
// Interfaces

struct Socket {
    // Returns the current plug; a non-null argument replaces it.
    virtual Plug *plug(Plug *newplug) = 0;
    // Releases everything the socket owns, including the object itself.
    // Never calls the plug.
    virtual void close() = 0;
    virtual size_t write(const void *data, size_t len) = 0;
    virtual size_t write_oob(const void *data, size_t len) = 0;
    virtual void write_eof() = 0;
    virtual void set_frozen(bool frozen) = 0;
    virtual const char *socket_error() = 0;
    virtual EndpointInfo *endpoint_info(bool peer) = 0;

  protected:
    Socket() = default;
    ~Socket() = default;
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
};

struct Plug {
    virtual void log(Socket *s, PlugLogType type, SocketAddress *addr, int port,
                     const char *error_msg, int error_code) = 0;
    virtual void closing(PlugCloseType type, const char *error_msg) = 0;
    virtual void receive(int urgent, const char *data, size_t len) = 0;
    virtual void sent(size_t bufsize) = 0;
    // A plug that queues what it receives may name its queue: the socket
    // then reads ordinary (not urgent) bytes straight into it and calls
    // received_in_queue with where they landed, instead of receive.
    virtual bufchain *receive_queue() { return nullptr; }
    virtual void received_in_queue(const char *data, size_t len) { (void)data, (void)len; }
    // Listening sockets only; everything else keeps this default, which
    // stops the program.
    virtual int accepting(accept_fn_t constructor, accept_ctx_t ctx);

  protected:
    Plug() = default;
    ~Plug() = default;
    Plug(const Plug &) = default;
    Plug &operator=(const Plug &) = default;
};

// A connection layer that may talk to the user.
struct Interactor {
    virtual sfree_ptr<char> description() = 0;
    virtual LogPolicy *logpolicy() = 0;
    virtual Seat *get_seat() = 0;
    virtual void set_seat(Seat *seat) = 0;

    Interactor *parent = nullptr;
    Interactor *last_to_talk = nullptr; // topmost interactor only

  protected:
    Interactor() = default;
    ~Interactor() = default;
    Interactor(const Interactor &) = default;
    Interactor &operator=(const Interactor &) = default;
};

// Supplies the descriptors of a deferred fd socket later.
struct SocketOpener {
    virtual void free() = 0;

  protected:
    SocketOpener() = default;
    ~SocketOpener() = default;
};
SocketOpener *null_deferred_socket_opener();

// Call sites read as the operations they name.
inline Plug *sk_plug(Socket *s, Plug *p) { return s->plug(p); }
inline void sk_close(Socket *s) { s->close(); }
// Owner of a socket: closing is how a socket is given back.
using socket_ptr = std::unique_ptr<Socket, free_with<sk_close>>;
inline size_t sk_write(Socket *s, const void *d, size_t n) { return s->write(d, n); }
inline size_t sk_write_oob(Socket *s, const void *d, size_t n) { return s->write_oob(d, n); }
inline void sk_write_eof(Socket *s) { s->write_eof(); }
inline void sk_set_frozen(Socket *s, bool f) { s->set_frozen(f); }
inline const char *sk_socket_error(Socket *s) { return s->socket_error(); }
inline EndpointInfo *sk_endpoint_info(Socket *s, bool peer) { return s->endpoint_info(peer); }
inline EndpointInfo *sk_peer_info(Socket *s) { return s->endpoint_info(true); }
inline void plug_log(Plug *p, Socket *s, PlugLogType t, SocketAddress *a, int port,
                     const char *msg, int code) {
    p->log(s, t, a, port, msg, code);
}
inline void plug_closing(Plug *p, PlugCloseType t, const char *msg) { p->closing(t, msg); }
inline void plug_closing_normal(Plug *p) { p->closing(PLUGCLOSE_NORMAL, nullptr); }
inline void plug_receive(Plug *p, int urgent, const char *d, size_t n) {
    p->receive(urgent, d, n);
}
inline void plug_sent(Plug *p, size_t bufsize) { p->sent(bufsize); }
inline int plug_accepting(Plug *p, accept_fn_t c, accept_ctx_t ctx) {
    return p->accepting(c, ctx);
}

// A plug that ignores everything.
void nullplug_log(Plug *, Socket *, PlugLogType, SocketAddress *, int, const char *, int);
void nullplug_closing(Plug *, PlugCloseType, const char *);
void nullplug_receive(Plug *, int, const char *, size_t);
void nullplug_sent(Plug *, size_t);
extern Plug *const nullplug_plug;

EndpointInfo *nullsock_endpoint_info(Socket *s, bool peer);

// The error socket: exists only to carry an error text.
Socket *new_error_socket_fmt(Plug *plug, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
Socket *new_error_socket_consume_string(Plug *plug, char *errmsg);

// Seat borrowing by proxy layers.
Seat *interactor_borrow_seat(Interactor *itr);
void interactor_return_seat(Interactor *itr);
Seat *interactor_announce(Interactor *itr);

// ---------------------------------------------------------------------------
// Addresses

SocketAddress *sk_namelookup(const char *host, sfree_ptr<char> *canonicalname,
                             int address_family);
SocketAddress *sk_nonamelookup(const char *host);
SocketAddress *unix_sock_addr(const char *path);
// An IP address over ready-made system addresses, in the given order.
SocketAddress *sk_addr_from_entries(const char *name, const std::vector<sk_addr_entry> &e);
void sk_getaddr(SocketAddress *addr, char *buf, int buflen);
bool sk_addr_needs_port(SocketAddress *addr);
bool sk_hostname_is_local(const char *name);
bool sk_address_is_local(SocketAddress *addr);
bool sk_address_is_special_local(SocketAddress *addr);
int sk_addrtype(SocketAddress *addr);
void sk_addrcopy(SocketAddress *addr, char *buf);
SocketAddress *sk_addr_dup(SocketAddress *addr);
void sk_addr_free(SocketAddress *addr);
// Holds one reference to an address and drops it when it goes.
using sk_addr_deleter = free_with<sk_addr_free>;
using sk_addr_ptr = std::unique_ptr<SocketAddress, sk_addr_deleter>;
const char *sk_addr_error(SocketAddress *addr);

// ---------------------------------------------------------------------------
// The network layer

void sk_init();
void sk_cleanup();
// Takes over the caller's reference to addr.
Socket *sk_new(SocketAddress *addr, int port, bool privport, bool oobinline, bool nodelay,
               bool keepalive, Plug *plug);
Socket *sk_newlistener(const char *srcaddr, int port, Plug *plug, bool local_host_only,
                       int address_family);
Socket *new_unix_listener(SocketAddress *listenaddr, Plug *plug);
// The user id of a connected Unix socket's peer (for a listener's peer,
// whoever called listen()); false, with errno set, when it has none.
bool sk_peer_uid(Socket *s, unsigned *uid);
Socket *sk_net_accept(accept_ctx_t ctx, Plug *plug);
SocketAddress *platform_get_x11_unix_address(const char *path, int displaynum);
void *sk_getxdmdata(Socket *sock, int *lenp);
sfree_ptr<char> get_hostname();
int net_service_lookup(const char *service);

// Fd sockets: a Socket over plain descriptors.
Socket *make_fd_socket(int infd, int outfd, int inerrfd, SocketAddress *addr, int port,
                       Plug *plug);
Socket *make_deferred_fd_socket(SocketOpener *opener, SocketAddress *addr, int port,
                                Plug *plug);
void setup_fd_socket(Socket *s, int infd, int outfd, int inerrfd);
void fd_socket_set_psb_prefix(Socket *s, const char *prefix);

// A port a connection may use: 0 to 65535.
inline bool sk_port_valid(int port) { return port >= 0 && port <= 65535; }
