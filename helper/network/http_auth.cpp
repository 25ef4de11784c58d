// HTTP proxy authentication: header tokens, Proxy-Authenticate challenges,
// and the Basic and Digest answers to them.
#include "network/http_auth.h"

#include <cstring>
#include <string>
#include <strings.h>

#include "crypto/hash.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

// Turns the value of a Proxy-Authenticate header into an http_auth_details record and builds the
// credentials that answer it. HeaderCursor supplies the tokens, http_parse_challenge fills the
// record, and http_auth_better chooses between records when several arrive. Parse failures come
// back as records of kind error carrying a message, not as null. The table here ties parsing to
// answering: digest_hash is an index into it, so its rows must stay in the order of the
// HTTP_DIGEST_ constants. A row that is not accepted is recognised by name but refused during
// parsing, and the Digest answer asserts that it never gets one.
const http_digest_hash httphashes[3] = {
    {"MD5", &ssh_md5, 16, true},
    {"SHA-256", &ssh_sha256, 32, true},
    {"SHA-512-256", nullptr, 32, false},
};

http_auth_ptr http_auth_error(const char *detail) {
    auto a = std::make_unique<http_auth_details>();
    a->kind = HTTP_AUTH_ERROR;
    a->error = std::string("Unable to parse auth header from HTTP proxy: ") + detail;
    return a;
}

// ---------------------------------------------------------------------------
// Tokens

static bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n'; }
// strchr also matches the terminating NUL of its string, so without the first test a NUL byte
// would count as a separator.
static bool is_separator(char c) { return c && strchr("\"(),/:;<>=?@[\\]{}", c); }

void HeaderCursor::skip_ws() {
    const char *p = static_cast<const char *>(text.ptr);
    while (pos < text.len && is_ws(p[pos]))
        pos++;
}

// Moves past blanks first, so trailing white space counts as the end.
bool HeaderCursor::at_end() {
    skip_ws();
    return pos >= text.len;
}

// Stops at a blank or separator without consuming it: on realm="x" it yields realm and leaves the
// cursor at the equals sign. An empty token is a failure.
bool HeaderCursor::get_token(std::string &out) {
    skip_ws();
    const char *p = static_cast<const char *>(text.ptr);
    size_t start = pos;
    while (pos < text.len && !is_ws(p[pos]) && !is_separator(p[pos]))
        pos++;
    out.assign(p + start, pos - start);
    return pos > start;
}

bool HeaderCursor::get_quoted(std::string &out) {
    skip_ws();
    const char *p = static_cast<const char *>(text.ptr);
    if (pos >= text.len || p[pos] != '"')
        return false;
    // Scan with a separate index and move pos only once the closing quote is found, so a failed
    // read leaves the cursor on the opening quote.
    size_t i = pos + 1;
    out.clear();
    while (i < text.len && p[i] != '"') {
        // A backslash is dropped and the byte after it taken literally, so an escaped quote does
        // not end the string.
        if (p[i] == '\\' && i + 1 < text.len)
            i++;
        out.push_back(p[i++]);
    }
    if (i >= text.len)
        return false; // not closed on this line
    pos = i + 1;
    return true;
}

// The fallback cannot misread an unclosed string as a token: the cursor is then still on the
// quote, which is a separator, so get_token fails too.
bool HeaderCursor::get_token_or_quoted(std::string &out) {
    return get_quoted(out) || get_token(out);
}

bool HeaderCursor::get_separator(char c) {
    skip_ws();
    if (pos < text.len && static_cast<const char *>(text.ptr)[pos] == c) {
        pos++;
        return true;
    }
    return false;
}

