// The proxy framework: whether a destination goes through the proxy, the
// lookup that may be left to it, and the proxy socket, which looks to its
// plug like a direct connection while a negotiator talks to the proxy
// server underneath.
#include "network/proxy.h"

#include <cctype>
#include <cstring>
#include <string>

#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"

// Decides for a destination whether to connect directly or through the configured proxy, and
// builds the socket that hides the difference. new_connection either hands over to a direct, SSH
// or command connection, or creates a ProxySocket that is at once the client's Socket and the Plug
// of a sub-socket to the proxy server. While its negotiator pointer pn is set, incoming bytes go
// to proxy_negotiate and client output is queued; clearing pn turns the object into a plain relay.
// proxy_negotiate runs again on each arrival of data and from the prompts callback, so it must
// cope with partial progress. The client's seat is borrowed for the negotiation and returned
// before the client hears how it ended.
ProxyNegotiator::~ProxyNegotiator() = default;

// ---------------------------------------------------------------------------
// Whether to proxy

bool proxy_name_has_line_break(const char *text, size_t len) {
    // The search covers exactly len bytes, so an embedded NUL is found only when the caller knows
    // the length from elsewhere; with strlen the terminator lies outside the range.
    return memchr(text, '\r', len) || memchr(text, '\n', len) || memchr(text, '\0', len);
}

static bool token_char(char c) {
    // The cast matters where char is signed: a byte above 127 would reach isalnum as a negative
    // value, which is undefined.
    return isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '*';
}

static bool ieq(const char *a, const char *b, size_t n) { return strncasecmp(a, b, n) == 0; }

// One exclusion-list token against a name (and its numeric address).
static bool exclude_token_matches(const char *tok, size_t toklen, const char *name,
                                  const char *addrtext) {
    // The address text may be null, when the destination is not resolved or is not an IP address,
    // so both loops test each candidate before using it.
    const char *candidates[2] = {name, addrtext};
    if (toklen && tok[0] == '*') {
        const char *rest = tok + 1;
        size_t restlen = toklen - 1;
        for (const char *c : candidates) {
            if (!c)
                continue;
            size_t clen = strlen(c);
            // The length test must come first, or the start of the comparison would lie before the
            // beginning of a candidate shorter than the rest.
            if (restlen <= clen && ieq(c + clen - restlen, rest, restlen))
                return true;
        }
        return false;
    }
    if (toklen && tok[toklen - 1] == '*')
        toklen--;
    for (const char *c : candidates) {
        if (c && strlen(c) >= toklen && ieq(c, tok, toklen))
            return true;
    }
    return false;
}

// Returns true when the proxy should be used. addr may be null, as when name_lookup asks before
// anything is resolved; then only the name can exclude the destination.
bool proxy_for_destination(SocketAddress *addr, const char *hostname, Conf *conf) {
    // Tested ahead of the configuration, so no setting can send a special local address to the
    // proxy.
    if (addr && sk_address_is_special_local(addr))
        return false;

    if (!conf_get_bool(conf, CONF_ProxyLocalhost)) {
        if (sk_hostname_is_local(hostname) || (addr && sk_address_is_local(addr)))
            return false;
    }

    const char *list = conf_get_str(conf, CONF_ProxyExcludeList);
    if (!*list)
        return true;

    char addrtext[SOCKADDR_HOSTNAME_MAX];
    const char *addrp = nullptr;
    // Only an IP address has a numeric text to compare with the list; for other kinds addrp stays
    // null and is skipped.
    if (addr && addr->superfamily == IP) {
        sk_getaddr(addr, addrtext, sizeof(addrtext));
        addrp = addrtext;
    }

    const char *p = list;
    while (*p) {
        while (*p == ',' || isspace(static_cast<unsigned char>(*p)))
            p++;
        const char *tok = p;
        while (token_char(*p))
            p++;
        size_t toklen = size_t(p - tok);
        // Anything else ends the token and is skipped up to the separator.
        while (*p && *p != ',' && !isspace(static_cast<unsigned char>(*p)))
            p++;
        // The length is 0 after trailing separators or when an entry starts with a character
        // outside the token set. Such a token must not be passed on: comparing zero characters
        // succeeds for every name and would exclude every destination.
        if (toklen && exclude_token_matches(tok, toklen, hostname, addrp))
            return false;
    }
    return true;
}

