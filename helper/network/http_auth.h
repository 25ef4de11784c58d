// HTTP proxy authentication: the header tokenizer, challenge parsing, and
// the Basic and Digest credentials. Kept apart from the negotiator so the
// parsing and the arithmetic can be checked on their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/marshal.h"

struct hash_desc;

// Longest status, header or chunk-size line accepted from a proxy, and
// the most requests sent again without a fresh answer from the user.
constexpr size_t HTTP_LINE_MAX = 16384;
constexpr int HTTP_MAX_UNATTENDED_ATTEMPTS = 5;

enum { HTTP_AUTH_ERROR = 0, HTTP_AUTH_NONE = 1, HTTP_AUTH_BASIC = 2, HTTP_AUTH_DIGEST = 3 };

// The Digest hashes, by index in challenges and records.
enum { HTTP_DIGEST_MD5 = 0, HTTP_DIGEST_SHA256 = 1, HTTP_DIGEST_SHA512_256 = 2 };
struct http_digest_hash {
    const char *name; // as in headers
    const hash_desc *alg;
    size_t length;
    bool accepted;
};
extern const http_digest_hash httphashes[3];

struct http_auth_details {
    int kind = HTTP_AUTH_NONE;
    int digest_hash = HTTP_DIGEST_MD5;
    bool stale = false, opaque_present = false, userhash = false;
    std::string realm, nonce, opaque;
    std::string error;
};
using http_auth_ptr = std::unique_ptr<http_auth_details>;

// A record of kind error: "Unable to parse auth header from HTTP proxy: "
// and detail.
http_auth_ptr http_auth_error(const char *detail);

// Reads header tokens and quoted strings from one (joined) header line.
struct HeaderCursor {
    ptrlen text;
    size_t pos = 0;
    explicit HeaderCursor(ptrlen t) : text(t) {}
    void skip_ws();
    bool at_end();
    void skip_char() { pos++; }
    bool get_token(std::string &out);
    bool get_quoted(std::string &out);
    bool get_token_or_quoted(std::string &out);
    bool get_separator(char c);
};

bool ieq_str(const std::string &a, const char *b);
bool parse_decimal_u64(const std::string &s, uint64_t *out);

// Parses the value of a Proxy-Authenticate header (the cursor is just past
// the colon).
http_auth_ptr http_parse_challenge(HeaderCursor &c);
// Whether a newly parsed challenge replaces the current one.
bool http_auth_better(const http_auth_details &cand, const http_auth_details &cur);

// The Base64 form of user ":" password.
void http_basic_credentials(BinarySink *out, ptrlen user, ptrlen password);
// The Digest parameters after "Digest ", for a request with this method
// and uri; cnonce_bytes go out in Base64.
void http_digest_response_for(BinarySink *out, const http_auth_details &auth, ptrlen method,
                              ptrlen user, ptrlen password, ptrlen uri, unsigned nonce_count,
                              ptrlen cnonce_bytes);
inline void http_digest_response(BinarySink *out, const http_auth_details &auth, ptrlen user,
                                 ptrlen password, ptrlen dest, unsigned nonce_count,
                                 ptrlen cnonce_bytes) {
    http_digest_response_for(out, auth, ptrlen_from_asciz("CONNECT"), user, password, dest,
                             nonce_count, cnonce_bytes);
}
