// Outgoing connections through proxies: the decision whether to proxy, the
// host lookup that may be left to the proxy, the proxy socket and its
// negotiators, connection-progress lines for the event log, the proxy
// error-output line buffer, connection setup commands, and local commands
// (which this build refuses).
#pragma once

#include "network/network.h"
#include "runtime/bufchain.h"
#include "runtime/marshal.h"

struct Conf;
struct LogState;
struct Seat;
struct prompts_t;
struct SeatPromptReply;
struct subproc_waiter;

enum {
    PROXY_NONE = 0,
    PROXY_SOCKS4 = 1,
    PROXY_SOCKS5 = 2,
    PROXY_HTTP = 3,
    PROXY_TELNET = 4,
    PROXY_CMD = 5,
    PROXY_SSH_TCPIP = 6,
    PROXY_SSH_EXEC = 7,
    PROXY_SSH_SUBSYSTEM = 8,
};

// In-memory values of the three-way settings (ProxyDNS).
enum { FORCE_ON = 0, FORCE_OFF = 1, AUTO = 2 };

// ProxyLogToTerm.
enum { LOGTOTERM_ALWAYS = 0, LOGTOTERM_NEVER = 1, LOGTOTERM_UNTIL_STARTED = 2 };

extern const char *const local_commands_refused;

// The SSH jump host lives above this layer (it runs a whole SSH backend);
// the program installs it here. Without it those methods fail.
using ssh_proxy_connector_fn = Socket *(*)(SocketAddress *addr, const char *hostname, int port,
                                            bool privport, bool oobinline, bool nodelay,
                                            bool keepalive, Plug *plug, Conf *conf,
                                            Interactor *itr);
void set_ssh_proxy_connector(ssh_proxy_connector_fn fn);

// Line buffer for a proxy's error output.
struct ProxyStderrBuf {
    char buf[8192];
    size_t size;
    const char *prefix;
};
void psb_init(ProxyStderrBuf *psb);
void psb_set_prefix(ProxyStderrBuf *psb, const char *prefix);
void log_proxy_stderr(Plug *plug, Socket *sock, ProxyStderrBuf *psb, const void *data,
                      size_t len);

struct ProxySocket;
struct ProxyNegotiatorVT;

// One proxy protocol's handshake: a resumable routine that reads `input`,
// writes `output`, and ends with exactly one of done, error, aborted.
struct ProxyNegotiator {
    const ProxyNegotiatorVT *vt;
    ProxySocket *ps = nullptr;
    bufchain *input = nullptr;
    BinarySink *output = nullptr;
    bool done = false;
    sfree_ptr<char> error;
    bool aborted = false;
    bool reconnect = false;
    Interactor *itr = nullptr;

    explicit ProxyNegotiator(const ProxyNegotiatorVT *v) : vt(v) {}
    virtual ~ProxyNegotiator();
    virtual void process_queue() = 0;
    ProxyNegotiator(const ProxyNegotiator &) = delete;
    ProxyNegotiator &operator=(const ProxyNegotiator &) = delete;
};

struct ProxyNegotiatorVT {
    ProxyNegotiator *(*new_)(const ProxyNegotiatorVT *vt);
    const char *type;
};
extern const ProxyNegotiatorVT telnet_proxy_negotiator_vt;
extern const ProxyNegotiatorVT http_proxy_negotiator_vt;
extern const ProxyNegotiatorVT socks4_proxy_negotiator_vt;
extern const ProxyNegotiatorVT socks5_proxy_negotiator_vt;

// A proxy socket with no connection under it, for running a negotiator
// over memory (tests drive the proxy protocols so): it owns a copy of conf
// and remote_addr, and goes with sk_close(proxy_socket_as_socket(ps)).
ProxySocket *proxy_socket_new_detached(Plug *plug, Conf *conf, SocketAddress *remote_addr,
                                       int remote_port);

// What a negotiator may read of the socket it runs in.
Conf *proxy_socket_conf(ProxySocket *ps);
SocketAddress *proxy_socket_remote_addr(ProxySocket *ps);
int proxy_socket_remote_port(ProxySocket *ps);
Plug *proxy_socket_client_plug(ProxySocket *ps);
Socket *proxy_socket_as_socket(ProxySocket *ps);

// A prompt set whose answer resumes the negotiation of ps.
prompts_t *proxy_new_prompts(ProxySocket *ps);
void proxy_spr_abort(ProxyNegotiator *pn, SeatPromptReply spr);

bool proxy_for_destination(SocketAddress *addr, const char *hostname, Conf *conf);
SocketAddress *name_lookup(const char *host, int port, sfree_ptr<char> *canonicalname,
                           Conf *conf, int addressfamily, LogState *logctx,
                           const char *reason);
Socket *new_connection(SocketAddress *addr, const char *hostname, int port, bool privport,
                       bool oobinline, bool nodelay, bool keepalive, Plug *plug, Conf *conf,
                       Interactor *itr);
Socket *new_listener(const char *srcaddr, int port, Plug *plug, bool local_host_only,
                     Conf *conf, int addressfamily);

// Every backend's log plug operation ends here.
void backend_socket_log(Seat *seat, LogState *logctx, Socket *sock, PlugLogType type,
                        SocketAddress *addr, int port, const char *error_msg, int error_code,
                        Conf *conf, bool session_started);

// True when text holds CR, LF or NUL: such names never go into a request.
bool proxy_name_has_line_break(const char *text, size_t len);

// Connection setup commands. flags gets bit 0 when "%user" expanded to
// nothing, bit 1 when "%pass" did.
enum { TELNET_CMD_MISSING_USERNAME = 1, TELNET_CMD_MISSING_PASSWORD = 2 };
// The command may hold the proxy password, so it is wiped when it goes.
secret_str format_connection_setup_command(const char *fmt, SocketAddress *addr, int port,
                                           Conf *conf, unsigned *flags_out);
secret_str format_telnet_command(SocketAddress *addr, int port, Conf *conf,
                                 unsigned *flags_out);
// The command as the event log shows it: the password replaced.
sfree_ptr<char> format_connection_setup_command_for_log(const char *fmt, SocketAddress *addr,
                                                        int port, Conf *conf);

// Local commands: every path refuses.
Socket *platform_start_subprocess(const char *cmd, Plug *plug, const char *prefix,
                                  subproc_waiter **waiter);
sfree_ptr<char> platform_setup_local_proxy(Socket *socket, const char *cmd);
Socket *platform_new_connection(SocketAddress *addr, const char *hostname, int port,
                                bool privport, bool oobinline, bool nodelay, bool keepalive,
                                Plug *plug, Conf *conf, Interactor *itr);
Socket *new_main_connection(SocketAddress *addr, const char *hostname, int port, bool privport,
                            bool oobinline, bool nodelay, bool keepalive, Plug *plug,
                            Conf *conf, Interactor *itr, LogState *logctx);