static bool proxy_does_dns(Conf *conf) {
    int dns = conf_get_int(conf, CONF_ProxyDNS);
    // AUTO leaves name lookup to the proxy for every method but SOCKS4, whose basic request
    // carries a numeric IPv4 address; FORCE_ON leaves it to the proxy even there.
    return dns == FORCE_ON ||
           (dns == AUTO && conf_get_int(conf, CONF_ProxyMethod) != PROXY_SOCKS4);
}

static const char *family_text(int addressfamily) {
    return addressfamily == ADDRFAMILY_IPV4   ? " (IPv4)"
           : addressfamily == ADDRFAMILY_IPV6 ? " (IPv6)"
                                              : "";
}

SocketAddress *name_lookup(const char *host, int port, sfree_ptr<char> *canonicalname,
                           Conf *conf, int addressfamily, LogState *logctx,
                           const char *reason) {
    (void)port;
    // The decision is made with a null address because looking the name up first would defeat the
    // purpose. The result is then an unresolved address that only carries the name, and the
    // canonical name is the host as given.
    if (conf_get_int(conf, CONF_ProxyMethod) != PROXY_NONE && proxy_does_dns(conf) &&
        proxy_for_destination(nullptr, host, conf)) {
        if (logctx)
            logeventf(logctx, "Leaving host lookup to proxy of \"%s\" (for %s)", host, reason);
        canonicalname->reset(dupstr(host));
        return sk_nonamelookup(host);
    }
    if (logctx)
        logeventf(logctx, "Looking up host \"%s\"%s for %s", host, family_text(addressfamily),
                  reason);
    return sk_namelookup(host, canonicalname, addressfamily);
}

// ---------------------------------------------------------------------------
// Event-log lines

void backend_socket_log(Seat *seat, LogState *logctx, Socket *sock, PlugLogType type,
                        SocketAddress *addr, int port, const char *error_msg, int,
                        Conf *conf, bool session_started) {
    // Filled only by the cases that have an address to show; the proxy message case works from
    // error_msg alone.
    char addrbuf[SOCKADDR_HOSTNAME_MAX];
    std::string msg;
    bool have_msg = true;

    switch (type) {
    case PLUGLOG_CONNECT_TRYING:
        sk_getaddr(addr, addrbuf, sizeof(addrbuf));
        if (sk_addr_needs_port(addr))
            msg = str_printf("Connecting to %s port %d", addrbuf, port);
        else
            msg = str_printf("Connecting to %s", addrbuf);
        break;
    case PLUGLOG_CONNECT_FAILED:
        sk_getaddr(addr, addrbuf, sizeof(addrbuf));
        msg = str_printf("Failed to connect to %s: %s", addrbuf, error_msg);
        break;
    case PLUGLOG_CONNECT_SUCCESS: {
        // A ProxySocket reports success with a null address, since it is the proxy that made the
        // final connection; the line then reads "Connected to remote host".
        if (addr)
            sk_getaddr(addr, addrbuf, sizeof(addrbuf));
        else
            snprintf(addrbuf, sizeof(addrbuf), "remote host");
        msg = str_printf("Connected to %s", addrbuf);
        // The caller owns the returned endpoint description, so it goes into an owning pointer. It
        // may be null, and the "(from ...)" part is then left out.
        endpoint_info_ptr local(sock ? sk_endpoint_info(sock, false) : nullptr);
        if (local && !local->log_text.empty())
            msg = str_printf("%s (from %s)", msg.c_str(), local->log_text.c_str());
        break;
    }
    case PLUGLOG_PROXY_MSG: {
        if (!error_msg) {
            have_msg = false;
            break;
        }
        msg = error_msg;
        int to_term = conf_get_int(conf, CONF_ProxyLogToTerm);
        // The terminal copy is extra: the message goes to the event log below whatever this
        // setting says. UNTIL_STARTED stops the copies once the session runs, so that they don't
        // mix with its output.
        if (seat && (to_term == LOGTOTERM_ALWAYS ||
                     (to_term == LOGTOTERM_UNTIL_STARTED && !session_started))) {
            seat_stderr(seat, msg.data(), msg.size());
            seat_stderr(seat, "\r\n", 2);
        }
        break;
    }
    default:
        have_msg = false;
    }

    if (have_msg)
        logevent(logctx, msg.c_str());
}

