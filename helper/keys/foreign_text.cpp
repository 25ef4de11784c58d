// The text armour of the foreign key formats, and the small ASN.1 reader
// and writer of the PEM format.
#include <cstring>

#include "keys/foreign_internal.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

// Turns armoured text into bytes and converts integers and key blobs between encodings, for the
// format readers and writers to build on. A reader first checks the begin line with
// keytext_expect_line or pem_armour_label, then lets keytext_read_block pull lines through
// keytext_line, passing headers to a callback and body text to a base64 collector. The integers it
// finds go through the blob builders, and foreign_make_key makes the key. Failures are reported by
// a false or empty result plus an error text.
bool keytext_line(BinarySource *src, ptrlen *line, const char **error) {
    if (get_err(src) || get_avail(src) == 0) {
        *error = "unexpected end of file";
        return false;
    }
    *line = get_chomped_line(src);
    return true;
}

namespace {

constexpr const char BASE64_CHARS[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

// Base64 groups of four, collected across line ends.
struct base64_collector {
    char quad[4] = {};
    int n = 0;
    strbuf *out;

    explicit base64_collector(strbuf *o) : out(o) {}
    ~base64_collector() { smemclr(quad, sizeof(quad)); }

    bool add(ptrlen text) {
        const char *p = static_cast<const char *>(text.ptr);
        for (size_t i = 0; i < text.len; i++) {
            quad[n++] = p[i];
            if (n == 4) {
                unsigned char bytes[3];
                int got = base64_decode_atom(quad, bytes);
                n = 0;
                // A group can give fewer than three bytes: "QUJD" decodes to 3, but "QQ==" to only
                // 1. A result of zero or less means the group is not valid base64.
                if (got <= 0)
                    return false;
                put_data(out, bytes, size_t(got));
                smemclr(bytes, sizeof(bytes));
            }
        }
        return true;
    }
};

} // namespace

bool keytext_read_block(BinarySource *src, const keytext_block_opts &opts,
                        const keytext_header_fn &on_header, strbuf *body, const char **error) {
    base64_collector b64(body);
    bool seen_body = false;
    strbuf_ptr joined(strbuf_new_nm());
    for (;;) {
        ptrlen line;
        if (!keytext_line(src, &line, error))
            return false;
        if (opts.is_end(line))
            break;
        // A colon is not in the base64 alphabet, so its presence is enough to tell a header from a
        // body line.
        if (opts.headers && memchr(line.ptr, ':', line.len)) {
            if (seen_body) {
                *error = "header found in body of key data";
                return false;
            }
            strbuf_shrink_to(joined.get(), 0);
            put_datapl(joined.get(), line);
            // Tests the joined text anew after each line, so a header can run over several lines:
            // "ab\" followed by "cd" becomes "abcd". The end line is not looked for here, and
            // running out of input is an error.
            while (opts.continuation && joined->len && joined->s[joined->len - 1] == '\\') {
                strbuf_shrink_by(joined.get(), 1);
                if (!keytext_line(src, &line, error))
                    return false;
                put_datapl(joined.get(), line);
            }
            // Cannot be null: the first line contained a colon, and the loop above removes only
            // backslashes.
            const char *colon = static_cast<const char *>(memchr(joined->s, ':', joined->len));
            ptrlen name = make_ptrlen(joined->s, size_t(colon - joined->s));
            const char *v = colon + 1;
            const char *end = joined->s + joined->len;
            while (v < end && (*v == ' ' || *v == '\t'))
                v++;
            // name and value point into joined, which the next header overwrites, so the callback
            // must copy what it wants to keep.
            if (!on_header(name, make_ptrlen(v, size_t(end - v)), error))
                return false;
            continue;
        }
        // Set by any line that is not a header, even an empty one, after which a further header is
        // an error.
        seen_body = true;
        size_t used = 0;
        const char *p = static_cast<const char *>(line.ptr);
        // The line counts up to its first character outside the alphabet, and the rest is ignored.
        // The separate p[used] test is needed because strchr would match a zero byte against the
        // string's terminator.
        while (used < line.len && p[used] && strchr(BASE64_CHARS, p[used]))
            used++;
        if (!b64.add(make_ptrlen(p, used))) {
            *error = "invalid base64 encoding";
            return false;
        }
    }
    if (body->len == 0) {
        *error = "key body not present";
        return false;
    }
    return true;
}

bool pem_armour_label(ptrlen line, bool end, ptrlen *label) {
    ptrlen rest, inner;
    if (!ptrlen_startswith(line, end ? PTRLEN_LITERAL("-----END ") : PTRLEN_LITERAL("-----BEGIN "),
                           &rest) ||
        !ptrlen_endswith(rest, PTRLEN_LITERAL("-----"), &inner))
        return false;
    *label = inner;
    return true;
}

void pem_put_armour(BinarySink *bs, bool end, const char *label) {
    put_fmt(bs, "-----%s %s-----\n", end ? "END" : "BEGIN", label);
}

// Returns a view into the same bytes, with length 0 when the value is zero or empty.
ptrlen be_strip_leading_zeros(ptrlen bytes) {
    const unsigned char *p = static_cast<const unsigned char *>(bytes.ptr);
    size_t n = bytes.len;
    while (n && *p == 0) {
        p++;
        n--;
    }
    return make_ptrlen(p, n);
}

void put_mp_ssh2_from_be(BinarySink *bs, ptrlen bytes) {
    ptrlen v = be_strip_leading_zeros(bytes);
    const unsigned char *p = static_cast<const unsigned char *>(v.ptr);
    size_t n = v.len;
    // An mpint is signed, so a set top bit would read as negative without a zero byte in front.
    // The value 80 is written as length 2 and bytes 00 80, 7F as length 1 and byte 7F, and zero as
    // length 0 alone.
    if (n && (*p & 0x80)) {
        put_uint32(bs, n + 1);
        put_byte(bs, 0);
    } else {
        put_uint32(bs, n);
    }
    put_data(bs, p, n);
}

userkey_pair foreign_fail(const char **errmsg, const char *text) {
    if (errmsg)
        *errmsg = text;
    return nullptr;
}

userkey_pair foreign_wrong_passphrase(const char **errmsg, const char *text) {
    if (errmsg)
        *errmsg = text;
    return ssh2_wrong_passphrase;
}

void rsa_blobs_from_be(BinarySink *pub, BinarySink *priv, ptrlen e, ptrlen n, ptrlen d, ptrlen p,
                       ptrlen q, ptrlen iqmp) {
    put_stringz(pub, "ssh-rsa");
    for (ptrlen x : {e, n})
        put_mp_ssh2_from_be(pub, x);
    // The private blob carries no algorithm name. ssh_key_new_priv gets the algorithm separately,
    // and the integers must stay in this order.
    for (ptrlen x : {d, p, q, iqmp})
        put_mp_ssh2_from_be(priv, x);
}

void dsa_blobs_from_be(BinarySink *pub, BinarySink *priv, ptrlen p, ptrlen q, ptrlen g, ptrlen y,
                       ptrlen x) {
    put_stringz(pub, "ssh-dss");
    for (ptrlen v : {p, q, g, y})
        put_mp_ssh2_from_be(pub, v);
    put_mp_ssh2_from_be(priv, x);
}

userkey_pair foreign_make_key(const keyalg *alg, strbuf *pub, strbuf *priv, std::string comment,
                              const char **errmsg) {
    keyobj_ptr k(ssh_key_new_priv(alg, ptrlen_from_strbuf(pub), ptrlen_from_strbuf(priv)));
    if (!k)
        return foreign_fail(errmsg, "unable to create key data structure");
    // Cleared on success so that the caller is not left with an older text.
    if (errmsg)
        *errmsg = nullptr;
    return userkey_pair(std::move(k), std::move(comment));
}

bool keytext_expect_line(BinarySource *src, const char *begin, const char *mismatch,
                         const char **error) {
    ptrlen line;
    if (!keytext_line(src, &line, error))
        return false;
    if (!ptrlen_eq_string(line, begin)) {
        *error = mismatch;
        return false;
    }
    return true;
}

bool ber_read_item(BinarySource *src, ber_item *item) {
    // The byte 30 splits into class 0, constructed, tag 16; A0 gives class 2, constructed, tag 0.
    unsigned char id = get_byte(src);
    item->id_class = id >> 6;
    item->constructed = (id & 0x20) != 0;
    item->tag = id & 0x1F;
    if (item->tag == 31) {
        // Long tag numbers; no format here uses one, so anything past a
        // few bytes is refused rather than allowed to overflow.
        item->tag = 0;
        for (int i = 0;; i++) {
            unsigned char b = get_byte(src);
            // Allows four bytes of seven bits each, so the tag stays within 28 bits. The bytes 81
            // 00 give (1 << 7) | 0 = 128.
            if (get_err(src) || i >= 4)
                return false;
            item->tag = (item->tag << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
    }
    size_t len = get_byte(src);
    // With the top bit set, the low seven bits count the length bytes that follow: 82 01 2C means
    // two bytes and a length of 300.
    if (len & 0x80) {
        size_t nbytes = len & 0x7F;
        if (nbytes == 0 || nbytes > sizeof(uint32_t))
            return false; // indefinite or absurd lengths
        len = 0;
        while (nbytes--)
            len = (len << 8) | get_byte(src);
    }
    if (get_err(src))
        return false;
    // Fails through get_err when the stated length runs past the end of src.
    item->content = get_data(src, len);
    return !get_err(src);
}

void der_put_length(BinarySink *bs, size_t len) {
    if (len < 128) {
        put_byte(bs, static_cast<unsigned char>(len));
        return;
    }
    // Counts the bytes len needs, then writes them from the highest down. For 300 that is two,
    // giving 82 01 2C, the form ber_read_item reads back.
    int n = 0;
    for (size_t l = len; l; l >>= 8)
        n++;
    put_byte(bs, static_cast<unsigned char>(0x80 | n));
    while (n--)
        put_byte(bs, static_cast<unsigned char>(len >> (8 * n)));
}

void der_put_item(BinarySink *bs, unsigned char id, ptrlen content) {
    put_byte(bs, id);
    der_put_length(bs, content.len);
    put_datapl(bs, content);
}
