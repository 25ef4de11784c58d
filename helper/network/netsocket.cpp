// Network sockets: outgoing TCP and Unix-domain connections that fall back
// through every resolved address, listeners, non-blocking sends with urgent
// data and half-close, and the poll loop's handler for their descriptors.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "network/network.h"
#include "runtime/callback.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/random.h"
#include "runtime/tree234.h"
#include "runtime/uxsel.h"

namespace {

// Drives stream sockets without blocking: callers queue output and change state, set_rwx() turns
// that state into the events to poll for, and net_select_result() reacts when one arrives. A tree
// sorted by descriptor leads from an event back to its socket, so a socket must be in the tree
// while it is polled and must leave before its descriptor changes or closes. Outgoing connections
// walk the address list one entry at a time until one succeeds. Failures during setup come back as
// a socket carrying an error string, later ones through the plug.
enum OutgoingEof { EOF_NO, EOF_PENDING, EOF_SENT };

constexpr size_t READ_BUFFER = 65536;

struct NetSocket final : Socket {
    sfree_ptr<char> error;
    int s = -1;
    Plug *plg;
    bufchain output_data;
    // While false, writes only queue up. connection_completed() sets it and sends the backlog; a
    // listener has it set from the start.
    bool connected = false;
    // True until send() reports that it would block; the next SELECT_W sets it again.
    bool writable = false;
    bool frozen = false;
    bool localhost_only = false;
    char oobdata[1] = {};
    size_t sending_oob = 0;
    // Used only with oobinline: urgent data has been announced, but the read position has not been
    // seen to reach the mark yet.
    bool oobpending = false;
    bool oobinline = false;
    OutgoingEof outgoingeof = EOF_NO;
    bool incomingeof = false;
    // An errno value, or 0 for none. Once set it stops sending and polling, and
    // socket_error_callback() reads it to tell the owner.
    int pending_error = 0;
    bool listener = false;
    bool nodelay = false, keepalive = false, privport = false;
    int port = 0;
    // Held while other entries may still be tried. It is dropped when a pending connect completes
    // or the first data arrives, after which current_step_addr() must not be called.
    sk_addr_ptr addr;
    size_t step = 0; // the entry of addr now being tried
    // The IPv6 half of a double listener points to its IPv4 half through child, and closes it
    // along with itself.
    NetSocket *parent = nullptr, *child = nullptr;

    explicit NetSocket(Plug *p) : plg(p) { bufchain_init(&output_data); }

    // Passing null changes nothing and only returns the current plug.
    Plug *plug(Plug *p) override {
        Plug *old = plg;
        if (p)
            plg = p;
        return old;
    }
    void close() override;
    size_t write(const void *data, size_t len) override;
    size_t write_oob(const void *data, size_t len) override;
    void write_eof() override;
    void set_frozen(bool is_frozen) override;
    const char *socket_error() override { return error.get(); }
    EndpointInfo *endpoint_info(bool peer) override;

