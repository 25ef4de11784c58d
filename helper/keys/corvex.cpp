// The commercial SSH vendor's private key format (corvex): RSA and DSA
// keys, integers as bit counts and bytes, optionally triple-DES encrypted
// under an MD5-derived key.
#include <cstring>
#include <memory>
#include <string>

#include "crypto/dsa.h"
#include "crypto/hash.h"
#include "crypto/mpint.h"
#include "crypto/random_pool.h"
#include "crypto/rsa.h"
#include "keys/foreign_internal.h"
#include "keys/keyfile.h"
#include "keys/zvk.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

// Reads and writes RSA and DSA private keys as armoured text around a binary body. On reading,
// load_corvex_key undoes the armour, corvex_body_prefix takes the key type and cipher name from
// the decoded bytes, and corvex_read decrypts if needed and turns the integers into SSH blobs for
// foreign_make_key. corvex_write follows the same path backwards, while corvex_encrypted stops
// after the prefix. Both directions share this key derivation, so a change to the 32 bytes it puts
// in out would leave existing encrypted files unreadable.
void corvex_derivekey(ptrlen passphrase, unsigned char *out) {
    hash_ptr h = ssh_hash_make(&ssh_md5);
    put_datapl(h.get(), passphrase);
    ssh_hash_digest(h.get(), out);
    h = ssh_hash_make(&ssh_md5);
    put_datapl(h.get(), passphrase);
    // The second half depends on the first: bytes 0 to 15 are MD5(passphrase), and bytes 16 to 31
    // are MD5(passphrase followed by those 16 bytes). The first digest must therefore be in out
    // before this line runs.
    put_data(h.get(), out, 16);
    ssh_hash_digest(h.get(), out + 16);
}