// ---------------------------------------------------------------------------
// Proxy error output

void psb_init(ProxyStderrBuf *psb) {
    // Must run before the first log_proxy_stderr call, which appends at size and relies on it
    // being below the buffer's capacity.
    psb->size = 0;
    psb->prefix = "proxy";
}

void psb_set_prefix(ProxyStderrBuf *psb, const char *prefix) { psb->prefix = prefix; }

// Splits a byte stream into log lines. Text without a newline stays in psb, so a line that arrives
// in several pieces is logged once, when its end comes.
void log_proxy_stderr(Plug *plug, Socket *sock, ProxyStderrBuf *psb, const void *vdata,
                      size_t len) {
    const char *data = static_cast<const char *>(vdata);
    while (len > 0) {
        // The room is at least one byte on every pass, because a buffer that fills up is emptied
        // before the loop repeats; that is what guarantees progress.
        size_t room = sizeof(psb->buf) - psb->size;
        size_t n = len < room ? len : room;
        memcpy(psb->buf + psb->size, data, n);
        data += n;
        len -= n;
        psb->size += n;

        size_t pos = 0;
        for (;;) {
            char *nl = static_cast<char *>(memchr(psb->buf + pos, '\n', psb->size - pos));
            if (!nl)
                break;
            size_t end = size_t(nl - psb->buf);
            size_t linelen = end - pos;
            // The newline itself is already outside the range; this drops the carriage returns
            // before it, so "denied\r\n" is logged as "denied". An empty line still produces a
            // message with just the prefix.
            while (linelen && (psb->buf[pos + linelen - 1] == '\r' ||
                               psb->buf[pos + linelen - 1] == '\n'))
                linelen--;
            std::string msg = str_printf("%s: %.*s", psb->prefix,
                                         string_length_for_printf(linelen), psb->buf + pos);
            plug_log(plug, sock, PLUGLOG_PROXY_MSG, nullptr, 0, msg.c_str(), 0);
            pos = end + 1;
        }
        // Moves the unfinished tail to the front. Source and destination can overlap, hence
        // memmove.
        if (pos) {
            memmove(psb->buf, psb->buf + pos, psb->size - pos);
            psb->size -= pos;
        }
        // A full buffer without a newline could take no more input, so its contents are logged as
        // a partial line and dropped. The rest of that line starts afresh in the buffer.
        if (psb->size == sizeof(psb->buf)) {
            std::string msg = str_printf("%s (partial line): %.*s", psb->prefix,
                                         string_length_for_printf(psb->size), psb->buf);
            plug_log(plug, sock, PLUGLOG_PROXY_MSG, nullptr, 0, msg.c_str(), 0);
            psb->size = 0;
        }
    }
}

// ---------------------------------------------------------------------------
// The proxy socket

constexpr size_t PROXY_DELIVERY_CHUNK = 512;

// The object has three faces: Socket for the client, Plug for the sub-socket and Interactor for
// prompts. pn is the state switch between negotiating and relaying, and sub_socket can be null
// when setup failed early.
struct ProxySocket final : Socket, Plug, Interactor {
    sfree_ptr<char> error;
    Socket *sub_socket = nullptr;
    Plug *plg;
    sk_addr_ptr remote_addr;
    int remote_port = 0;
    // A reference kept for the object's lifetime, with the port and options below, so that a
    // negotiator asking for a reconnect gets the same connection again.
    sk_addr_ptr proxy_addr;
    int proxy_port = 0;
    bool proxy_privport = false, proxy_oobinline = false, proxy_nodelay = false,
         proxy_keepalive = false;
    // The output queues hold what the client writes during negotiation. The input queue is the
    // negotiator's source, and whatever it leaves unread there belongs to the client.
    bufchain pending_output_data, pending_oob_output_data, pending_input_data;
    bool pending_eof = false;
    // What the client last asked for. During negotiation it is only recorded, since the proxy's
    // replies must still be read.
    bool freeze = false;
    // Cleared by close(): the plug may close this socket from inside
    // plug_receive, and the delivery loop must not look at it again then.
    bool *alive = nullptr;
    std::unique_ptr<ProxyNegotiator> pn;
    // Outlives pn, because messages still name the proxy type after the negotiator is freed.
    const ProxyNegotiatorVT *pnvt = nullptr;
    bufchain output_from_negotiator;
    bufchain_sink output_sink;
    conf_ptr conf;
    // The three client fields stay null when new_connection gets no Interactor; the negotiator
    // then gets no Interactor either and cannot prompt.
    Interactor *clientitr = nullptr;
    LogPolicy *clientlp = nullptr;
    Seat *clientseat = nullptr;