    void try_send();
    void set_rwx();
    int try_connect();
    SocketAddress *current_step_addr();
};

// Sorts by descriptor first, which cmpforsearch relies on to find a socket from the number alone.
// The pointer only breaks ties.
int cmpfortree(void *av, void *bv) {
    auto *a = static_cast<NetSocket *>(av), *b = static_cast<NetSocket *>(bv);
    if (a->s != b->s)
        return a->s < b->s ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

int cmpforsearch(void *av, void *bv) {
    int as = *static_cast<int *>(av);
    auto *b = static_cast<NetSocket *>(bv);
    return as < b->s ? -1 : as > b->s ? 1 : 0;
}

tree234 *sktree = nullptr;

void net_select_result(int fd, int event);

void register_socket(NetSocket *ns) { add234(sktree, ns); }
void unregister_socket(NetSocket *ns) { del234(sktree, ns); }

} // namespace

void sk_init() {
    if (!sktree)
        sktree = newtree234(cmpfortree);
}

void sk_cleanup() {
    if (!sktree)
        return;
    // Closes descriptors only. The entries stay in the tree, which keeps the index valid as the
    // loop counts up.
    for (int i = 0; auto *ns = static_cast<NetSocket *>(index234(sktree, i)); i++)
        ::close(ns->s);
}

// A one-entry address naming the entry being tried, for the log.
SocketAddress *NetSocket::current_step_addr() {
    if (addr->superfamily != IP)
        return sk_addr_dup(addr.get());
    return sk_addr_from_entries(addr->hostname, {addr->entries[step]});
}

// Must be called after any change to the flags or queues it reads. For example, a connected,
// unfrozen socket with an empty queue polls for reading and exceptions; ten unsent bytes add
// writing; freezing it then leaves writing alone.
void NetSocket::set_rwx() {
    if (s < 0)
        return;
    int rwx = 0;
    if (pending_error) {
        // Stay quiet until the owner hears the error and closes us.
    } else if (listener) {
        rwx |= SELECT_R;
    } else if (!connected) {
        // A non-blocking connect signals its end, good or bad, by making the descriptor writable.
        rwx |= SELECT_W;
    } else {
        if (!frozen && !incomingeof)
            rwx |= SELECT_R | SELECT_X;
        if (bufchain_size(&output_data) || sending_oob)
            rwx |= SELECT_W;
    }
    if (rwx)
        uxsel_set(s, rwx, net_select_result);
    else
        uxsel_del(s);
}

static void set_port(sockaddr_storage *sa, int port) {
    if (sa->ss_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(sa)->sin_port = htons(uint16_t(port));
    else if (sa->ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(sa)->sin6_port = htons(uint16_t(port));
}

// One connection attempt at the current entry. Returns 0 when the connect
// started or finished, else the error number.
int NetSocket::try_connect() {
    if (s >= 0) {
        // Leaves the tree while s still holds the old number, since the tree is sorted by it. This
        // is the path taken when an earlier entry's connect failed after it had started.
        unregister_socket(this);
        uxsel_del(s);
        ::close(s);
        s = -1;
    }

    {
        sk_addr_ptr a(current_step_addr());
        plug_log(plg, this, PLUGLOG_CONNECT_TRYING, a.get(), port, nullptr, 0);
    }

    int family;
    sockaddr_storage sa = {};
    socklen_t salen;
    if (addr->superfamily == UNIX) {
        family = AF_UNIX;
        auto *su = reinterpret_cast<sockaddr_un *>(&sa);
        su->sun_family = AF_UNIX;
        // Checked up front because snprintf below would cut a long path short and connect to a
        // different name. Setting error as well as returning a code makes sk_new() keep this text
        // instead of the strerror one.
        if (strlen(addr->hostname) > size_t(SK_UNIX_PATH_MAX)) {
            error.reset(dupstr("socket pathname too long"));
            return ENAMETOOLONG;
        }
        snprintf(su->sun_path, sizeof(su->sun_path), "%s", addr->hostname);
        salen = socklen_t(sizeof(sockaddr_un));
    } else {
        const sk_addr_entry &e = addr->entries[step];
        family = e.sa.ss_family;
        // A copy is filled in, so setting the port leaves the stored entry as it was.
        memcpy(&sa, &e.sa, e.len);
        salen = e.len;
        set_port(&sa, port);
    }

    int err = 0;
    // Takes the error number as an argument, so errno is read before the logging and close() here
    // can overwrite it. It leaves s at -1, and the socket has not yet been registered when it is
    // called.
    auto fail = [&](int e) {
        err = e;
        sk_addr_ptr a(current_step_addr());
        plug_log(plg, this, PLUGLOG_CONNECT_FAILED, a.get(), port, strerror(err), err);
        if (s >= 0) {
            ::close(s);
            s = -1;
        }
        return err;
    };

    s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return fail(errno);

    int on = 1;
    if (oobinline && setsockopt(s, SOL_SOCKET, SO_OOBINLINE, &on, sizeof(on)) < 0)
        return fail(errno);
    if (nodelay && family != AF_UNIX &&
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) < 0)
        return fail(errno);
    if (keepalive && setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) < 0)
        return fail(errno);

    if (family != AF_UNIX) {
        // Port 0 lets the system choose. With privport the search runs down from 1023: if 1023 and
        // 1022 are in use it binds 1021, and if even port 1 is taken the attempt fails with
        // EADDRINUSE. Any other bind error ends the search at once.
        int localport = privport ? 1023 : 0;
        for (;;) {
            sockaddr_storage local = {};
            socklen_t locallen;
            local.ss_family = sa_family_t(family);
            if (family == AF_INET6) {
                auto *l6 = reinterpret_cast<sockaddr_in6 *>(&local);
                l6->sin6_addr = in6addr_any;
                l6->sin6_port = htons(uint16_t(localport));
                locallen = sizeof(sockaddr_in6);
            } else {
                auto *l4 = reinterpret_cast<sockaddr_in *>(&local);
                l4->sin_addr.s_addr = htonl(INADDR_ANY);
                l4->sin_port = htons(uint16_t(localport));
                locallen = sizeof(sockaddr_in);
            }
            if (bind(s, reinterpret_cast<sockaddr *>(&local), locallen) == 0)
                break;
            int e = errno;
            if (localport == 0 || e != EADDRINUSE)
                return fail(e);
            if (--localport == 0)
                return fail(EADDRINUSE);
        }
    }

    nonblock(s);
    if (connect(s, reinterpret_cast<sockaddr *>(&sa), salen) < 0) {
        // EINPROGRESS is the normal case: the socket is registered below with connected still
        // false, and connection_completed() learns the outcome.
        if (errno != EINPROGRESS)
            return fail(errno);
    } else {
        connected = writable = true;
        sk_addr_ptr a(current_step_addr());
        plug_log(plg, this, PLUGLOG_CONNECT_SUCCESS, a.get(), port, nullptr, 0);
    }

    register_socket(this);
    set_rwx();
    return 0;
}

// Takes ownership of addr. It returns a socket even on failure, so the caller has to check
// socket_error() and still close() the result.
Socket *sk_new(SocketAddress *addr, int port, bool privport, bool oobinline, bool nodelay,
               bool keepalive, Plug *plug) {
    sk_init();
    NetSocket *ns = new NetSocket(plug);
    ns->addr.reset(addr);
    ns->port = port;
    ns->privport = privport;
    ns->oobinline = oobinline;
    ns->nodelay = nodelay;
    ns->keepalive = keepalive;

    if (addr->error) {
        ns->error.reset(dupstr(addr->error.get()));
        return ns;
    }
    // A port outside the 16-bit range would be silently cut short.
    if (addr->superfamily == IP && !sk_port_valid(port)) {
        ns->error.reset(dupprintf("Port number %d is out of range", port));
        return ns;
    }
    if (addr->superfamily == UNRESOLVED) {
        ns->error.reset(dupstr("Host name was not resolved"));
        return ns;
    }

    int err = 0;
    size_t nsteps = addr->superfamily == IP ? addr->entries.size() : 1;
    for (ns->step = 0; ns->step < nsteps; ns->step++) {
        err = ns->try_connect();
        // Stops at the first entry whose connect has started. A non-null error also ends the loop,
        // as its text must not be replaced by the one for err.
        if (!err || ns->error)
            break;
    }
    if (err && !ns->error)
        ns->error.reset(dupstr(strerror(err)));
    return ns;
}

Socket *sk_net_accept(accept_ctx_t ctx, Plug *plug) {
    NetSocket *ns = new NetSocket(plug);
    // Takes over the accepted descriptor, which is already non-blocking. Nothing is read until the
    // owner calls set_frozen(false).
    ns->s = ctx.i;
    ns->connected = ns->writable = true;
    // The new owner decides when reading starts.
    ns->frozen = true;
    register_socket(ns);
    ns->set_rwx();
    return ns;
}

void NetSocket::close() {
    // The factory handed this socket to its owner; closing gives it back,
    // and it goes when close() returns. Nothing touches it afterwards: the
    // descriptor handler finds sockets by descriptor, and a closed one is
    // out of the tree.
    std::unique_ptr<NetSocket> self(this);
    if (child) {
        child->close();
        child = nullptr;
    }
    bufchain_clear(&output_data);
    if (s >= 0) {
        // Both removals come before the descriptor is closed, because the system may give the same
        // number to the next socket opened.
        unregister_socket(this);
        uxsel_del(s);
        ::close(s);
    }
    addr.reset();
    // An error callback queued by try_send() holds a raw pointer to this socket and must not run
    // once it is gone.
    delete_callbacks_for_context(this);
}

namespace {
void socket_error_callback(void *ctx) {
    auto *ns = static_cast<NetSocket *>(ctx);
    int err = ns->pending_error;
    plug_closing(ns->plg, err == EPIPE ? PLUGCLOSE_BROKEN_PIPE : PLUGCLOSE_ERROR,
                 strerror(err));
}
} // namespace

// Sends until the queues are empty, the socket would block or an error occurs, with the urgent
// byte going first. A short send is fine: if 1000 of 4000 bytes go, 1000 are consumed and the loop
// offers the rest. Callers run set_rwx() afterwards, since writable and the queues may have
// changed.
void NetSocket::try_send() {
    while (sending_oob || bufchain_size(&output_data)) {
        ssize_t nsent;
        size_t len;
        bool urgent = sending_oob > 0;
        if (urgent) {
            len = 1;
            // MSG_NOSIGNAL: a peer that has gone is an error, not a signal.
            nsent = send(s, oobdata, 1, MSG_OOB | MSG_NOSIGNAL);
        } else {
            ptrlen data = bufchain_prefix(&output_data);
            len = data.len;
            nsent = send(s, data.ptr, data.len, MSG_NOSIGNAL);
        }
        noise_ultralight(NOISE_SOURCE_IOLEN, nsent);
        if (nsent <= 0) {
            int err = nsent < 0 ? errno : 0;
            if (err == EWOULDBLOCK || err == EAGAIN) {
                writable = false;
                return;
            }
            if (err == EINTR)
                continue;
            // Reported from a callback so the owner's write() never finds
            // itself re-entered.
            pending_error = err ? err : EPIPE;
            set_rwx();
            queue_toplevel_callback(socket_error_callback, this);
            return;
        }
        if (urgent)
            sending_oob = 0;
        else
            bufchain_consume(&output_data, size_t(nsent));
        (void)len;
    }

    // Reached only when everything queued has gone. A blocked send returns earlier and leaves the
    // EOF pending, so the shutdown cannot overtake data.
    if (outgoingeof == EOF_PENDING) {
        shutdown(s, SHUT_WR);
        outgoingeof = EOF_SENT;
    }
}

// Returns the number of bytes still unsent, which lets the caller hold back when the backlog
// grows. Before the connection is up the data is only queued.
size_t NetSocket::write(const void *data, size_t len) {
    vn_assert_msg(outgoingeof == EOF_NO, "write after write_eof");
    bufchain_add(&output_data, data, len);
    if (writable && !pending_error)
        try_send();
    set_rwx();
    return bufchain_size(&output_data);
}

size_t NetSocket::write_oob(const void *data, size_t len) {
    vn_assert_msg(outgoingeof == EOF_NO, "write_oob after write_eof");
    vn_assert_msg(len <= 1, "at most one byte of urgent data");
    // Urgent data overtakes whatever ordinary output has not gone yet.
    bufchain_clear(&output_data);
    if (len) {
        memcpy(oobdata, data, 1);
        sending_oob = 1;
    }
    if (writable && !pending_error)
        try_send();
    set_rwx();
    // Gives 1 while the urgent byte is waiting and 0 once it has gone.
    return sending_oob;
}

void NetSocket::write_eof() {
    vn_assert_msg(outgoingeof == EOF_NO, "write_eof twice");
    outgoingeof = EOF_PENDING;
    if (writable && !pending_error)
        try_send();
    set_rwx();
}

void NetSocket::set_frozen(bool is_frozen) {
    if (frozen == is_frozen)
        return;
    frozen = is_frozen;
    set_rwx();
}

// The caller owns the result. For a family other than the three handled here, the fields keep
// their defaults.
static EndpointInfo *endpoint_from_sockaddr(const sockaddr_storage &sa) {
    auto *ei = new EndpointInfo;
    char buf[INET6_ADDRSTRLEN];
    if (sa.ss_family == AF_INET) {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(&sa);
        ei->addressfamily = ADDRTYPE_IPV4;
        memcpy(ei->addr_bin, &sin->sin_addr, 4);
        inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof(buf));
        ei->addr_text = buf;
        ei->port = ntohs(sin->sin_port);
        ei->log_text = str_printf("%s:%d", buf, ei->port);
    } else if (sa.ss_family == AF_INET6) {
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(&sa);
        ei->addressfamily = ADDRTYPE_IPV6;
        memcpy(ei->addr_bin, &sin6->sin6_addr, 16);
        inet_ntop(AF_INET6, &sin6->sin6_addr, buf, sizeof(buf));
        ei->addr_text = buf;
        ei->port = ntohs(sin6->sin6_port);
        ei->log_text = str_printf("[%s]:%d", buf, ei->port);
    } else if (sa.ss_family == AF_UNIX) {
        // Peer credentials are not available here, so no log text.
        ei->addressfamily = ADDRTYPE_LOCAL;
    }
    return ei;
}

