// Deterministic signature nonces (RFC 6979, section 3.2): k derived from the
// private key and the message by HMAC, so signing needs no random numbers
// and a weak random generator cannot leak the key.
#pragma once

#include "crypto/mpint.h"

struct hash_desc;
struct RFC6979;

// Returns k with 1 <= k < q. q must be at least 2.
mpint *rfc6979(const hash_desc *hash, const mpint *q, const mpint *x, ptrlen message);

// The steps, for callers that want more than the first acceptable k.
RFC6979 *rfc6979_new(const hash_desc *hash, const mpint *q, const mpint *x);
void rfc6979_setup(RFC6979 *s, ptrlen message);
// A candidate k; *ok is 1 when 1 <= k < q. The state moves on either way.
mpint *rfc6979_attempt(RFC6979 *s, unsigned *ok);
void rfc6979_free(RFC6979 *s);
