// The port-forwarding manager, its listeners, and the forwarded connection
// with the server side of SOCKS 4, 4A and 5.
#include "ssh/portfwd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "network/network.h"
#include "network/proxy.h"
#include "runtime/conf.h"
#include "runtime/defs.h"
#include "runtime/host_ca.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "ssh/channel.h"
#include "ssh/layer.h"

// Turns configured port forwardings into listeners and remote requests, and carries each forwarded
// connection between a local socket and a channel. config() parses the settings into records,
// compares them with those already held, cancels the ones gone and starts the new ones. A listener
// wraps an accepted socket in a connection object, which either opens its channel at once or first
// works through a SOCKS exchange. During that exchange the manager owns the connection; afterwards
// the connection layer does. Once the request is read, the socket is frozen until the channel is
// confirmed.
struct ssh_rportfwd;

// A local or dynamic forwarding's listening socket.
struct PortListener final : Plug {
    ConnLayer *cl;
    PortFwdManager *mgr;
    Socket *s = nullptr;
    bool is_dynamic;
    // The fixed destination; for a dynamic record listen() passes a null host and port -1, so this
    // is empty and neither is used.
    std::string hostname;
    int port;

    PortListener(ConnLayer *l, PortFwdManager *m, bool dyn, const char *host, int p)
        : cl(l), mgr(m), is_dynamic(dyn), hostname(host ? host : ""), port(p) {}
    ~PortListener() {
        // The socket is null when a listener exists just to run accepting(), as in
        // portfwd_accept_dynamic().
        if (s)
            sk_close(s);
    }
    // The destructor closes the socket, so a copy would close it a second time.
    PortListener(const PortListener &) = delete;
    PortListener &operator=(const PortListener &) = delete;

    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    void closing(PlugCloseType, const char *) override {}
    void receive(int, const char *, size_t) override {}
    void sent(size_t) override {}
    int accepting(accept_fn_t constructor, accept_ctx_t ctx) override;
};


// One configured forwarding. The manager's set owns it; the connection
// layer's remote forwarding only points at it.
struct PortFwdRecord {
    // config() first marks the held records DESTROY; entries it then reads turn them to KEEP or
    // add new ones as CREATE. After the pass the records left are KEEP.
    enum Status { DESTROY, KEEP, CREATE } status = CREATE;
    char type = 'L'; // 'L', 'R' or 'D'
    // saddr is null when the entry names no source address; sserv is set when the port was written
    // as a service name.
    sfree_ptr<char> saddr, sserv;
    int sport = 0;
    // Null for 'D', whose destination comes from each SOCKS request.
    sfree_ptr<char> daddr, dserv;
    int dport = -1;
    // A borrowed handle, null for local and dynamic records. close() clears it once the connection
    // layer has freed it.
    ssh_rportfwd *remote = nullptr;
    std::unique_ptr<PortListener> local;
    int addressfamily = ADDRFAMILY_UNSPEC;
};

namespace {

struct PortFwdMgr;

// The first byte moves INITIAL to SOCKS4 or SOCKS5_INITIAL, and an accepted greeting moves the
// latter to SOCKS5_CONNECT. In NONE received bytes are relayed, not parsed.
enum class SocksState { NONE, INITIAL, SOCKS4, SOCKS5_INITIAL, SOCKS5_CONNECT };

struct PortForwarding final : Channel, Plug {
    // Null until the channel is requested; closing() uses this to decide whether the channel or
    // the manager ends the connection.
    ConnChannel *c = nullptr;
    ConnLayer *cl;
    Socket *s = nullptr;
    // The connection layer's latest wish, remembered while the channel is unconfirmed and applied
    // by open_confirmation().
    bool input_wanted = true;
    bool ready = false;
    SocksState socks_state = SocksState::NONE;
    sfree_ptr<char> hostname;
    int port = 0;
    // Holds SOCKS bytes not yet parsed, and after the request anything the client sent early.
    std::string socksbuf;
    // Set while the SOCKS exchange runs: the connection is ours, not yet
    // the connection layer's.
    PortFwdMgr *mgr = nullptr;

    explicit PortForwarding(ConnLayer *l) : cl(l) {}
    ~PortForwarding() override;

