// What the TCP backends (raw, Telnet, Rlogin) share: opening the main
// connection, the real host name handed back to the front end, and the
// plumbing of one object that is a Backend, a Plug and an Interactor.
#pragma once

#include <cstddef>

#include "network/network.h"
#include "runtime/conf.h"
#include "runtime/backend.h"
#include "runtime/memory.h"

struct Conf;
struct LogState;

// Above this much undelivered output the socket stops being read.
constexpr size_t NETBACKEND_MAX_BACKLOG = 4096;
// Our own output waiting in the socket above which reading stops too.
constexpr size_t NETBACKEND_MAX_REPLY_BACKLOG = 2 << 20;

struct NetConnectParams {
    const char *reason; // for the look-up's event-log line
    int default_port;   // used when the port is negative
    bool privport, oobinline, nodelay, keepalive;
};

// Resolves the host and starts connecting. On success stores the socket
// and the real host name (LogHost applied) and returns null; otherwise
// returns an owned error text and stores nothing.
sfree_ptr<char> netbackend_connect(Conf *conf, LogState *logctx, const char *host, int port,
                                   const NetConnectParams &params, Plug *plug, Interactor *itr,
                                   socket_ptr *sock, sfree_ptr<char> *realhost);

struct NetBackend : Backend, Plug, Interactor {
    socket_ptr s;
    bool closed_on_socket_error = false;
    bool socket_connected = false; // the connect attempt succeeded
    size_t bufsize = 0;            // unsent bytes, as last reported
    size_t seat_backlog = 0;       // bytes towards the user, as last reported
    Seat *seat;
    LogState *logctx;
    Ldisc *ldisc = nullptr;
    sfree_ptr<char> description_text;
    conf_ptr conf;

    NetBackend(const BackendVtable *vt, Seat *st, LogState *lc, Conf *cf, const char *host,
               int port);
    ~NetBackend() override;

    // Backend
    size_t sendbuffer() override { return bufsize; }
    bool connected() override { return s != nullptr; }
    int exitcode() override;
    void provide_ldisc(Ldisc *l) override { ldisc = l; }
    void unthrottle(size_t backlog) override;

    // Plug
    void log(Socket *sock, PlugLogType type, SocketAddress *addr, int port, const char *msg,
             int code) override;
    void sent(size_t size) override;

    // Interactor
    sfree_ptr<char> description() override;
    LogPolicy *logpolicy() override;
    Seat *get_seat() override { return seat; }
    void set_seat(Seat *st) override { seat = st; }

    // Starts the connection; on failure returns the error text.
    sfree_ptr<char> connect(const char *host, int port, const NetConnectParams &params,
                            sfree_ptr<char> *realhost);
    // Run once the connect attempt has succeeded.
    virtual void on_connected();
    // Freezes or thaws reading by the two backlogs.
    void update_frozen();
    // Hands received bytes to the seat and applies the backlog threshold.
    void deliver(const void *data, size_t len);
    void close_and_forget();
    // A close with no half-close: any close ends the session.
    void close_for_good(PlugCloseType type, const char *msg);
};
