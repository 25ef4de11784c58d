// The HTTP proxy: CONNECT through an HTTP/1.1 proxy, answering its
// authentication challenges with Basic or Digest (MD5 or SHA-256, qop
// "auth" only), skipping response bodies, and following its keep-alive or
// close decision between attempts.
#include <cstring>
#include <memory>
#include <string>

#include "crypto/hash.h"
#include "crypto/random_pool.h"
#include "network/http_auth.h"
#include "network/proxy.h"
#include "network/proxy_prompts.h"
#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"

namespace {

// Runs the CONNECT exchange as a state machine over the input and output buffers. process_queue
// repeats step until a step must wait or the negotiation is done, failed or aborted. Each response
// passes from the status line through the headers and the body, plain or chunked, to decide, which
// accepts it, fails, resends or prompts; resending and prompting both lead back to SendRequest.
// The framing fields are reset by each status line, while the challenge, credentials and nonce
// count carry over between attempts. A partly received line stays in a member, so reading can
// resume when more input arrives.
enum class HttpState {
    Start,
    SendRequest,
    StatusLine,
    Headers,
    Body,
    ChunkSize,
    ChunkData,
    ChunkEnd,
    Decide,
    Prompting,
    Finished
};

// After Incomplete the caller's string holds the partial line, and the same string must be passed
// in again to continue it.
enum class LineResult { Incomplete, Complete, TooLong };

// Moves bytes from in to line up to and including a LF; the LF and a CR
// before it are removed. A line may not grow past HTTP_LINE_MAX bytes.
LineResult read_line(bufchain *in, std::string &line) {
    while (bufchain_size(in)) {
        ptrlen p = bufchain_prefix(in);
        const char *nl = static_cast<const char *>(memchr(p.ptr, '\n', p.len));
        size_t take = nl ? size_t(nl - static_cast<const char *>(p.ptr)) + 1 : p.len;
        // Checked before anything is appended, with the line ending counted, so a proxy that never
        // sends a LF cannot make the string grow without bound.
        if (line.size() + take > HTTP_LINE_MAX)
            return LineResult::TooLong;
        line.append(static_cast<const char *>(p.ptr), take);
        bufchain_consume(in, take);
        if (nl) {
            line.pop_back();
            // Tested on the joined line rather than the current piece, since the CR may have
            // arrived in an earlier one.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return LineResult::Complete;
        }
    }
    return LineResult::Incomplete;
}

// "HTTP/%d.%d %n%d": the version and code, and where the code starts.
bool parse_status_line(const std::string &line, int *major, int *minor, int *code,
                       size_t *code_pos) {
    size_t i = 0;
    // Takes at most 9 digits, so the value is at most 999999999 and fits an int; no digits at all
    // is a failure.
    auto number = [&](int *out) {
        size_t start = i;
        long v = 0;
        while (i < line.size() && isdigit(static_cast<unsigned char>(line[i])) && i - start < 9)
            v = v * 10 + (line[i++] - '0');
        *out = int(v);
        return i > start;
    };
    if (line.compare(0, 5, "HTTP/") != 0)
        return false;
    i = 5;
    if (!number(major) || i >= line.size() || line[i++] != '.' || !number(minor))
        return false;
    // For "HTTP/1.1 407 Denied" the blanks end at index 9, which becomes code_pos, and the code
    // read from there is 407.
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        i++;
    *code_pos = i;
    return number(code);
}

struct HttpProxyNegotiator final : ProxyNegotiator {
    HttpState state = HttpState::Start;
    strbuf_ptr username = strbuf_make_nm(), password = strbuf_make_nm();
    std::string dest;
    std::string status_line, line, header;
    bool have_header = false;
    // Never null. It starts as kind none, so the first request carries no credentials.
    std::unique_ptr<http_auth_details> auth = std::make_unique<http_auth_details>();
    int http_status = 0;
    size_t status_text_pos = 0;
    // content_length is what the header announced; to_skip counts down the bytes of the body or
    // current chunk still to be dropped.
    uint64_t content_length = 0, to_skip = 0;
    bool chunked = false, close = false, last_chunk = false;
    // True until the configured credentials have been used to answer a challenge; they get one try
    // before the user is asked.
    bool configured_untried = false;
    unsigned nonce_count = 0;
    std::string counted_nonce;
    // Requests sent again without fresh answers from the user.
    int unattended_attempts = 0;
    // Makes the reference on the random pool be taken at most once, and released by the destructor
    // if it was.
    bool holds_random = false;
    ProxyCredentialPrompts creds;

    explicit HttpProxyNegotiator(const ProxyNegotiatorVT *v) : ProxyNegotiator(v) {}
    ~HttpProxyNegotiator() override {
        if (holds_random)
            random_unref();
    }