EndpointInfo *NetSocket::endpoint_info(bool peer) {
    sockaddr_storage sa = {};
    socklen_t len = sizeof(sa);
    int ret = peer ? getpeername(s, reinterpret_cast<sockaddr *>(&sa), &len)
                   : getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len);
    if (ret < 0)
        return nullptr;
    return endpoint_from_sockaddr(sa);
}

// Builds six bytes from the local end of the socket: a four-byte address and a two-byte port, both
// in network order. An IPv6 address that is not a mapped IPv4 one leaves all six at zero. It
// returns null, with *lenp untouched, for other kinds of socket or on failure; otherwise the
// caller must free the buffer.
void *sk_getxdmdata(Socket *sock, int *lenp) {
    auto *ns = dynamic_cast<NetSocket *>(sock);
    if (!ns)
        return nullptr;
    sockaddr_storage sa = {};
    socklen_t len = sizeof(sa);
    if (getsockname(ns->s, reinterpret_cast<sockaddr *>(&sa), &len) < 0)
        return nullptr;
    sfree_ptr<unsigned char> owned(snewn<unsigned char>(6));
    unsigned char *buf = owned.get();
    memset(buf, 0, 6);
    if (sa.ss_family == AF_INET) {
        const auto *sin = reinterpret_cast<const sockaddr_in *>(&sa);
        memcpy(buf, &sin->sin_addr, 4);
        memcpy(buf + 4, &sin->sin_port, 2);
    } else if (sa.ss_family == AF_INET6) {
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(&sa);
        if (IN6_IS_ADDR_V4MAPPED(&sin6->sin6_addr)) {
            memcpy(buf, sin6->sin6_addr.s6_addr + 12, 4);
            memcpy(buf + 4, &sin6->sin6_port, 2);
        }
    } else if (sa.ss_family == AF_UNIX) {
        // A Unix socket has no address or port, so a counter and the low 16 bits of the process id
        // stand in. The first call yields FF FF FF FF and the second FF FF FF FE, which keeps the
        // results of one process apart.
        static uint32_t unix_addr = 0xFFFFFFFFu;
        uint32_t v = unix_addr--;
        PUT_32BIT_MSB_FIRST(buf, v);
        PUT_16BIT_MSB_FIRST(buf + 4, getpid() & 0xFFFF);
    } else {
        return nullptr;
    }
    *lenp = 6;
    return owned.release();
}