    // Channel
    void open_confirmation() override;
    void open_failure(const char *errtext) override;
    size_t send(bool is_stderr, const void *buf, size_t len) override;
    void send_eof() override;
    void set_input_wanted(bool wanted) override;
    sfree_ptr<char> log_close_msg() override {
        return sfree_ptr<char>(dupstr("Forwarded port closed"));
    }

    // Plug
    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    void closing(PlugCloseType type, const char *error_msg) override;
    void receive(int urgent, const char *data, size_t len) override;
    void sent(size_t bufsize) override;

    void socks_receive();
    void socks_reply_and_close(const std::string &reply);
    void socks_connect(size_t consumed);
    void open_channel();
    void discard();
};

// Dynamic connections in their SOCKS exchange, owned by the manager until
// the connection layer takes them; looked up by address.
struct pf_ptr_less {
    using is_transparent = void;
    static const PortForwarding *ptr(const PortForwarding *p) { return p; }
    static const PortForwarding *ptr(const std::unique_ptr<PortForwarding> &p) { return p.get(); }
    // std::less gives a total order even for unrelated pointers, which the built-in < does not
    // promise. The raw pointer overload lets find(this) work without building a second owner.
    template <typename A, typename B> bool operator()(const A &a, const B &b) const {
        return std::less<const PortForwarding *>()(ptr(a), ptr(b));
    }
};
using pf_set = std::set<std::unique_ptr<PortForwarding>, pf_ptr_less>;


// Two records are equal when they forward the same thing. Service names and status are left out,
// so a port written as a name equals the same port written as a number if the rest matches.
int pfr_cmp(const PortFwdRecord *a, const PortFwdRecord *b) {
    if (a->type != b->type)
        return a->type < b->type ? -1 : +1;
    if (a->addressfamily != b->addressfamily)
        return a->addressfamily < b->addressfamily ? -1 : +1;
    // A record without a source address sorts before one with an address; past this test both are
    // null or both are set.
    if (!a->saddr != !b->saddr)
        return !a->saddr ? -1 : +1;
    if (a->saddr)
        if (int i = strcmp(a->saddr.get(), b->saddr.get()))
            return i < 0 ? -1 : +1;
    if (a->sport != b->sport)
        return a->sport < b->sport ? -1 : +1;
    // Dynamic records have a null daddr, which strcmp() must not be given.
    if (a->type != 'D') {
        if (int i = strcmp(a->daddr.get(), b->daddr.get()))
            return i < 0 ? -1 : +1;
        if (a->dport != b->dport)
            return a->dport < b->dport ? -1 : +1;
    }
    return 0;
}

// Orders records by what they forward; looked up by a record's address too.
struct pfr_less {
    using is_transparent = void;
    static const PortFwdRecord *ptr(const PortFwdRecord *p) { return p; }
    static const PortFwdRecord *ptr(const std::unique_ptr<PortFwdRecord> &p) { return p.get(); }
    template <typename A, typename B> bool operator()(const A &a, const B &b) const {
        return pfr_cmp(ptr(a), ptr(b)) < 0;
    }
};
using pfr_set = std::set<std::unique_ptr<PortFwdRecord>, pfr_less>;

struct PortFwdMgr final : PortFwdManager {
    ConnLayer *cl;
    // The manager's own copy, replaced on each config() call and null before the first one.
    Conf *conf = nullptr;
    pfr_set forwardings;
    // Dynamic connections still in their SOCKS exchange.
    pf_set socks_pending;

    explicit PortFwdMgr(ConnLayer *l) : cl(l) {}
    ~PortFwdMgr() override {
        // extract() unlinks the entry before the connection is deleted, so the set is already
        // consistent while the socket closes.
        while (!socks_pending.empty())
            socks_pending.extract(socks_pending.begin());
        // The connection layer frees the remote forwardings itself; the
        // listeners close in the records' order.
        while (!forwardings.empty())
            forwardings.erase(forwardings.begin());
        if (conf)
            conf_free(conf);
    }
    PortFwdMgr(const PortFwdMgr &) = delete;
    PortFwdMgr &operator=(const PortFwdMgr &) = delete;

    void config(Conf *conf) override;
    sfree_ptr<char> connect(Channel **chan_ret, const char *hostname, int port, ConnChannel *c,
                            int addressfamily) override;
    void close(PortFwdRecord *pfr) override;