    explicit ProxySocket(Plug *p) : plg(p) {
        bufchain_init(&pending_output_data);
        bufchain_init(&pending_oob_output_data);
        bufchain_init(&pending_input_data);
        bufchain_init(&output_from_negotiator);
        bufchain_sink_init(&output_sink, &output_from_negotiator);
    }

    // Socket, towards the client.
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
    const char *socket_error() override {
        if (error)
            return error.get();
        // An error found here takes precedence; otherwise a failure of the connection to the proxy
        // shows through from the sub-socket.
        return sub_socket ? sk_socket_error(sub_socket) : nullptr;
    }
    EndpointInfo *endpoint_info(bool peer) override {
        // The sub-socket's peer is the proxy server, not the destination the client asked for, so
        // no peer is reported. The local end is the real one.
        if (peer || !sub_socket)
            return nullptr;
        return sk_endpoint_info(sub_socket, false);
    }

    // Plug, on the sub-socket.
    void log(Socket *, PlugLogType type, SocketAddress *addr, int port, const char *msg,
             int code) override {
        // Passes this object in place of the sub-socket, so the client sees only the socket it was
        // given.
        plug_log(plg, this, type, addr, port, msg, code);
    }
    void closing(PlugCloseType type, const char *msg) override;
    void receive(int urgent, const char *data, size_t len) override;
    void sent(size_t bufsize) override {
        // During negotiation the sub-socket's backlog is the negotiator's traffic, which says
        // nothing about the client's queued data.
        if (!pn)
            plug_sent(plg, bufsize);
    }
    int accepting(accept_fn_t, accept_ctx_t) override {
        vn_unreachable("ProxySockets never create listening Sockets");
    }

    // Interactor, for the proxy's own prompts.
    sfree_ptr<char> description() override {
        return sfree_ptr<char>(dupprintf("%s connection to %s port %d", pnvt->type,
                                         conf_get_str(conf.get(), CONF_ProxyHost),
                                         conf_get_int(conf.get(), CONF_ProxyPort)));
    }
    LogPolicy *logpolicy() override { return clientlp; }
    Seat *get_seat() override { return clientseat; }
    void set_seat(Seat *seat) override { clientseat = seat; }

    void free_negotiator() { pn.reset(); }
    void return_seat() {
        // Clearing clientseat makes a second call harmless, which close() depends on, as the seat
        // is often back before then.
        if (clientitr && clientseat) {
            interactor_return_seat(clientitr);
            clientseat = nullptr;
        }
    }
    void deliver_pending_input();
};

// Makes a socket with no negotiator and no sub-socket for other code to complete. It takes over
// the caller's reference to remote_addr and keeps its own copy of conf.
ProxySocket *proxy_socket_new_detached(Plug *plug, Conf *conf, SocketAddress *remote_addr,
                                       int remote_port) {
    ProxySocket *ps = new ProxySocket(plug);
    ps->conf.reset(conf_copy(conf));
    ps->remote_addr.reset(remote_addr);
    ps->remote_port = remote_port;
    return ps;
}

Conf *proxy_socket_conf(ProxySocket *ps) { return ps->conf.get(); }
SocketAddress *proxy_socket_remote_addr(ProxySocket *ps) { return ps->remote_addr.get(); }
int proxy_socket_remote_port(ProxySocket *ps) { return ps->remote_port; }
Plug *proxy_socket_client_plug(ProxySocket *ps) { return ps->plg; }
Socket *proxy_socket_as_socket(ProxySocket *ps) { return ps; }

