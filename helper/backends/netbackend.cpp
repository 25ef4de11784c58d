// The plumbing shared by the TCP backends.
#include "backends/netbackend.h"

#include <climits>

#include "network/proxy.h"
#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"

sfree_ptr<char> netbackend_connect(Conf *conf, LogState *logctx, const char *host, int port,
                                   const NetConnectParams &params, Plug *plug, Interactor *itr,
                                   socket_ptr *sock, sfree_ptr<char> *realhost) {
    sfree_ptr<char> canonical;
    SocketAddress *addr = name_lookup(host, port, &canonical, conf,
                                      conf_get_int(conf, CONF_AddressFamily), logctx,
                                      params.reason);
    if (const char *err = sk_addr_error(addr)) {
        sfree_ptr<char> ret(dupstr(err));
        sk_addr_free(addr);
        return ret;
    }

    if (port < 0)
        port = params.default_port;
    Socket *s = new_main_connection(addr, canonical.get(), port, params.privport,
                                    params.oobinline, params.nodelay, params.keepalive, plug,
                                    conf, itr, logctx);
    if (const char *err = sk_socket_error(s)) {
        sfree_ptr<char> ret(dupstr(err));
        sk_close(s);
        return ret;
    }

    const char *loghost = conf_get_str(conf, CONF_LogHost);
    if (*loghost) {
        canonical.reset(dupstr(loghost));
        // A port suffix is not part of the host (IPv6 colons are bracketed).
        if (char *colon = host_strrchr(canonical.get(), ':'))
            *colon = '\0';
    }
    sock->reset(s);
    *realhost = std::move(canonical);
    return nullptr;
}

NetBackend::NetBackend(const BackendVtable *vt, Seat *st, LogState *lc, Conf *cf,
                       const char *host, int port)
    : Backend(vt), seat(st), logctx(lc), description_text(default_description(vt, host, port)),
      conf(conf_copy(cf)) {}

NetBackend::~NetBackend() {
    if (is_tempseat(seat))
        tempseat_free(seat);
    // Here, not with the members: closing a proxied socket hands the seat
    // back and may ask for this backend's description.
    s.reset();
}

sfree_ptr<char> NetBackend::connect(const char *host, int port, const NetConnectParams &params,
                                    sfree_ptr<char> *realhost) {
    return netbackend_connect(conf.get(), logctx, host, port, params, this, this, &s, realhost);
}

int NetBackend::exitcode() {
    if (s)
        return -1;
    return closed_on_socket_error ? INT_MAX : 0;
}

// Reading stops while the user's side is backed up, and while far more of
// our own output waits in the socket than typed input ever leaves there (the
// front end holds input past 1 MiB): a server that keeps asking for replies
// and reads none of them would otherwise grow the queue without bound.
void NetBackend::update_frozen() {
    if (s)
        sk_set_frozen(s.get(), seat_backlog > NETBACKEND_MAX_BACKLOG ||
                             bufsize > NETBACKEND_MAX_REPLY_BACKLOG);
}

void NetBackend::unthrottle(size_t backlog) {
    seat_backlog = backlog;
    update_frozen();
}

void NetBackend::deliver(const void *data, size_t len) {
    seat_backlog = seat_stdout(seat, data, len);
    update_frozen();
}

void NetBackend::log(Socket *sock, PlugLogType type, SocketAddress *addr, int port,
                     const char *msg, int code) {
    backend_socket_log(seat, logctx, sock, type, addr, port, msg, code, conf.get(),
                       socket_connected);
    if (type == PLUGLOG_CONNECT_SUCCESS) {
        socket_connected = true;
        on_connected();
    }
}

void NetBackend::on_connected() {
    if (ldisc)
        ldisc_check_sendok(ldisc);
    // From here on the server writes into the terminal.
    seat_set_trust_status(seat, false);
}

void NetBackend::sent(size_t size) {
    bufsize = size;
    update_frozen();
    seat->sent(bufsize);
}

sfree_ptr<char> NetBackend::description() {
    return sfree_ptr<char>(dupstr(description_text.get()));
}
LogPolicy *NetBackend::logpolicy() { return log_get_policy(logctx); }

void NetBackend::close_and_forget() {
    s.reset();
    seat->notify_remote_exit();
    seat->notify_remote_disconnect();
}

void NetBackend::close_for_good(PlugCloseType type, const char *msg) {
    if (s) {
        if (msg)
            closed_on_socket_error = true;
        close_and_forget();
    }
    if (type != PLUGCLOSE_NORMAL) {
        logevent(logctx, msg);
        if (type != PLUGCLOSE_USER_ABORT)
            seat->connection_fatal(msg);
    }
}