// ---------------------------------------------------------------------------
// The descriptor handler

namespace {

void connection_completed(NetSocket *ns) {
    int err = 0;
    socklen_t errlen = sizeof(err);
    if (getsockopt(ns->s, SOL_SOCKET, SO_ERROR, &err, &errlen) < 0) {
        int e = errno;
        std::string msg = str_printf("getsockopt(SO_ERROR): %s", strerror(e));
        sk_addr_ptr a(ns->current_step_addr());
        plug_log(ns->plg, ns, PLUGLOG_CONNECT_FAILED, a.get(), ns->port, msg.c_str(), e);
        err = e;
    }
    if (!err) {
        sk_addr_ptr a(ns->current_step_addr());
        plug_log(ns->plg, ns, PLUGLOG_CONNECT_SUCCESS, a.get(), ns->port, nullptr, 0);
        // Comes after the success log, which still needs the current entry. From here on there is
        // no falling back.
        ns->addr.reset();
        ns->connected = ns->writable = true;
        ns->set_rwx();
        // Sends what write(), write_oob() or write_eof() left waiting during the connect. A
        // pending EOF counts even with no data, because try_send() is what performs the shutdown.
        if (bufchain_size(&ns->output_data) || ns->sending_oob ||
            ns->outgoingeof == EOF_PENDING)
            ns->try_send();
        ns->set_rwx();
        return;
    }

    if (errlen == sizeof(err) && err) {
        sk_addr_ptr a(ns->current_step_addr());
        plug_log(ns->plg, ns, PLUGLOG_CONNECT_FAILED, a.get(), ns->port, strerror(err), err);
    }
    // Fall back through the rest of the list.
    size_t nsteps = ns->addr->superfamily == IP ? ns->addr->entries.size() : 1;
    // With three entries and the first one failed, this tries entries 1 and 2. An attempt that
    // starts returns to the poll loop, and its own result comes back through this function later.
    while (++ns->step < nsteps) {
        if (ns->try_connect() == 0)
            return;
    }
    // Still open only if no further entry was tried, since try_connect() closes the old descriptor
    // and its own failed ones.
    if (ns->s >= 0) {
        unregister_socket(ns);
        uxsel_del(ns->s);
        ::close(ns->s);
        ns->s = -1;
    }
    plug_closing(ns->plg, err == EPIPE ? PLUGCLOSE_BROKEN_PIPE : PLUGCLOSE_ERROR,
                 strerror(err));
}

void read_error(NetSocket *ns, int err) {
    plug_closing(ns->plg, err == EPIPE ? PLUGCLOSE_BROKEN_PIPE : PLUGCLOSE_ERROR,
                 strerror(err));
}

bool peer_is_loopback(const sockaddr_storage &sa) {
    if (sa.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in *>(&sa)->sin_addr.s_addr) >> 24) == 127;
    if (sa.ss_family == AF_INET6) {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 *>(&sa)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
    }
    return sa.ss_family == AF_UNIX;
}

