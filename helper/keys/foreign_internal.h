// What the foreign key formats share: their line-based text armour, PEM
// armour lines, and integer conversions.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "keys/foreign.h"
#include "runtime/marshal.h"
#include "runtime/strbuf.h"

// The next line of src without its line end (a line feed, with one carriage
// return before it dropped); a view into src. False, with "unexpected end of
// file", when no bytes are left.
bool keytext_line(BinarySource *src, ptrlen *line, const char **error);

struct keytext_block_opts {
    bool (*is_end)(ptrlen line);
    bool headers;      // "name: value" lines may precede the body
    bool continuation; // a header line ending in a backslash goes on
};
using keytext_header_fn = std::function<bool(ptrlen name, ptrlen value, const char **error)>;

// Reads the lines after a begin line, up to and including the end line:
// headers go to on_header, body lines are base64-decoded into body. An empty
// body fails with "key body not present".
bool keytext_read_block(BinarySource *src, const keytext_block_opts &opts,
                        const keytext_header_fn &on_header, strbuf *body, const char **error);

// RFC 7468 armour: "-----BEGIN label-----" / "-----END label-----".
bool pem_armour_label(ptrlen line, bool end, ptrlen *label);
void pem_put_armour(BinarySink *bs, bool end, const char *label);

// An unsigned big-endian integer without its leading zero bytes.
ptrlen be_strip_leading_zeros(ptrlen bytes);
// An unsigned big-endian integer as an SSH-2 mpint string.
void put_mp_ssh2_from_be(BinarySink *bs, ptrlen bytes);

// The SSH public and private blobs of RSA and DSA keys from their integers
// as unsigned big-endian bytes.
void rsa_blobs_from_be(BinarySink *pub, BinarySink *priv, ptrlen e, ptrlen n, ptrlen d, ptrlen p,
                       ptrlen q, ptrlen iqmp);
void dsa_blobs_from_be(BinarySink *pub, BinarySink *priv, ptrlen p, ptrlen q, ptrlen g, ptrlen y,
                       ptrlen x);
// The key from its blobs with the comment, or no key with "unable to
// create key data structure" when they do not make a valid key.
userkey_pair foreign_make_key(const keyalg *alg, strbuf *pub, strbuf *priv, std::string comment,
                              const char **errmsg);

// Write the error text (when wanted) and return no key, or
// ssh2_wrong_passphrase.
userkey_pair foreign_fail(const char **errmsg, const char *text);
userkey_pair foreign_wrong_passphrase(const char **errmsg, const char *text);
// Reads the first line, which must be exactly begin (else mismatch).
bool keytext_expect_line(BinarySource *src, const char *begin, const char *mismatch,
                         const char **error);

// The ASN.1 BER item reader of the PEM format.
struct ber_item {
    unsigned id_class; // the top two bits of the identifier, shifted down
    bool constructed;
    unsigned tag;
    ptrlen content;
};
bool ber_read_item(BinarySource *src, ber_item *item);
// DER writers: an item's length, and a whole primitive item.
void der_put_length(BinarySink *bs, size_t len);
void der_put_item(BinarySink *bs, unsigned char id, ptrlen content);