namespace {

constexpr const char CORVEX_BEGIN[] = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----";
constexpr const char CORVEX_END[] = "---- END SSH2 ENCRYPTED PRIVATE KEY ----";
constexpr uint32_t CORVEX_MAGIC = 0x3f6ff9eb;
constexpr size_t CORVEX_COMMENT_MAX = 255;
constexpr const char CORVEX_RSA_TYPE[] = "if-modn{sign{rsa-pkcs1-sha1},encrypt{rsa-pkcs1v2-oaep}}";
constexpr const char CORVEX_DSA_TYPE[] = "dl-modp{sign{dsa-nist-sha1},dh{plain}}";

struct corvex_key {
    std::string comment;
    strbuf_ptr body{strbuf_new_nm()};
};
using corvex_ptr = std::unique_ptr<corvex_key>;

bool is_corvex_end(ptrlen line) { return ptrlen_eq_string(line, CORVEX_END); }

// Consumes src from the begin line through the end line. The body comes back decoded but not
// interpreted, so a non-null result says nothing yet about the key type or cipher. On null, *error
// has been set by whichever step failed.
corvex_ptr load_corvex_key(BinarySource *src, const char **error) {
    if (!keytext_expect_line(src, CORVEX_BEGIN, "file does not begin with corvex key header", error))
        return nullptr;
    corvex_ptr key(new corvex_key);
    keytext_block_opts opts{is_corvex_end, true, true};
    auto on_header = [&](ptrlen name, ptrlen value, const char **) {
        if (ptrlen_eq_string(name, "Comment")) {
            // The length test keeps a lone quote character from counting as both the opening and
            // the closing one, which would make value.len - 2 wrap round.
            if (value.len >= 2 && static_cast<const char *>(value.ptr)[0] == '"' &&
                static_cast<const char *>(value.ptr)[value.len - 1] == '"')
                value = make_ptrlen(static_cast<const char *>(value.ptr) + 1, value.len - 2);
            if (value.len > CORVEX_COMMENT_MAX)
                value.len = CORVEX_COMMENT_MAX;
            // The value is a view into a buffer that keytext_read_block reuses for the next
            // header, so it has to be copied here. If the header is repeated, the last one wins.
            key->comment.assign(static_cast<const char *>(value.ptr), value.len);
        }
        // Headers with other names are accepted and ignored.
        return true;
    };
    if (!keytext_read_block(src, opts, on_header, key->body.get(), error))
        return nullptr;
    return key;
}

// The start of the decoded body; false with the text when it is not one.
bool corvex_body_prefix(BinarySource *s, bool *is_rsa, ptrlen *cipher, const char **error) {
    if (get_uint32(s) != CORVEX_MAGIC || get_err(s)) {
        *error = "key does not begin with magic number";
        return false;
    }
    // Read only to step over it: the stored total is not compared with the real size of the body.
    get_uint32(s); // total length
    ptrlen type = get_string(s);
    // Both accepted prefixes are 16 characters long, so 17 demands at least one more character
    // after them. What follows the prefix is not examined, which lets other encryption or hash
    // suffixes through.
    if (get_err(s) || type.len < 17) {
        *error = "key is of unknown type";
        return false;
    }
    if (ptrlen_startswith(type, PTRLEN_LITERAL("if-modn{sign{rsa"), nullptr)) {
        *is_rsa = true;
    } else if (ptrlen_startswith(type, PTRLEN_LITERAL("dl-modp{sign{dsa"), nullptr)) {
        *is_rsa = false;
    } else {
        *error = "key is of unknown type";
        return false;
    }
    *cipher = get_string(s);
    if (get_err(s)) {
        *error = "key encryption is of unknown type";
        return false;
    }
    return true;
}

// An integer as a bit count and (bits + 7) / 8 big-endian bytes.
ptrlen get_mp_corvex_as_string(BinarySource *s) {
    unsigned long bits = get_uint32(s);
    // Rounds up to whole bytes: a count of 17 takes (17 + 7) / 8 = 3 bytes, and a count of 0 takes
    // none. The result is a view into the source, with any leading zero bytes still in place.
    return get_data(s, (bits + 7) / 8);
}

void put_mp_corvex(BinarySink *bs, ptrlen mpbytes) {
    ptrlen v = be_strip_leading_zeros(mpbytes);
    const unsigned char *p = static_cast<const unsigned char *>(v.ptr);
    size_t n = v.len;
    // Zero has no top bit to count from, and *p below would read past an empty value, so it is
    // written as a count of 1 and a single zero byte.
    if (n == 0) {
        put_uint32(bs, 1);
        put_byte(bs, 0);
        return;
    }
    size_t bits = 8 * n;
    // Takes one off for each clear bit above the highest set one. For 01 00 01, n is 3 and bits
    // starts at 24; the top byte 01 is shifted seven times, giving 17. The loop ends because
    // stripping has left a non-zero first byte.
    for (unsigned char top = *p; !(top & 0x80); top <<= 1)
        bits--;
    put_uint32(bs, bits);
    put_data(bs, p, n);
}

} // namespace

// When comment is wanted it is set even if loading fails, to an empty string, so the caller has a
// string to free either way.
bool corvex_encrypted(BinarySource *src, char **comment) {
    const char *error;
    corvex_ptr key = load_corvex_key(src, &error);
    if (comment)
        *comment = dupstr(key ? key->comment.c_str() : "");
    if (!key)
        return false;
    BinarySource s(ptrlen_from_strbuf(key->body.get()));
    bool is_rsa;
    ptrlen cipher;
    // Any cipher name but "none" counts as encrypted, even one that corvex_read will then refuse.
    // A body whose prefix cannot be parsed counts as not encrypted.
    return corvex_body_prefix(&s, &is_rsa, &cipher, &error) && !ptrlen_eq_string(cipher, "none");
}