static void proxy_negotiate(ProxySocket *ps);

static void proxy_prompts_callback(void *ctx) { proxy_negotiate(static_cast<ProxySocket *>(ctx)); }

prompts_t *proxy_new_prompts(ProxySocket *ps) {
    prompts_t *p = new_prompts();
    // When the user's answers arrive, this callback runs the negotiation again, so a negotiator
    // can leave process_queue while it waits.
    p->callback = proxy_prompts_callback;
    p->callback_ctx = ps;
    return p;
}

// A software abort has a message worth reporting and becomes an error; any other reply counts as
// the user's own choice. proxy_negotiate turns the two into different close types.
void proxy_spr_abort(ProxyNegotiator *pn, SeatPromptReply spr) {
    if (spr.kind == SPRK_SW_ABORT)
        pn->error = spr_get_error_message(spr);
    else
        pn->aborted = true;
}

void ProxySocket::deliver_pending_input() {
    bool still_here = true;
    // Delivery can nest: the plug may call set_frozen(false) from inside plug_receive. Each level
    // keeps the outer flag and passes a closure on to it, so every loop on the stack learns that
    // the object is gone.
    bool *outer = alive;
    alive = &still_here;
    // The freeze flag is read again for each chunk because the plug may freeze the socket while
    // receiving; the remainder then stays queued for the next unfreeze.
    while (!freeze && bufchain_size(&pending_input_data) > 0) {
        char data[PROXY_DELIVERY_CHUNK];
        size_t n = bufchain_fetch_consume_up_to(&pending_input_data, data, sizeof(data));
        plug_receive(plg, 0, data, n);
        // The chunk may hold session data, so the stack copy is wiped. This touches only the local
        // array and is valid even if the object has just been closed.
        smemclr(data, n);
        if (!still_here) {
            if (outer)
                *outer = false;
            return;
        }
    }
    alive = outer;
    // The sub-socket is released only once the queue is empty, or newer bytes would overtake the
    // queued ones.
    if (!freeze && sub_socket)
        sk_set_frozen(sub_socket, false);
}

// Runs the negotiator once and acts on the flags it leaves. The plug may close the socket from
// plug_closing, so the failure branches return right after it.
static void proxy_negotiate(ProxySocket *ps) {
    ProxyNegotiator *pn = ps->pn.get();
    vn_assert(pn);
    pn->process_queue();

    if (pn->error) {
        // The text is copied into msg first, because freeing the negotiator also frees its error
        // string.
        std::string msg = str_printf("Proxy error: %s", pn->error.get());
        ps->free_negotiator();
        ps->return_seat();
        plug_closing(ps->plg, PLUGCLOSE_ERROR, msg.c_str());
        return;
    }
    if (pn->aborted) {
        ps->free_negotiator();
        ps->return_seat();
        plug_closing(ps->plg, PLUGCLOSE_USER_ABORT, "User aborted connection setup");
        return;
    }
    // Comes before the output is flushed, so that what the negotiator has just produced goes to
    // the new connection. Unread input from the old connection is discarded, or it would be taken
    // for the new one's reply.
    if (pn->reconnect) {
        sk_close(ps->sub_socket);
        ps->sub_socket = sk_new(sk_addr_dup(ps->proxy_addr.get()), ps->proxy_port,
                                ps->proxy_privport, ps->proxy_oobinline, ps->proxy_nodelay,
                                ps->proxy_keepalive, ps);
        pn->reconnect = false;
        bufchain_clear(&ps->pending_input_data);
    }

    while (bufchain_size(&ps->output_from_negotiator)) {
        ptrlen data = bufchain_prefix(&ps->output_from_negotiator);
        sk_write(ps->sub_socket, data.ptr, data.len);
        bufchain_consume(&ps->output_from_negotiator, data.len);
    }

    // Not finished and not failed: the next call comes from receive() or from the prompts
    // callback.
    if (!pn->done)
        return;

    // From here on pn is null, so the socket's methods act on the sub-socket directly.
    ps->free_negotiator();
    ps->return_seat();
    plug_log(ps->plg, ps, PLUGLOG_CONNECT_SUCCESS, nullptr, 0, nullptr, 0);

    // Hold incoming data while the queued client output goes out.
    sk_set_frozen(ps->sub_socket, true);
    size_t pending = bufchain_size(&ps->pending_oob_output_data) +
                     bufchain_size(&ps->pending_output_data);
    size_t buffered = 0;
    // Urgent data goes first and this keeps the client's order: write_oob empties the ordinary
    // queue, so whatever is in it now was written afterwards.
    while (bufchain_size(&ps->pending_oob_output_data)) {
        ptrlen data = bufchain_prefix(&ps->pending_oob_output_data);
        buffered = sk_write_oob(ps->sub_socket, data.ptr, data.len);
        bufchain_consume(&ps->pending_oob_output_data, data.len);
    }
    while (bufchain_size(&ps->pending_output_data)) {
        ptrlen data = bufchain_prefix(&ps->pending_output_data);
        buffered = sk_write(ps->sub_socket, data.ptr, data.len);
        bufchain_consume(&ps->pending_output_data, data.len);
    }
    // Tells the client that its backlog shrank. With 300 bytes queued and 100 still held by the
    // sub-socket, the plug hears 100; with nothing queued, 0 < 0 fails and no call is made.
    if (buffered < pending)
        plug_sent(ps->plg, buffered);
    // The end of file must follow all queued output, so it waits until both queues are drained.
    if (ps->pending_eof)
        sk_write_eof(ps->sub_socket);
    // Goes through set_frozen so that input left over from the negotiation is delivered before the
    // sub-socket is read again. If the client asked for a freeze, the sub-socket stays frozen.
    if (!ps->freeze)
        ps->set_frozen(false);
}