    char *listen(PortFwdRecord *pfr);
};

// ---------------------------------------------------------------------------
// The forwarded connection

PortForwarding::~PortForwarding() {
    // Null if no socket was ever attached, or if portfwd_raw_free() cleared it to keep the socket
    // open.
    if (s)
        sk_close(s);
}

// Ends a connection still in its SOCKS exchange: its owner, the manager,
// lets it go (the connection layer frees the ones it owns itself).
void PortForwarding::discard() {
    // Only a connection still in the manager's set has mgr set; one owned by the connection layer
    // must not come here.
    vn_assert(mgr);
    PortFwdMgr *owner = mgr;
    mgr = nullptr;
    // The extracted node is a temporary that deletes this object at the end of the statement,
    // hence the local copy of the owner. No member may be touched afterwards, so callers return
    // straight away.
    owner->socks_pending.extract(owner->socks_pending.find(this));
}

void PortForwarding::open_channel() {
    // May be null or carry no text; the description then falls back to a plain "forwarding". The
    // info is freed only after the open call has used it.
    EndpointInfo *pi = sk_peer_info(s);
    std::string desc = pi && !pi->log_text.empty()
                           ? str_printf("forwarding from %s", pi->log_text.c_str())
                           : std::string("forwarding");
    c = cl->lportfwd_open(hostname.get(), port, desc.c_str(), pi, this);
    if (pi)
        sk_free_endpoint_info(pi);
}

void PortForwarding::open_confirmation() {
    // From here set_input_wanted() acts on the socket directly; a wish given earlier is applied on
    // the next line.
    ready = true;
    sk_set_frozen(s, !input_wanted);
    if (!socksbuf.empty()) {
        std::string left;
        // The swap empties the member, so the early bytes are passed on exactly once.
        left.swap(socksbuf);
        c->write(false, left.data(), left.size());
    }
}

// Just logs: the connection layer owns the object by now and does the freeing. errtext may be
// null, which drops the colon as well.
void PortForwarding::open_failure(const char *errtext) {
    logeventf(cl->logctx, "Forwarded connection refused by remote%s%s", errtext ? ": " : "",
              errtext ? errtext : "");
}

size_t PortForwarding::send(bool, const void *buf, size_t len) {
    // The result of sk_write() goes back to the channel's caller; without a socket the data is
    // dropped and 0 reported.
    return s ? sk_write(s, buf, len) : 0;
}

void PortForwarding::send_eof() {
    if (s)
        sk_write_eof(s);
}

void PortForwarding::set_input_wanted(bool wanted) {
    input_wanted = wanted;
    // Before the channel is open nothing may be read: the socket stays
    // frozen until the confirmation.
    if (s && ready)
        sk_set_frozen(s, !wanted);
}

void PortForwarding::closing(PlugCloseType type, const char *error_msg) {
    // An abnormal end tears down the whole channel. After either call this object may be gone, so
    // nothing follows but the return.
    if (type != PLUGCLOSE_NORMAL) {
        if (c)
            c->initiate_close(error_msg); // frees this
        else
            discard();
        return;
    }
    // A normal close ends only the direction from socket to channel; the object stays, so data
    // from the channel can still be written. In the middle of a SOCKS exchange there is no channel
    // to tell, and the connection is dropped.
    if (c)
        c->write_eof();
    else
        discard();
}

void PortForwarding::receive(int, const char *data, size_t len) {
    if (socks_state != SocksState::NONE) {
        socksbuf.append(data, len);
        // May delete this object, for instance on a refusal, so the return must follow directly.
        socks_receive();
        return;
    }
    // Bytes arriving before confirmation would be lost here, which is why the socket is kept
    // frozen until then.
    if (ready && c)
        c->write(false, data, len);
}

void PortForwarding::sent(size_t bufsize) {
    // Passes the socket's remaining backlog on, so that the channel can let the remote side send
    // more. During the SOCKS exchange there is no channel to unthrottle.
    if (c)
        c->unthrottle(bufsize);
}

void PortForwarding::socks_reply_and_close(const std::string &reply) {
    // The reply has to be written first, as discard() deletes this object and closes the socket.
    sk_write(s, reply.data(), reply.size());
    discard();
}

// The request is understood: the channel opens, and whatever the client
// sent after the request waits for its confirmation.
void PortForwarding::socks_connect(size_t consumed) {
    // Drops the request itself, so that only payload is left for open_confirmation() to forward.
    socksbuf.erase(0, consumed);
    socks_state = SocksState::NONE;
    // The node keeps ownership while the channel is opened; release() below then stops its
    // destructor from deleting the connection.
    auto node = mgr->socks_pending.extract(mgr->socks_pending.find(this));
    mgr = nullptr;
    // The exchange needed a readable socket; now reading stops, because receive() would drop what
    // comes before the channel is ready.
    sk_set_frozen(s, true);
    open_channel();
    node.value().release(); // the connection layer's channel now
}

void PortForwarding::socks_receive() {
    const auto *b = reinterpret_cast<const unsigned char *>(socksbuf.data());
    size_t n = socksbuf.size();
    // Each pass handles one state, and continue goes straight to the next, so a greeting and
    // request arriving together need no second read. A return without a reply waits for more
    // bytes.
    for (;;) {
        // Fetched again on every pass, since erasing the greeting changes both the contents and
        // the length of the buffer.
        b = reinterpret_cast<const unsigned char *>(socksbuf.data());
        n = socksbuf.size();
        switch (socks_state) {
        case SocksState::NONE:
            return;
        case SocksState::INITIAL:
            if (n < 1)
                return;
            if (b[0] == 4) {
                socks_state = SocksState::SOCKS4;
            } else if (b[0] == 5) {
                socks_state = SocksState::SOCKS5_INITIAL;
            } else {
                // Neither version 4 nor 5: there is no known format to answer in, so the
                // connection is dropped silently.
                discard();
                return;
            }
            continue;
        case SocksState::SOCKS4: {
            static const std::string refusal("\0\x5b\0\0\0\0\0\0", 8);
            // Only command 1, connect, is served, and it is checked as soon as its byte is there.
            if (n >= 2 && b[1] != 1)
                return socks_reply_and_close(refusal);
            // Version, command, port, address, then the zero-terminated user id.
            const void *nul = n > 8 ? memchr(b + 8, 0, n - 8) : nullptr;
            size_t end = nul ? size_t(static_cast<const unsigned char *>(nul) - b) + 1 : 0;
            // An address 0.0.0.x with x not 0 marks SOCKS 4A, where a host name follows the user
            // id.
            bool socks4a = n >= 8 && b[4] == 0 && b[5] == 0 && b[6] == 0 && b[7] != 0;
            size_t host_start = end;
            if (end && socks4a) {
                // The name needs its own terminator. With an empty user id the first zero is at 8
                // and host_start is 9; "example.org" then fills 9 to 19, its zero is at 20 and end
                // becomes 21.
                nul = memchr(b + end, 0, n - end);
                end = nul ? size_t(static_cast<const unsigned char *>(nul) - b) + 1 : 0;
            }
            if (!end) {
                // Without this limit a client that never sends the terminator would make the
                // buffer grow for ever.
                if (n > SOCKS_MAX_REQUEST)
                    return socks_reply_and_close(refusal);
                return;
            }
            // Catches an overlong request that arrived complete, terminator included, so that it
            // never met the limit above.
            if (end > SOCKS_MAX_REQUEST)
                return socks_reply_and_close(refusal);
            port = GET_16BIT_MSB_FIRST(b + 2);
            if (socks4a)
                hostname.reset(dupstr(reinterpret_cast<const char *>(b + host_start)));
            else
                hostname.reset(dupprintf("%d.%d.%d.%d", b[4], b[5], b[6], b[7]));
            static const std::string success("\0\x5a\0\0\0\0\0\0", 8);
            sk_write(s, success.data(), success.size());
            return socks_connect(end);
        }
        case SocksState::SOCKS5_INITIAL: {
            // The greeting is version, method count, then that many method bytes. For 05 02 00 02
            // the count is 2, so 4 bytes are needed and used becomes 4.
            if (n < 2 || n < 2 + size_t(b[1]))
                return;
            // Method 0, no authentication, is the only one spoken here. A count of 0 finds nothing
            // and is refused as well.
            bool none_offered = memchr(b + 2, 0, b[1]) != nullptr;
            size_t used = 2 + size_t(b[1]);
            if (!none_offered)
                return socks_reply_and_close(std::string("\x05\xff", 2));
            sk_write(s, "\x05\x00", 2);
            // Removes the greeting alone, so that the request parsed next starts at offset 0 even
            // if it came in the same read.
            socksbuf.erase(0, used);
            socks_state = SocksState::SOCKS5_CONNECT;
            continue;
        }
        case SocksState::SOCKS5_CONNECT: {
            auto reply = [](unsigned char code) {
                // The length is given because the text contains zero bytes. The code goes in byte
                // 1; the rest stays an all-zero IPv4 address and port.
                std::string r("\x05\0\0\x01\0\0\0\0\0\0", 10);
                r[1] = char(code);
                return r;
            };
            if (n < 4)
                return;
            // Also answers a wrong version or a nonzero reserved byte with code 7, "command not
            // supported".
            if (b[0] != 5 || b[1] != 1 || b[2] != 0)
                return socks_reply_and_close(reply(7));
            size_t addrlen;
            if (b[3] == 1)
                addrlen = 4;
            else if (b[3] == 4)
                addrlen = 16;
            else if (b[3] == 3) {
                if (n < 5)
                    return;
                // A name is sent as a length byte and its characters, and addrlen counts both.
                // "example.org" gives 12, so the request is 4 + 12 + 2 = 18 bytes long and its
                // port sits at offset 16.
                addrlen = 1 + size_t(b[4]);
            } else {
                return socks_reply_and_close(reply(8));
            }
            // Nothing past the fixed header is read until address and port are complete. A name
            // has at most 255 characters, so the wait ends within 262 bytes.
            if (n < 4 + addrlen + 2)
                return;
            if (b[3] == 1) {
                hostname.reset(dupprintf("%d.%d.%d.%d", b[4], b[5], b[6], b[7]));
            } else if (b[3] == 3) {
                // The name has no terminator on the wire, so one byte more is allocated for it.
                hostname.reset(snewn<char>(b[4] + 1u));
                memcpy(hostname.get(), b + 5, b[4]);
                hostname.get()[b[4]] = '\0';
            } else {
                std::string h;
                // Writes all eight groups in full, without shortening zeros: ::1 comes out as
                // seven groups 0000 and then 0001. The longest piece, a colon and four digits,
                // takes 6 bytes with its terminator.
                for (int i = 0; i < 8; i++) {
                    char grp[8];
                    snprintf(grp, sizeof(grp), "%s%02x%02x", i ? ":" : "", b[4 + 2 * i],
                             b[5 + 2 * i]);
                    h += grp;
                }
                hostname.reset(dupstr(h.c_str()));
            }
            port = GET_16BIT_MSB_FIRST(b + 4 + addrlen);
            std::string ok = reply(0);
            sk_write(s, ok.data(), ok.size());
            return socks_connect(4 + addrlen + 2);
        }
        }
    }
}

// ---------------------------------------------------------------------------
// Listeners

} // namespace

