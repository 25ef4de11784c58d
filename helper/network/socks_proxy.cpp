// The SOCKS proxies: SOCKS 4 (and 4A, when the proxy resolves the name)
// and SOCKS 5 with no authentication, user name and password (RFC 1929) or
// CHAP with HMAC-MD5. Each asks the proxy to connect to the destination
// and is through when the proxy reports success.
#include <cstring>

#include "crypto/mac.h"
#include "network/proxy.h"
#include "network/proxy_prompts.h"
#include "network/socks.h"
#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

// Runs the client side of the SOCKS 4 and SOCKS 5 handshakes as resumable state machines. Each
// process_queue() call goes as far as the buffered input allows and returns when bytes or a user's
// answer are lacking; the state field says where the next call resumes. SOCKS 4 needs one request
// and one reply. SOCKS 5 first agrees on an authentication method, may prompt for missing
// credentials, authenticates if required and then sends the connect request. Success sets done, a
// protocol failure leaves a message in error, and an ended prompt leaves error or aborted set.
const bool socks5_chap_available = true;

const char *socks5_method_name(int method) {
    switch (method) {
    case SOCKS5_AUTH_NONE: return "none";
    case SOCKS5_AUTH_GSSAPI: return "GSSAPI";
    case SOCKS5_AUTH_PASSWORD: return "password";
    case SOCKS5_AUTH_CHAP: return "CHAP";
    default: return "unknown";
    }
}

const char *socks5_reply_text(int code) {
    static const char *const texts[] = {
        nullptr,
        "unspecified failure",
        "connection not allowed by ruleset",
        "network unreachable",
        "host unreachable",
        "connection refused",
        "TTL expired",
        "command not supported",
        "address type not supported",
    };
    // Entry 0 has no text, so the range check starts at 1: code 5 gives "connection refused",
    // while code 9 is past the nine entries and gives "unknown".
    return code > 0 && code < int(std::size(texts)) ? texts[code] : "unknown";
}

secure_bytes chap_response(ptrlen challenge, ptrlen password) {
    // An MD5 digest is 16 bytes, so the MAC fills the buffer exactly; another algorithm would need
    // another size.
    secure_bytes out(16);
    mac_simple(&ssh_hmac_md5, password, challenge, out.data());
    return out;
}

namespace {

// The destination as SOCKS addresses it, from the proxy socket.
struct Destination {
    int type;
    char name[SOCKADDR_HOSTNAME_MAX];
    // Filled only for IPv4 (the first 4 bytes) and IPv6 (all 16). It stays uninitialised for a
    // name, so check type before reading it.
    unsigned char ip[16];
    int port;
};

Destination destination_of(ProxySocket *ps) {
    Destination d;
    SocketAddress *addr = proxy_socket_remote_addr(ps);
    d.type = sk_addrtype(addr);
    d.port = proxy_socket_remote_port(ps);
    sk_getaddr(addr, d.name, sizeof(d.name));
    if (d.type == ADDRTYPE_IPV4 || d.type == ADDRTYPE_IPV6)
        sk_addrcopy(addr, reinterpret_cast<char *>(d.ip));
    return d;
}

// ---------------------------------------------------------------------------
// SOCKS 4

enum class Socks4State { Start, Reply, Finished };

struct Socks4ProxyNegotiator final : ProxyNegotiator {
    Socks4State state = Socks4State::Start;

