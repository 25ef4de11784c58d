// The raw backend: the session's bytes over one TCP connection, unchanged
// both ways. Its only protocol is the orderly half-close, driven by end of
// file from either side.
#include <climits>
#include <cstring>

#include "backends/backends.h"
#include "network/proxy.h"
#include "runtime/backend.h"
#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"

namespace {

// Above this much undelivered output the socket stops being read.
constexpr size_t RAW_MAX_BACKLOG = 4096;

struct Raw final : Backend, Plug, Interactor {
    Socket *s = nullptr;
    bool closed_on_socket_error = false;
    size_t bufsize = 0;
    Seat *seat;
    LogState *logctx;
    Ldisc *ldisc = nullptr;
    bool sent_console_eof = false, sent_socket_eof = false, socket_connected = false;
    char *description_text = nullptr;
    Conf *conf = nullptr;

    Raw(const BackendVtable *vt, Seat *st, LogState *lc) : Backend(vt), seat(st), logctx(lc) {}
    ~Raw() override;

    // Backend
    void reconfig(Conf *) override {}
    void send(const char *buf, size_t len) override;
    size_t sendbuffer() override { return bufsize; }
    void size(int, int) override {}
    void special(SessionSpecialCode code, int arg) override;
    const SessionSpecial *get_specials() override { return nullptr; }
    bool connected() override { return s != nullptr; }
    int exitcode() override;
    bool sendok() override { return socket_connected; }
    bool ldisc_option(int option) override { return option == LD_EDIT || option == LD_ECHO; }
    void provide_ldisc(Ldisc *l) override { ldisc = l; }
    void unthrottle(size_t backlog) override {
        if (s)
            sk_set_frozen(s, backlog > RAW_MAX_BACKLOG);
    }
    int cfg_info() override { return 0; }

    // Plug
    void log(Socket *sock, PlugLogType type, SocketAddress *addr, int port, const char *msg,
             int code) override;
    void closing(PlugCloseType type, const char *msg) override;
    void receive(int urgent, const char *data, size_t len) override;
    void sent(size_t size) override {
        bufsize = size;
        seat->sent(bufsize);
    }

    // Interactor
    char *description() override { return dupstr(description_text); }
    LogPolicy *logpolicy() override { return log_get_policy(logctx); }
    Seat *get_seat() override { return seat; }
    void set_seat(Seat *st) override { seat = st; }

    void close_and_forget();
    void check_close();
};

Raw::~Raw() {
    if (is_tempseat(seat))
        tempseat_free(seat);
    if (s)
        sk_close(s);
    if (conf)
        conf_free(conf);
    safefree(description_text);
}

void Raw::close_and_forget() {
    sk_close(s);
    s = nullptr;
    seat->notify_remote_exit();
    seat->notify_remote_disconnect();
}

// Both directions have seen end of file: the connection is over.
void Raw::check_close() {
    if (sent_console_eof && sent_socket_eof && s)
        close_and_forget();
}

void Raw::log(Socket *sock, PlugLogType type, SocketAddress *addr, int port, const char *msg,
              int code) {
    backend_socket_log(seat, logctx, sock, type, addr, port, msg, code, conf,
                       socket_connected);
    if (type == PLUGLOG_CONNECT_SUCCESS) {
        socket_connected = true;
        if (ldisc)
            ldisc_check_sendok(ldisc);
        // From here on the server writes into the terminal.
        seat_set_trust_status(seat, false);
    }
}

void Raw::closing(PlugCloseType type, const char *msg) {
    if (type != PLUGCLOSE_NORMAL) {
        if (s) {
            close_and_forget();
            closed_on_socket_error = true;
        }
        logevent(logctx, msg);
        if (type != PLUGCLOSE_USER_ABORT)
            seat->connection_fatal(msg);
        return;
    }

    if (!sent_console_eof && seat->eof()) {
        // The seat wants our side closed too.
        if (!sent_socket_eof && s) {
            sk_write_eof(s);
            sent_socket_eof = true;
        }
    }
    sent_console_eof = true;
    check_close();
}

void Raw::receive(int, const char *data, size_t len) {
    size_t backlog = seat_stdout(seat, data, len);
    if (s)
        sk_set_frozen(s, backlog > RAW_MAX_BACKLOG);
}

void Raw::send(const char *buf, size_t len) {
    if (!s)
        return;
    bufsize = sk_write(s, buf, len);
}

void Raw::special(SessionSpecialCode code, int) {
    if (code != SPECIAL_EOF || !s)
        return;
    if (!sent_socket_eof)
        sk_write_eof(s);
    sent_socket_eof = true;
    check_close();
}

int Raw::exitcode() {
    if (s)
        return -1;
    return closed_on_socket_error ? INT_MAX : 0;
}

char *raw_init(const BackendVtable *vt, Seat *seat, Backend **backend_handle, LogState *logctx,
               Conf *conf, const char *host, int port, char **realhost, bool nodelay,
               bool keepalive) {
    Raw *raw = new Raw(vt, seat, logctx);
    *backend_handle = nullptr;
    raw->conf = conf_copy(conf);
    raw->description_text = default_description(vt, host, port);

    char *canonical = nullptr;
    SocketAddress *addr = name_lookup(host, port, &canonical, conf,
                                      conf_get_int(conf, CONF_AddressFamily), logctx,
                                      "main connection");
    if (const char *err = sk_addr_error(addr)) {
        char *ret = dupstr(err);
        sk_addr_free(addr);
        safefree(canonical);
        delete raw;
        return ret;
    }

    if (port < 0)
        port = 23; // the traditional default for a raw session
    raw->s = new_main_connection(addr, canonical, port, false, true, nodelay, keepalive, raw,
                                 conf, raw, logctx);
    if (const char *err = sk_socket_error(raw->s)) {
        char *ret = dupstr(err);
        sk_close(raw->s);
        raw->s = nullptr;
        safefree(canonical);
        delete raw;
        return ret;
    }

    const char *loghost = conf_get_str(conf, CONF_LogHost);
    if (*loghost) {
        safefree(canonical);
        canonical = dupstr(loghost);
        // A port suffix is not part of the host (IPv6 colons are bracketed).
        if (char *colon = host_strrchr(canonical, ':'))
            *colon = '\0';
    }
    *realhost = canonical;
    *backend_handle = raw;
    return nullptr;
}

} // namespace

const BackendVtable raw_backend = {
    raw_init, nullptr, "raw", "Raw", "raw", PROT_RAW, 0, 0, 0, 0,
};