void accept_one(NetSocket *ns) {
    sockaddr_storage sa = {};
    socklen_t salen = sizeof(sa);
    int t = accept4(ns->s, reinterpret_cast<sockaddr *>(&sa), &salen, SOCK_CLOEXEC);
    if (t < 0)
        return;
    nonblock(t);
    if (ns->localhost_only && sa.ss_family != AF_UNIX && !peer_is_loopback(sa)) {
        ::close(t);
        return;
    }
    accept_ctx_t actx = {t, nullptr};
    // A nonzero result means the plug did not take the connection, so the descriptor is still ours
    // to close.
    if (plug_accepting(ns->plg, sk_net_accept, actx))
        ::close(t);
}

void net_select_result(int fd, int event) {
    int key = fd;
    // The socket may have been closed since the event was noted, so a descriptor that is not in
    // the tree is ignored.
    auto *ns = static_cast<NetSocket *>(find234(sktree, &key, cmpforsearch));
    if (!ns)
        return;
    noise_ultralight(NOISE_SOURCE_IOID, unsigned(fd));

    char buf[READ_BUFFER];
    switch (event) {
    case SELECT_X: {
        // The urgent byte will turn up in the normal stream, so it is only noted here and SELECT_R
        // looks for the mark.
        if (ns->oobinline) {
            ns->oobpending = true;
            break;
        }
        ssize_t ret = recv(ns->s, buf, sizeof(buf), MSG_OOB);
        noise_ultralight(NOISE_SOURCE_IOLEN, ret);
        if (ret > 0)
            plug_receive(ns->plg, 2, buf, size_t(ret));
        else if (ret == 0)
            plug_closing(ns->plg, PLUGCLOSE_ERROR, "Internal networking trouble");
        else if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINVAL)
            read_error(ns, errno);
        if (ret > 0)
            smemclr(buf, size_t(ret)); // only what the read filled
        break;
    }
    case SELECT_R: {
        if (ns->listener) {
            accept_one(ns);
            break;
        }
        if (ns->frozen)
            break;
        size_t want = sizeof(buf);
        int urgent = 0;
        if (ns->oobinline && ns->oobpending) {
            int atmark = 1;
            // Until the mark is reached, bytes are read one at a time and passed on as urgent, so
            // that no read runs past it. At the mark, or if the ioctl fails, oobpending is cleared
            // and full-sized reads resume.
            if (ioctl(ns->s, SIOCATMARK, &atmark) == 0 && !atmark) {
                want = 1;
                urgent = 1;
            } else {
                ns->oobpending = false;
            }
        }
        // A plug with its own queue is read straight into it: one copy
        // less, and nothing left on the stack to wipe.
        bufchain *queue = urgent ? nullptr : ns->plg->receive_queue();
        char *dst = buf;
        if (queue)
            dst = bufchain_tail_room(queue, READ_BUFFER, READ_BUFFER, &want);
        ssize_t ret = recv(ns->s, dst, want, 0);
        noise_ultralight(NOISE_SOURCE_IOLEN, ret);
        if (ret > 0) {
            if (ns->addr) {
                // Data arrived: no more falling back to other addresses.
                ns->addr.reset();
            }
            if (queue) {
                bufchain_commit(queue, size_t(ret));
                ns->plg->received_in_queue(dst, size_t(ret));
                // Skips the wipe below, because the data went into the queue and buf was never
                // written.
                break;
            }
            plug_receive(ns->plg, urgent, buf, size_t(ret));
        } else if (ret == 0) {
            // The flag and the polling are updated before the plug is told, since the owner may
            // close and free the socket in that call. Without this, a descriptor at end of file
            // would keep reporting itself readable.
            ns->incomingeof = true;
            ns->set_rwx();
            plug_closing_normal(ns->plg);
        } else if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EINTR) {
            int err = errno;
            ns->incomingeof = true; // nothing more will come
            ns->set_rwx();
            read_error(ns, err);
        }
        if (ret > 0)
            smemclr(buf, size_t(ret)); // only what the read filled
        break;
    }
    case SELECT_W: {
        if (!ns->connected) {
            connection_completed(ns);
            break;
        }
        size_t before = bufchain_size(&ns->output_data);
        ns->writable = true;
        ns->try_send();
        size_t after = bufchain_size(&ns->output_data);
        ns->set_rwx();
        // Reports only when the ordinary queue shrank, and comes last because the owner may close
        // the socket in response.
        if (after < before)
            plug_sent(ns->plg, after);
        break;
    }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Listeners