size_t ProxySocket::write(const void *data, size_t len) {
    if (pn) {
        bufchain_add(&pending_output_data, data, len);
        // Returns the queued total, so the client can throttle itself during negotiation just as
        // on a direct connection.
        return bufchain_size(&pending_output_data);
    }
    return sk_write(sub_socket, data, len);
}

size_t ProxySocket::write_oob(const void *data, size_t len) {
    if (pn) {
        // Urgent data replaces all that is still queued. Writing "abc", then urgent "x", then
        // "def" before the proxy is ready sends "x" and "def" only.
        bufchain_clear(&pending_output_data);
        bufchain_clear(&pending_oob_output_data);
        bufchain_add(&pending_oob_output_data, data, len);
        return len;
    }
    return sk_write_oob(sub_socket, data, len);
}

void ProxySocket::write_eof() {
    if (pn) {
        pending_eof = true;
        return;
    }
    sk_write_eof(sub_socket);
}

void ProxySocket::set_frozen(bool is_frozen) {
    if (pn) {
        freeze = is_frozen;
        return;
    }
    freeze = is_frozen;
    if (!is_frozen && bufchain_size(&pending_input_data)) {
        // Input that came with the proxy's reply goes first.
        deliver_pending_input();
        return;
    }
    sk_set_frozen(sub_socket, is_frozen);
}

void ProxySocket::close() {
    // Given back by its owner; it goes when close() returns.
    std::unique_ptr<ProxySocket> self(this);
    // Reaches the local flag of a delivery loop further up the stack, which then returns without
    // touching the freed object.
    if (alive)
        *alive = false;
    if (sub_socket)
        sk_close(sub_socket);
    remote_addr.reset();
    proxy_addr.reset();
    free_negotiator();
    return_seat();
    bufchain_clear(&output_from_negotiator);
    bufchain_clear(&pending_output_data);
    bufchain_clear(&pending_oob_output_data);
    bufchain_clear(&pending_input_data);
    conf.reset();
    error.reset();
    // Queued callbacks that carry this pointer must go before the object does, or they would run
    // on freed memory.
    delete_callbacks_for_context(this);
}