    void process_queue() override;
    bool step();
    void start();
    void send_request();
    bool read_status_line();
    bool read_headers();
    void process_header(ptrlen text);
    bool skip_then(HttpState next);
    bool read_chunk_size();
    bool read_chunk_end();
    void decide();
    bool ask();
    void resend_unattended();
    // Takes ownership of msg. Setting error also ends the loop in process_queue.
    void fail(char *msg) {
        error.reset(msg);
        state = HttpState::Finished;
    }
    // Returns false so that the reading steps can report the failure and stop in one statement.
    bool line_too_long() {
        fail(dupprintf("HTTP proxy sent a line longer than %zu bytes", HTTP_LINE_MAX));
        return false;
    }
};

void HttpProxyNegotiator::start() {
    Conf *conf = proxy_socket_conf(ps);
    put_datapl(username.get(), ptrlen_from_asciz(conf_get_str(conf, CONF_ProxyUsername)));
    put_datapl(password.get(), ptrlen_from_asciz(conf_get_str(conf, CONF_ProxyPassword)));
    configured_untried = username->len || password->len;

    SocketAddress *addr = proxy_socket_remote_addr(ps);
    char addrtext[SOCKADDR_HOSTNAME_MAX];
    sk_getaddr(addr, addrtext, sizeof(addrtext));
    // A numeric IPv6 address needs brackets, or its colons run into the port's.
    bool brackets = sk_addrtype(addr) == ADDRTYPE_IPV6;
    // An IPv6 address ::1 with port 22 becomes [::1]:22. The same string serves as request target,
    // Host value and Digest uri, which must agree.
    dest = std::string(brackets ? "[" : "") + addrtext + (brackets ? "]" : "") + ":" +
           std::to_string(proxy_socket_remote_port(ps));
    state = HttpState::SendRequest;
}

void HttpProxyNegotiator::send_request() {
    strbuf_ptr req = strbuf_make_nm();
    put_fmt(req.get(), "CONNECT %s HTTP/1.1\r\nHost: %s\r\n", dest.c_str(), dest.c_str());
    // auth still holds the challenge from the last 407, so a resend answers it with whatever
    // credentials are held now.
    if (auth->kind == HTTP_AUTH_BASIC) {
        put_datalit(req.get(), "Proxy-Authorization: Basic ");
        http_basic_credentials(req.get(), ptrlen_from_strbuf(username.get()),
                               ptrlen_from_strbuf(password.get()));
        put_datalit(req.get(), "\r\n");
    } else if (auth->kind == HTTP_AUTH_DIGEST) {
        // The count says how often this nonce has been used: 1 for the first request with a new
        // nonce, 2 if the proxy repeats it, and back to 1 when it changes.
        if (counted_nonce != auth->nonce) {
            counted_nonce = auth->nonce;
            nonce_count = 0;
        }
        nonce_count++;
        if (!holds_random) {
            random_ref();
            holds_random = true;
        }
        // A multiple of three bytes, so the Base64 form is 44 characters with no padding.
        unsigned char cnonce_bytes[33];
        random_read(cnonce_bytes, sizeof(cnonce_bytes));
        put_datalit(req.get(), "Proxy-Authorization: Digest ");
        http_digest_response(req.get(), *auth, ptrlen_from_strbuf(username.get()),
                             ptrlen_from_strbuf(password.get()),
                             make_ptrlen(dest.data(), dest.size()),
                             nonce_count, make_ptrlen(cnonce_bytes, sizeof(cnonce_bytes)));
        smemclr(cnonce_bytes, sizeof(cnonce_bytes));
        put_datalit(req.get(), "\r\n");
    }
    put_datalit(req.get(), "\r\n");
    put_datapl(output, ptrlen_from_strbuf(req.get()));
    req.reset();
    line.clear();
    state = HttpState::StatusLine;
}

bool HttpProxyNegotiator::read_status_line() {
    LineResult r = read_line(input, line);
    if (r == LineResult::Incomplete)
        return false;
    if (r == LineResult::TooLong)
        return line_too_long();
    // These describe one response; a value left from the previous one would make this body be
    // skipped wrongly.
    content_length = 0;
    chunked = false;
    close = false;
    int major, minor;
    if (!parse_status_line(line, &major, &minor, &http_status, &status_text_pos)) {
        fail(dupstr("HTTP response was absent or malformed"));
        return false;
    }
    // Versions before 1.1 close the connection by default; a Connection header read later can
    // still change this.
    if (major < 1 || (major == 1 && minor < 1))
        close = true;
    status_line = std::move(line);
    line.clear();
    // Replaces the old challenge with an error record. That is the lowest kind, so whatever the
    // parser returns for a Proxy-Authenticate header displaces it, and if none comes, decide
    // reports this message.
    if (http_status == 407)
        auth = http_auth_error("no Proxy-Authenticate header seen in HTTP 407 Proxy "
                               "Authentication Required response");
    header.clear();
    have_header = false;
    state = HttpState::Headers;
    return true;
}

bool HttpProxyNegotiator::read_headers() {
    for (;;) {
        // A partial line stays in `line` until the rest arrives.
        LineResult r = read_line(input, line);
        if (r == LineResult::Incomplete)
            return false;
        if (r == LineResult::TooLong)
            return line_too_long();
        std::string l = std::move(line);
        // A moved-from string has unspecified contents, and read_line appends, so it must be
        // emptied.
        line.clear();
        // A line starting with a blank continues the previous header. That is why a header is held
        // back and processed when the next line shows it is complete.
        if (have_header && !l.empty() && (l[0] == ' ' || l[0] == '\t')) {
            if (header.size() + l.size() > HTTP_LINE_MAX) {
                fail(dupprintf("HTTP proxy sent a header longer than %zu bytes",
                               HTTP_LINE_MAX));
                return false;
            }
            header += l;
            continue;
        }
        if (have_header) {
            process_header(make_ptrlen(header.data(), header.size()));
            if (error)
                return false;
        }
        // The blank line ends the headers; the last header was processed just above.
        if (l.empty())
            break;
        header = std::move(l);
        have_header = true;
    }
    // Chunked encoding takes precedence over Content-Length. With neither, to_skip is 0 and the
    // Body state passes straight on.
    if (chunked) {
        state = HttpState::ChunkSize;
    } else {
        to_skip = content_length;
        state = HttpState::Body;
    }
    return true;
}

void HttpProxyNegotiator::process_header(ptrlen text) {
    HeaderCursor c(text);
    std::string name, tok;
    // A line without a name and colon is ignored rather than treated as an error.
    if (!c.get_token(name) || !c.get_separator(':'))
        return;
    if (ieq_str(name, "Connection") || ieq_str(name, "Proxy-Connection")) {
        if (c.get_token(tok)) {
            if (ieq_str(tok, "close"))
                close = true;
            else if (ieq_str(tok, "keep-alive"))
                close = false;
        }
    } else if (ieq_str(name, "Content-Length")) {
        if (!c.get_token(tok) || !parse_decimal_u64(tok, &content_length))
            fail(dupstr("HTTP response had a malformed Content-Length header"));
    } else if (ieq_str(name, "Transfer-Encoding")) {
        // Looks for chunked anywhere in the list. Where no token starts, the cursor is on a
        // separator such as a comma, and stepping over it keeps the loop moving.
        while (!c.at_end()) {
            if (c.get_token(tok)) {
                if (ieq_str(tok, "chunked"))
                    chunked = true;
            } else {
                c.skip_char();
            }
        }
    } else if (ieq_str(name, "Proxy-Authenticate")) {
        // A proxy may send several of these headers; the strongest challenge that parsed is kept,
        // and an error does not displace a usable one.
        std::unique_ptr<http_auth_details> next = http_parse_challenge(c);
        if (http_auth_better(*next, *auth))
            auth = std::move(next);
    }
}

// Drops to_skip bytes of body, then goes on to next.
bool HttpProxyNegotiator::skip_then(HttpState next) {
    while (to_skip && bufchain_size(input)) {
        size_t avail = bufchain_size(input);
        // The smaller value is chosen in 64 bits before narrowing, so a huge announced length is
        // not cut off where size_t is smaller.
        size_t step = to_skip < avail ? size_t(to_skip) : avail;
        bufchain_consume(input, step);
        to_skip -= step;
    }
    // More body is due. The state is unchanged, so the next call resumes with the reduced count.
    if (to_skip)
        return false;
    state = next;
    return true;
}

bool HttpProxyNegotiator::read_chunk_size() {
    LineResult r = read_line(input, line);
    if (r == LineResult::Incomplete)
        return false;
    if (r == LineResult::TooLong)
        return line_too_long();
    uint64_t size = 0;
    for (char ch : line) {
        int v = hex_digit_value(ch);
        if (v < 0) {
            fail(dupprintf("Received bad character 0x%02X in chunk length during HTTP chunked "
                           "transfer encoding",
                           unsigned(static_cast<unsigned char>(ch))));
            return false;
        }
        // Multiplying by 16 would push bits off the top once size exceeds UINT64_MAX / 16. In
        // normal use "1a" gives 1, then 1 * 16 + 10 = 26.
        if (size > (UINT64_MAX >> 4)) {
            fail(dupstr("Chunk length too large during HTTP chunked transfer encoding"));
            return false;
        }
        size = size * 16 + unsigned(v);
    }
    line.clear();
    // A zero size marks the final chunk. It still passes through ChunkData, which has nothing to
    // drop, and ChunkEnd, which takes the closing CRLF.
    last_chunk = size == 0;
    to_skip = size;
    state = HttpState::ChunkData;
    return true;
}

bool HttpProxyNegotiator::read_chunk_end() {
    char crlf[2];
    // Takes both bytes or neither, so a CR arriving alone is left in place until the LF follows.
    if (!bufchain_try_fetch_consume(input, crlf, 2))
        return false;
    if (crlf[0] != '\r' || crlf[1] != '\n') {
        fail(dupstr("Missing CRLF after chunk during HTTP chunked transfer encoding"));
        return false;
    }
    state = last_chunk ? HttpState::Decide : HttpState::ChunkSize;
    return true;
}

void HttpProxyNegotiator::resend_unattended() {
    // Five resends are allowed and the sixth call fails. Without the limit, a proxy that kept
    // answering with stale challenges would be retried forever.
    if (++unattended_attempts > HTTP_MAX_UNATTENDED_ATTEMPTS) {
        fail(dupprintf("HTTP proxy refused authentication %d times in a row; giving up",
                       HTTP_MAX_UNATTENDED_ATTEMPTS));
        return;
    }
    state = HttpState::SendRequest;
}

void HttpProxyNegotiator::decide() {
    // Success: bytes following the response are left in the input buffer untouched.
    if (http_status >= 200 && http_status <= 299) {
        done = true;
        state = HttpState::Finished;
        return;
    }
    if (http_status != 407) {
        // Starts the message at the code, so "HTTP/1.1 403 Forbidden" is reported as "HTTP
        // response 403 Forbidden".
        fail(dupprintf("HTTP response %s", status_line.c_str() + status_text_pos));
        return;
    }
    // Done before choosing how to answer, so it applies equally to an immediate resend and to one
    // made after prompting.
    if (close) {
        // Whatever else came on this connection (a body that runs to the
        // close) is not the next response.
        reconnect = true;
        bufchain_clear(input);
    }
    if (auth->kind == HTTP_AUTH_ERROR) {
        fail(dupstr(auth->error.c_str()));
        return;
    }
    // The first request went out without credentials, so this challenge is the first chance to use
    // the configured ones.
    if (configured_untried) {
        configured_untried = false;
        resend_unattended();
        return;
    }
    // Stale means the nonce has expired, not that the password was wrong, so the same credentials
    // are sent again with the new nonce.
    if (auth->stale) {
        resend_unattended();
        return;
    }
    if (!itr) {
        fail(dupstr("HTTP proxy requested authentication which we do not have"));
        return;
    }
    proxy_credential_prompts_start(&creds, ps, "HTTP proxy authentication", username->len == 0,
                                   true);
    state = HttpState::Prompting;
}

bool HttpProxyNegotiator::ask() {
    // While the answer is pending the state stays at Prompting, so the next process_queue call
    // comes back here.
    switch (proxy_credential_prompts_ask(&creds, this, itr, username.get(), password.get())) {
    case ProxyPromptResult::Pending:
        return false;
    case ProxyPromptResult::Ended:
        state = HttpState::Finished;
        return false;
    case ProxyPromptResult::Answered:
        break;
    }
    // Fresh answers from the user restore the full allowance of unattended resends.
    unattended_attempts = 0;
    state = HttpState::SendRequest;
    return true;
}

// One step of the routine; false when it must wait for input or an answer.
bool HttpProxyNegotiator::step() {
    switch (state) {
    case HttpState::Start:
        start();
        return true;
    case HttpState::SendRequest:
        send_request();
        return true;
    case HttpState::StatusLine:
        return read_status_line();
    case HttpState::Headers:
        return read_headers();
    case HttpState::Body:
        return skip_then(HttpState::Decide);
    case HttpState::ChunkSize:
        return read_chunk_size();
    case HttpState::ChunkData:
        return skip_then(HttpState::ChunkEnd);
    case HttpState::ChunkEnd:
        return read_chunk_end();
    case HttpState::Decide:
        // True even when decide has finished or failed; process_queue then stops on its flags
        // before another step.
        decide();
        return true;
    case HttpState::Prompting:
        return ask();
    case HttpState::Finished:
        return false;
    }
    return false;
}

void HttpProxyNegotiator::process_queue() {
    // The flags are tested before each step, so nothing more is read from input once the outcome
    // is settled.
    while (!done && !error && !aborted && step()) {
    }
}

ProxyNegotiator *http_new(const ProxyNegotiatorVT *vt) { return new HttpProxyNegotiator(vt); }

} // namespace

const ProxyNegotiatorVT http_proxy_negotiator_vt = {http_new, "HTTP"};