    explicit Socks4ProxyNegotiator(const ProxyNegotiatorVT *v) : ProxyNegotiator(v) {}
    void process_queue() override;
};

// Falls through from sending to reading, so a reply already buffered is handled in the same call.
// Once the state is Finished, further calls do nothing.
void Socks4ProxyNegotiator::process_queue() {
    if (state == Socks4State::Start) {
        Destination d = destination_of(ps);
        if (d.type == ADDRTYPE_IPV6) {
            error.reset(dupstr("SOCKS version 4 does not support IPv6"));
            state = Socks4State::Finished;
            return;
        }
        const char *user = conf_get_str(proxy_socket_conf(ps), CONF_ProxyUsername);
        strbuf_ptr req = strbuf_make();
        // Version 4, command 1 (connect), then port and address. For a host name on port 80 the
        // request starts 4, 1, 0, 80, 0, 0, 0, 1, followed by the user and the name, each ended by
        // a zero byte.
        put_byte(req.get(), 4);
        put_byte(req.get(), 1);
        put_uint16(req.get(), unsigned(d.port));
        if (d.type == ADDRTYPE_IPV4) {
            put_data(req.get(), d.ip, 4);
            put_asciz(req.get(), user);
        } else {
            // SOCKS 4A: an address of 0.0.0.x asks the proxy to look up the name.
            put_uint32(req.get(), 1);
            put_asciz(req.get(), user);
            put_asciz(req.get(), d.name);
        }
        put_datapl(output, ptrlen_from_strbuf(req.get()));
        req.reset();
        state = Socks4State::Reply;
    }
    if (state == Socks4State::Reply) {
        unsigned char reply[8];
        // Takes all 8 bytes or none, so a partial reply stays queued for the next call. Only the
        // first two are examined; the others must still be consumed, or they would be taken for
        // data from the destination.
        if (!bufchain_try_fetch_consume(input, reply, sizeof(reply)))
            return;
        state = Socks4State::Finished;
        if (reply[0] != 0) {
            error.reset(dupprintf("SOCKS proxy response contained reply version number %d "
                                  "(expected %d)",
                                  reply[0], 0));
            return;
        }
        switch (reply[1]) {
        case 90:
            done = true;
            break;
        case 91:
            error.reset(dupstr("SOCKS server reported failure to connect"));
            break;
        case 92:
            error.reset(dupstr("SOCKS server wanted IDENTD on client"));
            break;
        case 93:
            error.reset(dupstr("Username and IDENTD on client don't agree"));
            break;
        default:
            error.reset(dupprintf("SOCKS server sent unrecognised error code %d", reply[1]));
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// SOCKS 5

enum class Socks5State {
    Greeting,
    MethodReply,
    Prompting,
    Authenticate,
    PasswordReply,
    ChapReply,
    ChapAttribute,
    Connect,
    ConnectReply,
    Finished
};

struct Socks5ProxyNegotiator final : ProxyNegotiator {
    Socks5State state = Socks5State::Greeting;
    // Kept after sending, so that the server's choice can be checked against it.
    strbuf_ptr auth_methods_offered = strbuf_make();
    strbuf_ptr username = strbuf_make_nm(), password = strbuf_make_nm();
    int method = -1;
    int chap_attrs_left = 0;
    // Set by a zero status attribute, but acted on only when the current reply has been read to
    // its end.
    bool chap_succeeded = false;
    ProxyCredentialPrompts creds;

    explicit Socks5ProxyNegotiator(const ProxyNegotiatorVT *v) : ProxyNegotiator(v) {}
    void process_queue() override;
    bool step();
    void greeting();
    bool method_reply();
    void authenticate();
    bool password_reply();
    bool chap_reply();
    bool chap_attribute();
    void connect();
    bool connect_reply();
    // Takes ownership of msg. Setting error also stops the process_queue() loop, whatever step()
    // returns.
    void fail(char *msg) {
        error.reset(msg);
        state = Socks5State::Finished;
    }
};

void Socks5ProxyNegotiator::greeting() {
    Conf *conf = proxy_socket_conf(ps);
    put_datapl(username.get(), ptrlen_from_asciz(conf_get_str(conf, CONF_ProxyUsername)));
    put_datapl(password.get(), ptrlen_from_asciz(conf_get_str(conf, CONF_ProxyPassword)));

    put_byte(auth_methods_offered.get(), SOCKS5_AUTH_NONE);
    // Without an interactor nobody can be asked for a missing value, so the credential methods are
    // offered only when both are configured. The greeting is then 5, 3, 0, 3, 2; without those
    // methods it is 5, 1, 0.
    if (itr || (username->len && password->len)) {
        if (socks5_chap_available)
            put_byte(auth_methods_offered.get(), SOCKS5_AUTH_CHAP);
        put_byte(auth_methods_offered.get(), SOCKS5_AUTH_PASSWORD);
    }
    put_byte(output, 5);
    put_byte(output, static_cast<unsigned char>(auth_methods_offered->len));
    put_datapl(output, ptrlen_from_strbuf(auth_methods_offered.get()));
    state = Socks5State::MethodReply;
}

bool Socks5ProxyNegotiator::method_reply() {
    unsigned char reply[2];
    if (!bufchain_try_fetch_consume(input, reply, sizeof(reply)))
        return false;
    if (reply[0] != 5) {
        fail(dupprintf("SOCKS proxy returned unexpected reply version %d (expected %d)",
                       reply[0], 5));
        return false;
    }
    method = reply[1];
    if (method == 0xFF) {
        fail(dupstr("SOCKS server rejected every authentication method we offered"));
        return false;
    }
    // Refuses a method that was not offered, so authenticate() sees only password or CHAP.
    if (!memchr(auth_methods_offered->u, method, auth_methods_offered->len)) {
        fail(dupprintf("SOCKS server asked for auth method %d (%s), which we did not offer",
                       method, socks5_method_name(method)));
        return false;
    }
    if (method == SOCKS5_AUTH_NONE) {
        state = Socks5State::Connect;
        return true;
    }
    // Asks only for what is missing: with a configured user name and no password, just the
    // password prompt appears. Without an interactor both values are present, or the greeting
    // would not have offered these methods.
    if (itr && (!username->len || !password->len)) {
        proxy_credential_prompts_start(&creds, ps, "SOCKS proxy authentication",
                                       !username->len, !password->len);
        state = Socks5State::Prompting;
        return true;
    }
    state = Socks5State::Authenticate;
    return true;
}

void Socks5ProxyNegotiator::authenticate() {
    // Both message formats store the length in one byte: 256 would go out as 0 and the server
    // would misread all that follows.
    if (username->len > 255) {
        fail(dupstr(method == SOCKS5_AUTH_CHAP
                        ? "SOCKS 5 CHAP authentication cannot support usernames longer than "
                          "255 chars"
                        : "SOCKS 5 authentication cannot support usernames longer than 255 "
                          "chars"));
        return;
    }
    strbuf_ptr msg = strbuf_make_nm();
    if (method == SOCKS5_AUTH_PASSWORD) {
        if (password->len > 255) {
            msg.reset();
            fail(dupstr("SOCKS 5 authentication cannot support passwords longer than 255 "
                        "chars"));
            return;
        }
        // Version 1 of the password exchange, then each field behind its length: user bob with
        // password pw gives 1, 3, bob, 2, pw.
        put_byte(msg.get(), 1);
        put_byte(msg.get(), static_cast<unsigned char>(username->len));
        put_datapl(msg.get(), ptrlen_from_strbuf(username.get()));
        put_byte(msg.get(), static_cast<unsigned char>(password->len));
        put_datapl(msg.get(), ptrlen_from_strbuf(password.get()));
        state = Socks5State::PasswordReply;
    } else {
        put_byte(msg.get(), 1); // version
        put_byte(msg.get(), 2); // attributes
        // Each attribute is type, length, value. The list names a single algorithm, so the server
        // has no other to pick. The password is not sent; it is used only to answer the challenge.
        put_byte(msg.get(), SOCKS5_CHAP_ALGORITHMS);
        put_byte(msg.get(), 1);
        put_byte(msg.get(), SOCKS5_CHAP_HMAC_MD5);
        put_byte(msg.get(), SOCKS5_CHAP_USER_IDENTITY);
        put_byte(msg.get(), static_cast<unsigned char>(username->len));
        put_datapl(msg.get(), ptrlen_from_strbuf(username.get()));
        state = Socks5State::ChapReply;
    }
    put_datapl(output, ptrlen_from_strbuf(msg.get()));
    msg.reset();
}

bool Socks5ProxyNegotiator::password_reply() {
    unsigned char reply[2];
    if (!bufchain_try_fetch_consume(input, reply, sizeof(reply)))
        return false;
    if (reply[0] != 1) {
        fail(dupprintf("SOCKS 5 password reply had version number %d (expected %d)", reply[0],
                       1));
        return false;
    }
    if (reply[1] != 0) {
        fail(dupstr("SOCKS 5 server rejected our password"));
        return false;
    }
    state = Socks5State::Connect;
    return true;
}

bool Socks5ProxyNegotiator::chap_reply() {
    unsigned char reply[2];
    if (!bufchain_try_fetch_consume(input, reply, sizeof(reply)))
        return false;
    if (reply[0] != 1) {
        fail(dupprintf("SOCKS 5 CHAP reply had version number %d (expected %d)", reply[0], 1));
        return false;
    }
    // A count of zero would leave chap_attribute() waiting for an attribute that was not
    // announced, and its counter would drop to -1.
    if (reply[1] == 0) {
        fail(dupstr("SOCKS 5 CHAP reply sent no attributes"));
        return false;
    }
    chap_attrs_left = reply[1];
    state = Socks5State::ChapAttribute;
    return true;
}

bool Socks5ProxyNegotiator::chap_attribute() {
    unsigned char attr[2 + 255];
    // Peeks at type and length, because the value may not have arrived yet. The second fetch takes
    // header and value together: length 20 needs 22 bytes, and the largest length, 255, just fits
    // the 257-byte buffer.
    if (!bufchain_try_fetch(input, attr, 2))
        return false;
    size_t len = attr[1];
    if (!bufchain_try_fetch_consume(input, attr, 2 + len))
        return false;
    ptrlen value = make_ptrlen(attr + 2, len);
    // Counted only once consumed whole, so a call that returns early for lack of bytes does not
    // count the same attribute twice.
    chap_attrs_left--;

    // The answer is a message with one attribute: 1, 1, 4, 16 and then the 16 digest bytes.
    if (attr[0] == SOCKS5_CHAP_CHALLENGE) {
        secure_bytes resp = chap_response(value, ptrlen_from_strbuf(password.get()));
        put_byte(output, 1);
        put_byte(output, 1);
        put_byte(output, SOCKS5_CHAP_RESPONSE);
        put_byte(output, static_cast<unsigned char>(resp.size()));
        put_data(output, resp.data(), resp.size());
    } else if (attr[0] == SOCKS5_CHAP_STATUS) {
        // Only a single zero byte means success. The length is tested first, so attr[2] is read
        // only when it was received.
        if (len != 1 || attr[2] != 0) {
            fail(dupstr("SOCKS 5 CHAP authentication failed"));
            return false;
        }
        chap_succeeded = true;
    }
    // Other attribute types, such as the algorithm list, are consumed and ignored.
    smemclr(attr, sizeof(attr));
    // Attributes after the status are still this reply's: read them first,
    // so that none is taken for the connect reply.
    if (chap_attrs_left)
        state = Socks5State::ChapAttribute;
    else
        state = chap_succeeded ? Socks5State::Connect : Socks5State::ChapReply;
    // If the reply ended without a success status, ChapReply waits for the server's next message.
    return true;
}

void Socks5ProxyNegotiator::connect() {
    Destination d = destination_of(ps);
    strbuf_ptr req = strbuf_make();
    put_byte(req.get(), 5);
    put_byte(req.get(), 1); // connect
    put_byte(req.get(), 0);
    if (d.type == ADDRTYPE_IPV4) {
        put_byte(req.get(), 1);
        put_data(req.get(), d.ip, 4);
    } else if (d.type == ADDRTYPE_IPV6) {
        put_byte(req.get(), 4);
        put_data(req.get(), d.ip, 16);
    } else {
        size_t n = strlen(d.name);
        // The length goes into one byte, so 255 is the longest name. The request is built apart,
        // so failing here leaves nothing of it in output.
        if (n > 255) {
            req.reset();
            fail(dupstr("SOCKS 5 cannot support host names longer than 255 chars"));
            return;
        }
        put_byte(req.get(), 3);
        put_byte(req.get(), static_cast<unsigned char>(n));
        put_data(req.get(), d.name, n);
    }
    put_uint16(req.get(), unsigned(d.port));
    put_datapl(output, ptrlen_from_strbuf(req.get()));
    req.reset();
    state = Socks5State::ConnectReply;
}

// The reply is taken only once all of it, bound address and port, is in.
bool Socks5ProxyNegotiator::connect_reply() {
    unsigned char head[5];
    // Only peeks: the header stays queued until the whole reply is in, and the checks below are
    // repeated on the next call.
    if (!bufchain_try_fetch(input, head, 4))
        return false;
    if (head[0] != 5) {
        fail(dupprintf("SOCKS proxy returned unexpected reply version %d (expected %d)",
                       head[0], 5));
        return false;
    }
    if (head[1] != 0) {
        fail(dupprintf("SOCKS proxy failed to connect, error %d (%s)", head[1],
                       socks5_reply_text(head[1])));
        return false;
    }
    size_t addrlen;
    switch (head[3]) {
    case 1:
        addrlen = 4;
        break;
    case 4:
        addrlen = 16;
        break;
    case 3:
        // The fifth byte is the length of the name. If it is 11, addrlen is 12 and the reply takes
        // 4 + 12 + 2 = 18 bytes; an IPv4 reply takes 10.
        if (!bufchain_try_fetch(input, head, 5))
            return false;
        addrlen = 1 + size_t(head[4]);
        break;
    default:
        fail(dupprintf("SOCKS proxy response included unknown address type %d", head[3]));
        return false;
    }
    // The bound address and port are dropped unread, but exactly their bytes must go: whatever
    // follows them already belongs to the proxied connection.
    if (!bufchain_try_consume(input, 4 + addrlen + 2))
        return false;
    done = true;
    state = Socks5State::Finished;
    return false;
}

// Returns true when the next state can be tried at once, false when input or an answer is lacking
// or the negotiation is over. The Authenticate and Connect cases return true even after a failure,
// because process_queue() tests error before the next step.
bool Socks5ProxyNegotiator::step() {
    switch (state) {
    case Socks5State::Greeting:
        greeting();
        return true;
    case Socks5State::MethodReply:
        return method_reply();
    case Socks5State::Prompting:
        switch (proxy_credential_prompts_ask(&creds, this, itr, username.get(), password.get())) {
        case ProxyPromptResult::Pending:
            return false;
        case ProxyPromptResult::Ended:
            state = Socks5State::Finished;
            return false;
        case ProxyPromptResult::Answered:
            state = Socks5State::Authenticate;
            return true;
        }
        return false;
    case Socks5State::Authenticate:
        authenticate();
        return true;
    case Socks5State::PasswordReply:
        return password_reply();
    case Socks5State::ChapReply:
        return chap_reply();
    case Socks5State::ChapAttribute:
        return chap_attribute();
    case Socks5State::Connect:
        connect();
        return true;
    case Socks5State::ConnectReply:
        return connect_reply();
    case Socks5State::Finished:
        return false;
    }
    return false;
}

void Socks5ProxyNegotiator::process_queue() {
    while (!done && !error && !aborted && step()) {
    }
}

ProxyNegotiator *socks4_new(const ProxyNegotiatorVT *vt) { return new Socks4ProxyNegotiator(vt); }
ProxyNegotiator *socks5_new(const ProxyNegotiatorVT *vt) { return new Socks5ProxyNegotiator(vt); }

} // namespace

// The negotiator classes are local to this file, so callers create them through new_ in these
// tables.
const ProxyNegotiatorVT socks4_proxy_negotiator_vt = {socks4_new, "SOCKS 4"};
const ProxyNegotiatorVT socks5_proxy_negotiator_vt = {socks5_new, "SOCKS 5"};