void ProxySocket::closing(PlugCloseType type, const char *msg) {
    if (pn) {
        free_negotiator();
        return_seat();
        // The tunnel never came up: an orderly close here is a failure of
        // the connection, not the end of a session that never began.
        if (type == PLUGCLOSE_NORMAL) {
            // The message can still name the proxy type because pnvt does not depend on the freed
            // negotiator. Other close types keep their own type and text below.
            std::string err = str_printf("Proxy error: %s proxy closed the connection during "
                                         "negotiation",
                                         pnvt->type);
            plug_closing(plg, PLUGCLOSE_ERROR, err.c_str());
            return;
        }
    }
    plug_closing(plg, type, msg);
}

void ProxySocket::receive(int urgent, const char *data, size_t len) {
    if (pn) {
        // The bytes are appended before the negotiator runs, so a reply split over several reads
        // builds up in the queue. Nothing may touch the object after proxy_negotiate, which can
        // lead to its closing.
        bufchain_add(&pending_input_data, data, len);
        proxy_negotiate(this);
        return;
    }
    plug_receive(plg, urgent, data, len);
}

// The negotiators this build has, by ProxyMethod.
static const ProxyNegotiatorVT *negotiator_for_method(int method) {
    switch (method) {
    case PROXY_SOCKS4:
        return &socks4_proxy_negotiator_vt;
    case PROXY_SOCKS5:
        return &socks5_proxy_negotiator_vt;
    case PROXY_HTTP:
        return &http_proxy_negotiator_vt;
    case PROXY_TELNET:
        return &telnet_proxy_negotiator_vt;
    default:
        // Methods handled elsewhere, or unknown ones, have no negotiator; new_connection turns
        // null into an error on the socket.
        return nullptr;
    }
}

static bool conf_name_has_line_break(Conf *conf, int key) {
    const char *s = conf_get_str(conf, key);
    return proxy_name_has_line_break(s, strlen(s));
}

// Stays null until set_ssh_proxy_connector is called; new_connection then answers the SSH methods
// with an error socket.
static ssh_proxy_connector_fn ssh_proxy_connector = nullptr;

void set_ssh_proxy_connector(ssh_proxy_connector_fn fn) { ssh_proxy_connector = fn; }