userkey_pair corvex_read(BinarySource *filesrc, const char *passphrase, const char **errmsg) {
    const char *error = nullptr;
    corvex_ptr key = load_corvex_key(filesrc, &error);
    if (!key)
        return foreign_fail(errmsg, error);
    BinarySource src(ptrlen_from_strbuf(key->body.get()));
    BinarySource *s = &src;
    bool is_rsa;
    ptrlen cipher;
    if (!corvex_body_prefix(s, &is_rsa, &cipher, &error))
        return foreign_fail(errmsg, error);

    bool encrypted;
    if (ptrlen_eq_string(cipher, "none"))
        encrypted = false;
    else if (ptrlen_eq_string(cipher, "3des-cbc"))
        encrypted = true;
    else
        return foreign_fail(errmsg, "key encryption is of unknown type");
    ptrlen data = get_string(s);
    // The "none" case also wraps its integers in this outer string, so the check covers both kinds
    // of file.
    if (get_err(s) || data.len == 0)
        return foreign_fail(errmsg, "no key data found");
    if (encrypted) {
        if (data.len % 8)
            return foreign_fail(errmsg,
                                "encrypted part of key is not a multiple of cipher block size");
        unsigned char keybuf[32];
        corvex_derivekey(ptrlen_from_asciz(passphrase), keybuf);
        // data is a const view into key->body. Going through the buffer's own pointer gives a
        // writable address for the same bytes, so decryption happens in place and data then shows
        // the plaintext.
        unsigned char *mutable_data =
            key->body->u + (static_cast<const unsigned char *>(data.ptr) - key->body->u);
        des3_decrypt_pubkey_ossh(keybuf, "\0\0\0\0\0\0\0\0", mutable_data, int(data.len));
        smemclr(keybuf, sizeof(keybuf));
    }

    // The inner length is the only check the format has of its decryption.
    BinarySource outer(data);
    // Whatever follows the inner string, such as cipher padding, is left unread.
    ptrlen inner = get_string(&outer);
    if (get_err(&outer))
        return encrypted ? foreign_wrong_passphrase(errmsg, "containing string was ill-formed")
                         : foreign_fail(errmsg, "containing string was ill-formed");
    BinarySource ks(inner);

    strbuf_ptr pub(strbuf_new()), priv(strbuf_new_nm());
    const keyalg *alg;
    if (is_rsa) {
        ptrlen v[6];
        for (ptrlen &x : v)
            x = get_mp_corvex_as_string(&ks);
        // One check after the loop is enough, because an error in the source persists through
        // later reads. By now the length check has passed, so a shortage is reported as a bad key
        // and not as a wrong passphrase.
        if (get_err(&ks))
            return foreign_fail(errmsg, "key data did not contain six integers");
        // e, d, n, u, then the primes: the second is SSH's p.
        alg = &ssh_rsa;
        rsa_blobs_from_be(pub.get(), priv.get(), v[0], v[2], v[1], v[5], v[4], v[3]);
    } else {
        if (get_uint32(&ks) != 0)
            return foreign_fail(errmsg, "predefined DSA parameters not supported");
        ptrlen v[5]; // p, g, q, y, x
        for (ptrlen &x : v)
            x = get_mp_corvex_as_string(&ks);
        if (get_err(&ks))
            return foreign_fail(errmsg, "key data did not contain five integers");
        alg = &ssh_dsa;
        // The file stores g before q while the SSH blob wants q before g, hence v[2] ahead of
        // v[1].
        dsa_blobs_from_be(pub.get(), priv.get(), v[0], v[2], v[1], v[3], v[4]);
    }
    // As a C string: up to its first NUL, if it has one.
    return foreign_make_key(alg, pub.get(), priv.get(), key->comment.c_str(), errmsg);
}