int PortListener::accepting(accept_fn_t constructor, accept_ctx_t ctx) {
    auto owner = std::make_unique<PortForwarding>(cl);
    PortForwarding *pf = owner.get();
    pf->s = constructor(ctx, pf);
    // Returning here deletes pf through owner, which closes the failed socket too; nonzero reports
    // the failure.
    if (sk_socket_error(pf->s))
        return 1;
    if (is_dynamic) {
        pf->socks_state = SocksState::INITIAL;
        pf->mgr = static_cast<PortFwdMgr *>(mgr);
        // The manager has to own the connection before its socket is thawed: receive() can end in
        // discard(), which looks it up in this set.
        pf->mgr->socks_pending.insert(std::move(owner));
        sk_set_frozen(pf->s, false);
    } else {
        pf->hostname.reset(dupstr(hostname.c_str()));
        pf->port = port;
        // The socket is not thawed here; open_confirmation() does that once the remote side
        // agrees.
        pf->open_channel();
        owner.release(); // the connection layer's channel now
    }
    return 0;
}

namespace {

char *PortFwdMgr::listen(PortFwdRecord *pfr) {
    auto pl = std::make_unique<PortListener>(cl, this, pfr->type == 'D', pfr->daddr.get(),
                                             pfr->dport);
    // A numeric source address decides the family: the listener of the
    // other family would otherwise fall back to the wildcard address.
    int family = pfr->addressfamily;
    if (pfr->saddr && family == ADDRFAMILY_UNSPEC) {
        unsigned char buf[16];
        if (inet_pton(AF_INET6, pfr->saddr.get(), buf) == 1)
            family = ADDRFAMILY_IPV6;
        else if (inet_pton(AF_INET, pfr->saddr.get(), buf) == 1)
            family = ADDRFAMILY_IPV4;
    }
    // The listener is handed over as the socket's plug by raw pointer. That stays valid when
    // ownership moves to the record, as the object itself does not move.
    pl->s = new_listener(pfr->saddr.get(), pfr->sport, pl.get(),
                         !conf_get_bool(conf, CONF_LocalPortAcceptAll), conf, family);
    if (const char *err = sk_socket_error(pl->s))
        return dupstr(err); // copied before the listener, which owns the text, goes
    pfr->local = std::move(pl);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The configuration pass

// A port as written: a number in range, or a service name. -1 and a
// logged line when neither.
int parse_port(const char *text, sfree_ptr<char> &service, LogState *logctx,
               const char *which) {
    service.reset();
    // Only pure digits count as a number, so "-5" or an empty text goes to the service lookup
    // instead.
    if (*text && strspn(text, "0123456789") == strlen(text)) {
        errno = 0;
        unsigned long v = strtoul(text, nullptr, 10);
        // errno catches values too big for strtoul(). Anything above 65535 becomes -1 before the
        // cast, so that it cannot be cut down to a port that looks valid: 70000 is rejected, not
        // read as 4464.
        if (errno || !sk_port_valid(v > 65535 ? -1 : int(v))) {
            logeventf(logctx, "Port number \"%s\" for %s port is out of range (0 to 65535)",
                      text, which);
            return -1;
        }
        return int(v);
    }
    int p = net_service_lookup(text);
    // A result of 0 means that the name is unknown.
    if (!p) {
        logeventf(logctx, "Service lookup failed for %s port \"%s\"", which, text);
        return -1;
    }
    service.reset(dupstr(text));
    return p;
}

// One PortForwardings entry as a record, or null (logged) when it cannot be used.
std::unique_ptr<PortFwdRecord> parse_entry(const char *key, const char *value,
                                           LogState *logctx) {
    auto pfr = std::make_unique<PortFwdRecord>();
    const char *k = key;
    // The optional first character picks the address family; with 'A' or nothing the family stays
    // unspecified.
    if (*k == '4') {
        pfr->addressfamily = ADDRFAMILY_IPV4;
        k++;
    } else if (*k == '6') {
        pfr->addressfamily = ADDRFAMILY_IPV6;
        k++;
    } else if (*k == 'A') {
        k++;
    }
    if (*k != 'L' && *k != 'R') {
        logeventf(logctx, "Port forwarding \"%s\" has no kind letter", key);
        return nullptr;
    }
    pfr->type = *k++;
    // A dynamic forwarding is written as kind L with the value "D", so "L1080" with "D" becomes
    // type 'D' on port 1080.
    if (pfr->type == 'L' && !strcmp(value, "D"))
        pfr->type = 'D';

    std::string src(k);
    const char *portpart = src.c_str();
    // The last colon divides address and port, so "Llocalhost:8080" gives localhost and 8080.
    // Without a colon saddr stays null and the whole text is the port.
    if (const char *colon = host_strrchr(src.c_str(), ':')) {
        std::string addr(src.c_str(), size_t(colon - src.c_str()));
        // Brackets around a source address only shield its colons, and the numeric parse in
        // listen() needs them gone.
        if (addr.size() >= 2 && addr.front() == '[' && addr.back() == ']')
            addr = addr.substr(1, addr.size() - 2);
        pfr->saddr.reset(dupstr(addr.c_str()));
        portpart = colon + 1;
    }
    pfr->sport = parse_port(portpart, pfr->sserv, logctx, "source");
    if (pfr->sport < 0)
        return nullptr;
    if (pfr->type != 'D') {
        const char *colon = host_strchr(value, ':');
        if (!colon) {
            logeventf(logctx, "Port forwarding \"%s\" has no destination port", key);
            return nullptr;
        }
        std::string host(value, size_t(colon - value));
        pfr->daddr.reset(dupstr(host.c_str()));
        pfr->dport = parse_port(colon + 1, pfr->dserv, logctx, "destination");
        if (pfr->dport < 0)
            return nullptr;
    }
    return pfr;
}

std::string describe(const PortFwdRecord *pfr) {
    const char *kind = pfr->type == 'L' ? "local" : pfr->type == 'R' ? "remote" : "dynamic";
    const char *saddr = pfr->saddr.get();
    std::string base = str_printf("%s port forwarding from %s%s%d", kind, saddr ? saddr : "",
                                  saddr ? ":" : "", pfr->sport);
    if (pfr->type == 'D')
        return base;
    return str_printf("%s to %s:%d", base.c_str(), pfr->daddr.get(), pfr->dport);
}

const char *family_text(int af) {
    return af == ADDRFAMILY_IPV4 ? "IPv4 " : af == ADDRFAMILY_IPV6 ? "IPv6 " : "";
}

void PortFwdMgr::config(Conf *newconf) {
    LogState *logctx = cl->logctx;
    if (conf)
        conf_free(conf);
    conf = conf_copy(newconf);

    // Whatever the new settings do not mention keeps this mark and is cancelled below.
    for (auto &pfr : forwardings)
        pfr->status = PortFwdRecord::DESTROY;

    const char *key = nullptr;
    // The key of the previous entry goes in and the next one comes out; null starts the walk.
    while (const char *val = conf_get_str_strs(conf, CONF_PortForwardings, key, &key)) {
        std::unique_ptr<PortFwdRecord> pfr = parse_entry(key, val, logctx);
        if (!pfr)
            continue;
        // Equality is that of pfr_cmp(), so an unchanged forwarding keeps its old record along
        // with its open listener or remote handle.
        auto [it, added] = forwardings.insert(std::move(pfr));
        if (!added) {
            // An entry the same as one already there: the new copy goes.
            if ((*it)->status == PortFwdRecord::DESTROY)
                (*it)->status = PortFwdRecord::KEEP;
        } else {
            (*it)->status = PortFwdRecord::CREATE;
        }
    }

    // Cancelling comes before creating: a changed destination makes a new record on the same
    // source port, and the old listener must release that port first.
    for (auto it = forwardings.begin(); it != forwardings.end();) {
        PortFwdRecord *pfr = it->get();
        if (pfr->status != PortFwdRecord::DESTROY) {
            ++it;
            continue;
        }
        logeventf(logctx, "Cancelling %s", describe(pfr).c_str());
        if (pfr->remote) {
            // Needed before the erase, because the connection layer's forwarding still points at
            // this record.
            cl->rportfwd_remove(pfr->remote);
            pfr->remote = nullptr;
        }
        it = forwardings.erase(it);
    }

    for (auto it = forwardings.begin(); it != forwardings.end();) {
        PortFwdRecord *pfr = it->get();
        if (pfr->status != PortFwdRecord::CREATE) {
            ++it;
            continue;
        }
        // Set before the outcome is known; a record whose listener fails stays in the set with
        // local empty.
        pfr->status = PortFwdRecord::KEEP;
        const char *saddr = pfr->saddr.get(), *sserv = pfr->sserv.get();
        const char *daddr = pfr->daddr.get(), *dserv = pfr->dserv.get();
        // With a service name the number goes in brackets: localhost and http give
        // "localhost:http(80)", a bare number just "80".
        std::string stext_text = str_printf("%s%s%s%s%d%s", saddr ? saddr : "", saddr ? ":" : "",
                                            sserv ? sserv : "", sserv ? "(" : "", pfr->sport,
                                            sserv ? ")" : "");
        const char *stext = stext_text.c_str();
        std::string dtext_text =
            pfr->type == 'D' ? std::string()
                             : str_printf("%s:%s%s%d%s", daddr, dserv ? dserv : "",
                                          dserv ? "(" : "", pfr->dport, dserv ? ")" : "");
        const char *dtext = pfr->type == 'D' ? nullptr : dtext_text.c_str();
        bool removed = false;
        if (pfr->type == 'L' || pfr->type == 'D') {
            sfree_ptr<char> err(listen(pfr));
            if (pfr->type == 'L')
                logeventf(logctx, "Local %sport %s forwarding to %s%s%s",
                          family_text(pfr->addressfamily), stext, dtext, err ? " failed: " : "",
                          err ? err.get() : "");
            else
                logeventf(logctx, "Local %sport %s SOCKS dynamic forwarding%s%s",
                          family_text(pfr->addressfamily), stext, err ? " failed: " : "",
                          err ? err.get() : "");
        } else {
            // An address written in the entry wins. Otherwise the accept-all setting chooses
            // between an empty host and "localhost".
            const char *shost = saddr                                           ? saddr
                                : conf_get_bool(conf, CONF_RemotePortAcceptAll) ? ""
                                                                                : "localhost";
            pfr->remote = cl->rportfwd_alloc(shost, pfr->sport, daddr, pfr->dport,
                                             pfr->addressfamily, stext, pfr, nullptr);
            if (pfr->remote) {
                logeventf(logctx, "Requesting remote port %s forward to %s", stext, dtext);
            } else {
                // Logged before the erase, since daddr and pfr belong to the record being deleted.
                logeventf(logctx, "Duplicate remote port forwarding to %s:%d", daddr, pfr->dport);
                it = forwardings.erase(it);
                removed = true;
            }
        }
        if (!removed)
            ++it;
    }
}

void PortFwdMgr::close(PortFwdRecord *pfr) {
    if (!pfr)
        return;
    // The connection layer has already freed the remote handle.
    pfr->remote = nullptr;
    // The lookup goes by content, so the pointer comparison makes sure that the record erased is
    // the one meant and not merely an equal one.
    auto it = forwardings.find(pfr);
    if (it != forwardings.end() && it->get() == pfr)
        forwardings.erase(it);
}

sfree_ptr<char> PortFwdMgr::connect(Channel **chan_ret, const char *host, int port,
                                    ConnChannel *c, int addressfamily) {
    *chan_ret = nullptr;
    sfree_ptr<char> canonical;
    SocketAddress *addr =
        name_lookup(host, port, &canonical, conf, addressfamily, nullptr, nullptr);
    if (const char *err = sk_addr_error(addr)) {
        // The error text is copied before the address that holds it is freed.
        sfree_ptr<char> ret(dupstr(err));
        sk_addr_free(addr);
        return ret;
    }
    auto owner = std::make_unique<PortForwarding>(cl);
    PortForwarding *pf = owner.get();
    pf->c = c;
    // The channel exists already, so no confirmation will follow and data may flow from the start.
    pf->ready = true;
    pf->s = new_connection(addr, canonical.get(), port, false, true, false, false, pf, conf,
                           nullptr);
    canonical.reset();
    // The message is copied before owner goes out of scope and closes the failed socket.
    if (const char *err = sk_socket_error(pf->s))
        return sfree_ptr<char>(dupstr(err));
    *chan_ret = owner.release(); // the connection layer's channel now
    return nullptr;
}

} // namespace

PortFwdManager *portfwdmgr_new(ConnLayer *cl) { return new PortFwdMgr(cl); }

Channel *portfwd_raw_new(ConnLayer *cl, Plug **plug, bool start_ready) {
    auto *pf = new PortForwarding(cl);
    // With start_ready false, bytes from the socket are dropped until open_confirmation() is
    // called.
    pf->ready = start_ready;
    *plug = pf;
    return pf;
}

void portfwd_raw_setup(Channel *ch, Socket *s, ConnChannel *c) {
    // The cast requires a Channel that came from portfwd_raw_new() or is otherwise a
    // PortForwarding.
    auto *pf = static_cast<PortForwarding *>(ch);
    pf->s = s;
    pf->c = c;
}

void portfwd_raw_free(Channel *ch) {
    auto *pf = static_cast<PortForwarding *>(ch);
    pf->s = nullptr; // the caller's socket is left alone
    delete pf;
}

// Test entry point: one connection accepted on a dynamic (SOCKS)
// listener, its socket made by the constructor.
int portfwd_accept_dynamic(PortFwdManager *mgr, ConnLayer *cl, accept_fn_t constructor,
                           accept_ctx_t ctx) {
    // A temporary listener is enough: the accepted connection copies the cl and manager pointers
    // and lives on in the manager's set.
    PortListener pl(cl, mgr, true, nullptr, 0);
    return pl.accepting(constructor, ctx);
}