// Takes over the caller's reference to addr on every path: it is passed on, stored in the
// ProxySocket or freed before an error socket is returned. Failures come back as a socket whose
// socket_error() is set, not as null.
Socket *new_connection(SocketAddress *addr, const char *hostname, int port, bool privport,
                       bool oobinline, bool nodelay, bool keepalive, Plug *plug, Conf *conf,
                       Interactor *itr) {
    int method = conf_get_int(conf, CONF_ProxyMethod);
    if (method == PROXY_NONE || !proxy_for_destination(addr, hostname, conf))
        return sk_new(addr, port, privport, oobinline, nodelay, keepalive, plug);

    // Every proxy request is built from these names; a line break in one
    // would let it smuggle a request of its own to the proxy server.
    if (proxy_name_has_line_break(hostname, strlen(hostname)) ||
        proxy_name_has_line_break(addr->hostname, strlen(addr->hostname)) ||
        conf_name_has_line_break(conf, CONF_ProxyHost)) {
        sk_addr_free(addr);
        return new_error_socket_fmt(plug, "Proxy error: Host name contains CR, LF or NUL");
    }
    if (conf_name_has_line_break(conf, CONF_ProxyUsername)) {
        sk_addr_free(addr);
        return new_error_socket_fmt(plug, "Proxy error: User name contains CR, LF or NUL");
    }
    if (!sk_port_valid(port) || !sk_port_valid(conf_get_int(conf, CONF_ProxyPort))) {
        // Names the destination port if that one is bad, otherwise the proxy's. Port 70000 through
        // a proxy on 1080 reports 70000.
        int bad = sk_port_valid(port) ? conf_get_int(conf, CONF_ProxyPort) : port;
        sk_addr_free(addr);
        return new_error_socket_fmt(plug, "Port number %d is out of range", bad);
    }

    if (method == PROXY_SSH_TCPIP || method == PROXY_SSH_EXEC || method == PROXY_SSH_SUBSYSTEM) {
        if (ssh_proxy_connector)
            return ssh_proxy_connector(addr, hostname, port, privport, oobinline, nodelay,
                                       keepalive, plug, conf, itr);
        sk_addr_free(addr);
        return new_error_socket_fmt(plug, "Proxy error: SSH jump hosts are not available");
    }

    if (method == PROXY_CMD)
        return platform_new_connection(addr, hostname, port, privport, oobinline, nodelay,
                                       keepalive, plug, conf, itr);

    ProxySocket *ps = new ProxySocket(plug);
    ps->remote_addr.reset(addr);
    ps->remote_port = port;
    ps->conf.reset(conf_copy(conf));
    if (itr) {
        ps->clientitr = itr;
        ps->clientlp = itr->logpolicy();
        // The seat stays borrowed until negotiation ends or the socket is closed, including when
        // setup fails below and the socket is returned with an error.
        ps->clientseat = interactor_borrow_seat(itr);
        ps->parent = itr;
    }

    ps->pnvt = negotiator_for_method(method);
    if (!ps->pnvt) {
        ps->error.reset(dupstr("Proxy error: Unknown proxy method"));
        return ps;
    }
    ps->pn.reset(ps->pnvt->new_(ps->pnvt));
    ps->pn->ps = ps;
    // The negotiator reads and writes queues inside the ProxySocket, so it must not outlive it;
    // close() frees it before the object goes.
    ps->pn->input = &ps->pending_input_data;
    ps->pn->output = &ps->output_sink;
    ps->pn->itr = ps->clientseat ? static_cast<Interactor *>(ps) : nullptr;

    const char *proxyhost = conf_get_str(conf, CONF_ProxyHost);
    int proxyport = conf_get_int(conf, CONF_ProxyPort);
    int family = conf_get_int(conf, CONF_AddressFamily);
    {
        std::string msg = str_printf("Will use %s proxy at %s:%d to connect to %s:%d",
                                     ps->pnvt->type, proxyhost, proxyport, hostname, port);
        plug_log(plug, ps, PLUGLOG_PROXY_MSG, nullptr, 0, msg.c_str(), 0);
        msg = str_printf("Looking up host \"%s\"%s for %s", proxyhost, family_text(family),
                         "proxy");
        plug_log(plug, ps, PLUGLOG_PROXY_MSG, nullptr, 0, msg.c_str(), 0);
    }

    sfree_ptr<char> unused_canonical;
    SocketAddress *proxy_addr = sk_namelookup(proxyhost, &unused_canonical, family);
    if (sk_addr_error(proxy_addr)) {
        ps->error.reset(dupstr("Proxy error: Unable to resolve proxy host name"));
        sk_addr_free(proxy_addr);
        return ps;
    }

    {
        char addrbuf[SOCKADDR_HOSTNAME_MAX];
        sk_getaddr(proxy_addr, addrbuf, sizeof(addrbuf));
        std::string msg = str_printf("Connecting to %s proxy at %s port %d", ps->pnvt->type,
                                     addrbuf, proxyport);
        plug_log(plug, ps, PLUGLOG_PROXY_MSG, nullptr, 0, msg.c_str(), 0);
    }

    // sk_new below consumes the reference from the lookup, so a second one is taken for
    // reconnects.
    ps->proxy_addr.reset(sk_addr_dup(proxy_addr));
    ps->proxy_port = proxyport;
    ps->proxy_privport = privport;
    ps->proxy_oobinline = oobinline;
    ps->proxy_nodelay = nodelay;
    ps->proxy_keepalive = keepalive;

    ps->sub_socket = sk_new(proxy_addr, proxyport, privport, oobinline, nodelay, keepalive, ps);
    // The failed sub-socket is kept, because socket_error() takes its text from it.
    if (sk_socket_error(ps->sub_socket))
        return ps;

    sk_set_frozen(ps->sub_socket, false);
    // The first run has no input yet and lets a negotiator that speaks first queue its opening
    // request. It can also fail at once, so the plug may be told of the closing before the caller
    // has the returned socket.
    proxy_negotiate(ps);
    return ps;
}

Socket *new_listener(const char *srcaddr, int port, Plug *plug, bool local_host_only,
                     Conf *, int addressfamily) {
    // Listeners are never proxied.
    return sk_newlistener(srcaddr, port, plug, local_host_only, addressfamily);
}