bool ieq_str(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

bool parse_decimal_u64(const std::string &s, uint64_t *out) {
    if (s.empty())
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        unsigned d = unsigned(c - '0');
        // Tests for overflow before multiplying. With v at 1844674407370955161, a next digit of 5
        // gives exactly UINT64_MAX and passes, while 6 is refused. The output is left untouched on
        // failure.
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

// ---------------------------------------------------------------------------
// Challenges

static bool qop_includes_auth(const std::string &list) {
    size_t i = 0;
    while (i < list.size()) {
        size_t j = list.find_first_of(", \t", i);
        if (j == std::string::npos)
            j = list.size();
        // The length test keeps longer names from matching by prefix. For "auth-int,auth" the
        // first item has 8 characters and is passed over; the second has 4 and matches. Empty
        // items between adjacent separators have length 0.
        if (j - i == 4 && strncasecmp(list.c_str() + i, "auth", 4) == 0)
            return true;
        i = j + 1;
    }
    return false;
}

http_auth_ptr http_parse_challenge(HeaderCursor &c) {
    std::string scheme;
    if (!c.get_token(scheme))
        return http_auth_error("parse error");
    auto a = std::make_unique<http_auth_details>();
    // Parameters after Basic, such as a realm, are not read, since the answer does not depend on
    // them.
    if (ieq_str(scheme, "Basic")) {
        a->kind = HTTP_AUTH_BASIC;
        return a;
    }
    if (!ieq_str(scheme, "Digest")) {
        std::string msg = str_printf("authentication type '%s' not supported", scheme.c_str());
        http_auth_ptr e = http_auth_error(msg.c_str());
        return e;
    }

    // value is scratch space: parameters with names not handled below are read into it and
    // dropped, so an unfamiliar extension does not spoil the challenge.
    std::string name, value;
    while (!c.at_end()) {
        if (!c.get_token(name) || !c.get_separator('='))
            return http_auth_error("parse error in Digest header");
        if (ieq_str(name, "realm") || ieq_str(name, "nonce") || ieq_str(name, "opaque")) {
            std::string *field = ieq_str(name, "realm")   ? &a->realm
                                 : ieq_str(name, "nonce") ? &a->nonce
                                                          : &a->opaque;
            // The three are sent back inside our request: a control byte in
            // one (not legal in a quoted string) would break its lines.
            auto has_ctl = [](const std::string &v) {
                for (unsigned char ch : v)
                    if ((ch < 0x20 && ch != '\t') || ch == 0x7f)
                        return true;
                return false;
            };
            if (!c.get_quoted(*field) || has_ctl(*field)) {
                std::string detail = "parse error in Digest " + std::string(
                    field == &a->realm ? "realm" : field == &a->nonce ? "nonce" : "opaque") +
                    " field";
                return http_auth_error(detail.c_str());
            }
            // Recorded separately from the text, so that an opaque value that is present but empty
            // is still sent back.
            if (field == &a->opaque)
                a->opaque_present = true;
        } else if (ieq_str(name, "stale") || ieq_str(name, "userhash")) {
            bool is_stale = ieq_str(name, "stale");
            if (!c.get_token(value))
                return http_auth_error(is_stale ? "parse error in Digest stale field"
                                                : "parse error in Digest userhash field");
            (is_stale ? a->stale : a->userhash) = ieq_str(value, "true");
        } else if (ieq_str(name, "algorithm")) {
            if (!c.get_token_or_quoted(value))
                return http_auth_error("parse error in Digest algorithm field");
            // Keeps an unknown name (-1) apart from a listed hash that is not accepted, as the two
            // get different messages. With no algorithm parameter the record keeps its default,
            // MD5.
            int found = -1;
            for (int i = 0; i < int(std::size(httphashes)); i++)
                if (ieq_str(value, httphashes[i].name))
                    found = i;
            if (found < 0 || !httphashes[found].accepted) {
                std::string msg = str_printf(found < 0 ? "Digest hash algorithm '%s' not recognised"
                                                : "Digest hash algorithm '%s' not supported",
                                      value.c_str());
                http_auth_ptr e = http_auth_error(msg.c_str());
                return e;
            }
            a->digest_hash = found;
        } else if (ieq_str(name, "qop")) {
            if (!c.get_quoted(value))
                return http_auth_error("parse error in Digest qop field");
            if (!qop_includes_auth(value)) {
                std::string msg = str_printf("quality-of-protection list \"%s\" does not include our "
                                      "only supported option \"auth\"",
                                      value.c_str());
                http_auth_ptr e = http_auth_error(msg.c_str());
                return e;
            }
        } else if (!c.get_token_or_quoted(value)) {
            return http_auth_error("parse error in Digest header");
        }
        // Parameters must be separated by a comma. One trailing comma is tolerated, because the
        // loop then finds the end.
        if (!c.at_end() && !c.get_separator(','))
            return http_auth_error("parse error in Digest header");
    }
    a->kind = HTTP_AUTH_DIGEST;
    return a;
}

// Relies on the numeric order of the kinds: error, none, Basic, Digest. Between two Digest
// challenges the higher hash index wins, so MD5 (0) does not displace SHA-256 (1). On a tie the
// newer record replaces the older, which also makes the latest error the one reported.
bool http_auth_better(const http_auth_details &cand, const http_auth_details &cur) {
    if (cand.kind != cur.kind)
        return cand.kind > cur.kind;
    return cand.kind != HTTP_AUTH_DIGEST || cand.digest_hash >= cur.digest_hash;
}

// ---------------------------------------------------------------------------
// Answers

void http_basic_credentials(BinarySink *out, ptrlen user, ptrlen password) {
    strbuf_ptr plain = strbuf_make_nm();
    put_datapl(plain.get(), user);
    put_byte(plain.get(), ':');
    put_datapl(plain.get(), password);
    char atom[4];
    // Encodes three bytes at a time, with one or two in the last group. User "ab" and password "c"
    // make the 4 bytes "ab:c", hence groups of 3 and 1 and 8 output characters.
    for (size_t i = 0; i < plain->len; i += 3) {
        size_t n = plain->len - i < 3 ? plain->len - i : 3;
        base64_encode_atom(plain->u + i, int(n), atom);
        put_data(out, atom, 4);
    }
    // The last group may hold part of the password, so it is wiped from the stack.
    smemclr(atom, sizeof(atom));
    plain.reset();
}

// Lower-case hex of H over data, appended to out.
static void put_hex_hash(strbuf *out, const hash_desc *alg, ptrlen data) {
    unsigned char digest[MAX_HASH_LEN];
    hash_simple(alg, data, digest);
    for (size_t i = 0; i < alg->hlen; i++)
        put_fmt(out, "%02x", digest[i]);
    smemclr(digest, sizeof(digest));
}

// A quoted string as HTTP writes one: backslash before '"' and '\'.
static void put_quoted(BinarySink *out, ptrlen s) {
    put_byte(out, '"');
    const char *p = static_cast<const char *>(s.ptr);
    for (size_t i = 0; i < s.len; i++) {
        if (p[i] == '"' || p[i] == '\\')
            put_byte(out, '\\');
        put_byte(out, static_cast<unsigned char>(p[i]));
    }
    put_byte(out, '"');
}

static ptrlen pl(const std::string &s) { return make_ptrlen(s.data(), s.size()); }

void http_digest_response_for(BinarySink *out, const http_auth_details &auth, ptrlen method,
                              ptrlen user, ptrlen password, ptrlen uri, unsigned nonce_count,
                              ptrlen cnonce_bytes) {
    // digest_hash must be a valid index; the parser stores accepted rows alone.
    const http_digest_hash &h = httphashes[auth.digest_hash];
    vn_assert(h.accepted);

    strbuf_ptr cnonce = strbuf_make();
    // The Base64 text, not the raw bytes, is both hashed and sent. It contains no quote or
    // backslash, so it can go between quotes unescaped.
    base64_encode_bs(cnonce.get(), cnonce_bytes, 0);

    strbuf_ptr in = strbuf_make_nm(), ha1 = strbuf_make_nm(), ha2 = strbuf_make_nm(),
               response = strbuf_make_nm();
    // First hash: user, realm and password joined by colons. The plain user name goes in here even
    // when userhash is set.
    put_datapl(in.get(), user);
    put_byte(in.get(), ':');
    put_datapl(in.get(), pl(auth.realm));
    put_byte(in.get(), ':');
    put_datapl(in.get(), password);
    put_hex_hash(ha1.get(), h.alg, ptrlen_from_strbuf(in.get()));

    // The buffer is reused for each hash input and must be emptied first, or the previous input
    // would be hashed along with the new one.
    strbuf_shrink_to(in.get(), 0);
    put_datapl(in.get(), method);
    put_byte(in.get(), ':');
    put_datapl(in.get(), uri);
    put_hex_hash(ha2.get(), h.alg, ptrlen_from_strbuf(in.get()));

    char nc[9];
    // Eight hex digits plus the NUL, so a count of 10 becomes 0000000a. The same text goes into
    // the hash and the header, as the proxy recomputes the hash from what it receives.
    snprintf(nc, sizeof(nc), "%08x", nonce_count);

    strbuf_shrink_to(in.get(), 0);
    // Formatting the nonce with %s loses nothing, because the parser refuses control bytes, NUL
    // included.
    put_fmt(in.get(), "%s:%s:%s:%s:auth:%s", ha1->s, auth.nonce.c_str(), nc, cnonce->s, ha2->s);
    put_hex_hash(response.get(), h.alg, ptrlen_from_strbuf(in.get()));

    strbuf_ptr sent_user = strbuf_make_nm();
    // With userhash, the hash of user and realm is sent in place of the name, and the parameter at
    // the end says so.
    if (auth.userhash) {
        strbuf_shrink_to(in.get(), 0);
        put_datapl(in.get(), user);
        put_byte(in.get(), ':');
        put_datapl(in.get(), pl(auth.realm));
        put_hex_hash(sent_user.get(), h.alg, ptrlen_from_strbuf(in.get()));
    } else {
        put_datapl(sent_user.get(), user);
    }

    put_datalit(out, "username=");
    // The hashes above use the unescaped values, and escaping is added just for the header. A
    // realm holding a quote is hashed as it is and sent with a backslash before the quote.
    put_quoted(out, ptrlen_from_strbuf(sent_user.get()));
    put_datalit(out, ", realm=");
    put_quoted(out, pl(auth.realm));
    put_datalit(out, ", uri=");
    put_quoted(out, uri);
    put_fmt(out, ", algorithm=%s", h.name);
    put_datalit(out, ", nonce=");
    put_quoted(out, pl(auth.nonce));
    put_fmt(out, ", nc=%s, cnonce=\"%s\", qop=auth, response=\"%s\"", nc, cnonce->s,
            response->s);
    if (auth.opaque_present) {
        put_datalit(out, ", opaque=");
        put_quoted(out, pl(auth.opaque));
    }
    if (auth.userhash)
        put_datalit(out, ", userhash=true");

    sent_user.reset();
    response.reset();
    ha2.reset();
    ha1.reset();
    in.reset();
    cnonce.reset();
}