strbuf *corvex_write(userkey_view ukp, const char *passphrase) {
    keyobj *key = ukp.key;
    const keyalg *alg = ssh_key_alg(key);
    if (alg != &ssh_rsa && alg != &ssh_dsa)
        return nullptr;

    strbuf_ptr pubblob(strbuf_new()), privblob(strbuf_new_nm());
    ssh_key_public_blob(key, pubblob.get());
    ssh_key_private_blob(key, privblob.get());
    BinarySource pub(ptrlen_from_strbuf(pubblob.get())), priv(ptrlen_from_strbuf(privblob.get()));
    // Only the public blob starts with a name; the private one begins directly with its first
    // integer. Without this skip, every public integer below would be off by one.
    get_string(&pub); // algorithm name

    strbuf_ptr keydata(strbuf_new_nm());
    if (alg == &ssh_rsa) {
        // Declarators are initialised from left to right, so the reads happen in blob order. As
        // arguments of one call they would have no fixed order.
        ptrlen e = get_string(&pub), n = get_string(&pub);
        ptrlen d = get_string(&priv), p = get_string(&priv), q = get_string(&priv),
               iqmp = get_string(&priv);
        // Must match the order corvex_read expects: its v[4] is q and its v[5] is p.
        for (ptrlen x : {e, d, n, iqmp, q, p})
            put_mp_corvex(keydata.get(), x);
    } else {
        ptrlen p = get_string(&pub), q = get_string(&pub), g = get_string(&pub),
               y = get_string(&pub);
        ptrlen x = get_string(&priv);
        put_uint32(keydata.get(), 0);
        for (ptrlen v : {p, g, q, y, x})
            put_mp_corvex(keydata.get(), v);
    }

    strbuf_ptr blob(strbuf_new_nm());
    put_uint32(blob.get(), CORVEX_MAGIC);
    put_uint32(blob.get(), 0); // total length, filled in below
    put_stringz(blob.get(), alg == &ssh_rsa ? CORVEX_RSA_TYPE : CORVEX_DSA_TYPE);
    put_stringz(blob.get(), passphrase ? "3des-cbc" : "none");
    // Kept as an offset and not a pointer, since appending to blob can move its buffer.
    size_t outer_len_pos = blob->len;
    put_uint32(blob.get(), 0); // length of the encrypted part, filled in below
    size_t enc_start = blob->len;
    put_stringpl(blob.get(), ptrlen_from_strbuf(keydata.get()));
    if (passphrase) {
        // The padding goes after the inner string but inside the outer one. With 609 bytes of
        // keydata, the inner string takes 613, 613 % 8 is 5, and 3 random bytes bring it to 616.
        // The last % 8 turns a padding of 8 into 0 when the size already fits.
        size_t padlen = (8 - (blob->len - enc_start) % 8) % 8;
        unsigned char pad[8];
        random_ref();
        random_read(pad, padlen);
        random_unref();
        put_data(blob.get(), pad, padlen);
    }
    size_t enc_len = blob->len - enc_start;
    // Both lengths wait until the padding is in. The outer one counts the padding but not its own
    // four bytes; the total at offset 4, just after the magic number, counts the whole blob.
    PUT_32BIT_MSB_FIRST(blob->u + outer_len_pos, uint32_t(enc_len));
    PUT_32BIT_MSB_FIRST(blob->u + 4, uint32_t(blob->len));
    if (passphrase) {
        unsigned char keybuf[32];
        corvex_derivekey(ptrlen_from_asciz(passphrase), keybuf);
        des3_encrypt_pubkey_ossh(keybuf, "\0\0\0\0\0\0\0\0", blob->u + enc_start, int(enc_len));
        smemclr(keybuf, sizeof(keybuf));
    }

    strbuf *out = strbuf_new_nm();
    put_fmt(out, "%s\n", CORVEX_BEGIN);
    // The comment goes in unescaped, so no line end may survive in it.
    sfree_ptr<char> comment(pubkey_comment_sanitise(ptrlen_from_asciz(ukp.comment ? ukp.comment : "")));
    put_datalit(out, "Comment: \"");
    const char *c = comment.get();
    // The first piece is shorter because the 10 characters of the header name and opening quote
    // share its line. A comment of 150 bytes is split into 60, 70 and 20, each piece but the last
    // ending in a backslash that keytext_read_block removes when it joins them.
    size_t left = strlen(c), chunk = 60;
    while (left > chunk) {
        put_fmt(out, "%.*s\\\n", int(chunk), c);
        c += chunk;
        left -= chunk;
        chunk = 70;
    }
    put_fmt(out, "%s\"\n", c);
    base64_encode_bs(out, ptrlen_from_strbuf(blob.get()), 70);
    put_fmt(out, "%s\n", CORVEX_END);
    return out;
}