static NetSocket *listener_error(NetSocket *ns, int err) {
    ns->error.reset(dupstr(strerror(err)));
    if (ns->s >= 0) {
        ::close(ns->s);
        ns->s = -1;
    }
    return ns;
}

Socket *sk_newlistener(const char *srcaddr, int port, Plug *plug, bool local_host_only,
                       int address_family) {
    sk_init();
    NetSocket *ns = new NetSocket(plug);
    ns->listener = true;
    ns->localhost_only = local_host_only;
    ns->port = port;
    ns->connected = true;

    // htons would quietly wrap anything wider than 16 bits.
    if (!sk_port_valid(port)) {
        ns->error.reset(dupprintf("Port number %d is out of range", port));
        return ns;
    }

    int family = address_family == ADDRFAMILY_IPV4 ? AF_INET : AF_INET6;
    ns->s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With no family requested, a system lacking IPv6 gets a plain IPv4 listener. Changing family
    // here also keeps the second listener below from being made.
    if (ns->s < 0 && address_family == ADDRFAMILY_UNSPEC && errno == EAFNOSUPPORT) {
        family = AF_INET;
        ns->s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (ns->s < 0)
        return listener_error(ns, errno);

    int on = 1;
    if (setsockopt(ns->s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) < 0)
        return listener_error(ns, errno);
    if (family == AF_INET6 && address_family == ADDRFAMILY_UNSPEC) {
        // The IPv4 side gets a listener of its own.
        setsockopt(ns->s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    }

    sockaddr_storage sa = {};
    socklen_t salen = 0;
    bool have_addr = false;
    if (srcaddr) {
        addrinfo hints = {};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        // Numeric only, so no name lookup can hold up the program.
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
        char portstr[16];
        snprintf(portstr, sizeof(portstr), "%d", port);
        addrinfo *ai = nullptr;
        if (getaddrinfo(srcaddr, portstr, &hints, &ai) == 0 && ai &&
            ai->ai_addrlen <= sizeof(sa)) {
            memcpy(&sa, ai->ai_addr, ai->ai_addrlen);
            salen = ai->ai_addrlen;
            have_addr = true;
        }
        if (ai)
            freeaddrinfo(ai);
    }
    if (!have_addr) {
        if (family == AF_INET6) {
            auto *s6 = reinterpret_cast<sockaddr_in6 *>(&sa);
            s6->sin6_family = AF_INET6;
            s6->sin6_addr = local_host_only ? in6addr_loopback : in6addr_any;
            s6->sin6_port = htons(uint16_t(port));
            salen = sizeof(sockaddr_in6);
        } else {
            auto *s4 = reinterpret_cast<sockaddr_in *>(&sa);
            s4->sin_family = AF_INET;
            s4->sin_addr.s_addr = htonl(local_host_only ? INADDR_LOOPBACK : INADDR_ANY);
            s4->sin_port = htons(uint16_t(port));
            salen = sizeof(sockaddr_in);
        }
    }

    if (bind(ns->s, reinterpret_cast<sockaddr *>(&sa), salen) < 0)
        return listener_error(ns, errno);
    if (listen(ns->s, 128) < 0)
        return listener_error(ns, errno);

    if (family == AF_INET6 && address_family == ADDRFAMILY_UNSPEC) {
        // The nested call names IPv4 explicitly, so it does not recurse again. Both halves report
        // to the same plug.
        auto *other = static_cast<NetSocket *>(
            sk_newlistener(srcaddr, port, plug, local_host_only, ADDRFAMILY_IPV4));
        if (other->error) {
            // Half a listener would surprise the user: report the IPv4 failure.
            ::close(ns->s);
            ns->s = -1;
            std::unique_ptr<NetSocket> discarded(ns); // never registered
            return other;
        }
        other->parent = ns;
        ns->child = other;
    }

    nonblock(ns->s);
    register_socket(ns);
    ns->set_rwx();
    return ns;
}

// Asks the kernel for the user id of the process at the other end. On failure errno says why and
// *uid is left alone; a socket of another kind, or one without a descriptor, gives ENOTSOCK.
bool sk_peer_uid(Socket *s, unsigned *uid) {
    auto *ns = dynamic_cast<NetSocket *>(s);
    if (!ns || ns->s < 0) {
        errno = ENOTSOCK;
        return false;
    }
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (getsockopt(ns->s, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0)
        return false;
    *uid = unsigned(cred.uid);
    return true;
}

// Only reads listenaddr, which stays with the caller, unlike sk_new(). Failures come back as a
// socket with its error set.
Socket *new_unix_listener(SocketAddress *listenaddr, Plug *plug) {
    vn_assert(listenaddr->superfamily == UNIX);
    sk_init();
    NetSocket *ns = new NetSocket(plug);
    ns->listener = true;
    ns->localhost_only = true;
    ns->connected = true;

    sockaddr_un su = {};
    su.sun_family = AF_UNIX;
    if (strlen(listenaddr->hostname) > size_t(SK_UNIX_PATH_MAX)) {
        ns->error.reset(dupstr("socket pathname too long"));
        return ns;
    }
    snprintf(su.sun_path, sizeof(su.sun_path), "%s", listenaddr->hostname);

    ns->s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (ns->s < 0)
        return listener_error(ns, errno);
    // bind() refuses a path that already exists, such as one left by an earlier run, so it is
    // removed first. A path that was not there is no error.
    if (unlink(su.sun_path) < 0 && errno != ENOENT)
        return listener_error(ns, errno);
    if (bind(ns->s, reinterpret_cast<sockaddr *>(&su), sizeof(su)) < 0)
        return listener_error(ns, errno);
    if (listen(ns->s, 128) < 0)
        return listener_error(ns, errno);

    nonblock(ns->s);
    register_socket(ns);
    ns->set_rwx();
    return ns;
}
