// The connection backend interface: one constant descriptor per protocol
// (BackendVtable) and, per connection, an object implementing Backend.
#pragma once

#include <cstddef>

#include "memory.h"

struct Conf;
struct Seat;
struct LogState;
struct Ldisc;

enum SessionSpecialCode {
    SPECIAL_BREAK = 0, SPECIAL_EOF, SPECIAL_NOP, SPECIAL_PING, SPECIAL_AYT,
    SPECIAL_SYNCH, SPECIAL_EC, SPECIAL_EL, SPECIAL_GA, SPECIAL_ABORT, SPECIAL_AO,
    SPECIAL_IP, SPECIAL_SUSP, SPECIAL_EOR, SPECIAL_EOL, SPECIAL_REKEY,
    SPECIAL_XCERT, SPECIAL_SIGINT, SPECIAL_SIGTERM, SPECIAL_SIGKILL,
    SPECIAL_SIGQUIT, SPECIAL_SIGHUP, SPECIAL_SIGABRT, SPECIAL_SIGALRM,
    SPECIAL_SIGFPE, SPECIAL_SIGILL, SPECIAL_SIGPIPE, SPECIAL_SIGSEGV,
    SPECIAL_SIGUSR1, SPECIAL_SIGUSR2,
    SPECIAL_SEP = 30, SPECIAL_SUBMENU = 31, SPECIAL_EXITMENU = 32
};

// One entry of a backend's special-commands menu.
struct SessionSpecial {
    const char *name;
    SessionSpecialCode code;
    int arg;
};

// Line-discipline options a backend is asked about (its ldisc slot).
enum { LD_EDIT = 0, LD_ECHO = 1 };

enum {
    BACKEND_REFUSED_AT_START = 2,
    BACKEND_CAN_TUNNEL = 4,
    BACKEND_NOTIFIES_SESSION_START = 8,
};

struct Backend;

struct BackendVtable {
    // Starts connecting. On success stores the new backend in *out and an
    // owned real host name in *realhost and returns null; otherwise returns
    // an owned error text.
    sfree_ptr<char> (*init)(const BackendVtable *vt, Seat *seat, Backend **out,
                            LogState *logctx, Conf *conf, const char *host, int port,
                            sfree_ptr<char> *realhost, bool nodelay, bool keepalive);
    // True when a connection-sharing upstream exists (SSH only; null elsewhere).
    bool (*test_for_upstream)(const char *host, int port, Conf *conf);

    const char *id;            // the Protocol keyword
    const char *displayname_tc;
    const char *displayname_lc;
    int protocol;
    int default_port;
    unsigned flags;
    unsigned serial_parity_mask, serial_flow_mask;
};

// A running connection. free() is the destructor (backend_free).
// Contracts: connected() is true from a successful init until the
// connection or device closes and never turns true again; exitcode() is -1
// while connected; send, size and special are harmless after the close.
struct Backend {
    const BackendVtable *vt;

    explicit Backend(const BackendVtable *v) : vt(v) {}
    virtual ~Backend() = default;
    Backend(const Backend &) = delete;
    Backend &operator=(const Backend &) = delete;

    virtual void reconfig(Conf *conf) = 0;
    virtual void send(const char *buf, size_t len) = 0;
    virtual size_t sendbuffer() = 0;
    virtual void size(int width, int height) = 0;
    virtual void special(SessionSpecialCode code, int arg) = 0;
    virtual const SessionSpecial *get_specials() = 0;
    virtual bool connected() = 0;
    virtual int exitcode() = 0;
    virtual bool sendok() = 0;
    virtual bool ldisc_option(int option) = 0;
    virtual void provide_ldisc(Ldisc *ldisc) = 0;
    virtual void unthrottle(size_t bufsize) = 0;
    virtual int cfg_info() { return 0; }
    virtual sfree_ptr<char> close_warn_text() { return nullptr; }
};

inline sfree_ptr<char> backend_init(const BackendVtable *vt, Seat *seat, Backend **out,
                                    LogState *logctx, Conf *conf, const char *host, int port,
                                    sfree_ptr<char> *realhost, bool nodelay, bool keepalive) {
    return vt->init(vt, seat, out, logctx, conf, host, port, realhost, nodelay, keepalive);
}
inline void backend_free(Backend *be) { delete be; }
inline void backend_reconfig(Backend *be, Conf *conf) { be->reconfig(conf); }
inline void backend_send(Backend *be, const void *buf, size_t len) {
    be->send(static_cast<const char *>(buf), len);
}
inline size_t backend_sendbuffer(Backend *be) { return be->sendbuffer(); }
inline void backend_size(Backend *be, int width, int height) { be->size(width, height); }
inline void backend_special(Backend *be, SessionSpecialCode code, int arg) {
    be->special(code, arg);
}
inline const SessionSpecial *backend_get_specials(Backend *be) { return be->get_specials(); }
inline bool backend_connected(Backend *be) { return be->connected(); }
inline int backend_exitcode(Backend *be) { return be->exitcode(); }
inline bool backend_sendok(Backend *be) { return be->sendok(); }
inline bool backend_ldisc_option_state(Backend *be, int option) {
    return be->ldisc_option(option);
}
inline void backend_provide_ldisc(Backend *be, Ldisc *ldisc) { be->provide_ldisc(ldisc); }
inline void backend_unthrottle(Backend *be, size_t bufsize) { be->unthrottle(bufsize); }
inline int backend_cfg_info(Backend *be) { return be->cfg_info(); }

// The table of backends, in order, terminated by a null entry. The program
// that links the protocols defines it and installs it at start-up with
// backend_set_table; until then (and in code that links no protocol) no
// keyword or protocol number is known.
extern const BackendVtable *const backends[];
void backend_set_table(const BackendVtable *const *table);
const BackendVtable *backend_vt_from_name(const char *name);
const BackendVtable *backend_vt_from_proto(int proto);
