// OpenSSH's PEM private keys: PKCS#1 RSA, OpenSSL's DSA layout and RFC 5915
// EC keys, in DER, optionally encrypted under an MD5-derived key.
#include <cstring>
#include <memory>

#include "crypto/cipher.h"
#include "crypto/dsa.h"
#include "crypto/ec_common.h"
#include "crypto/ecdsa.h"
#include "crypto/hash.h"
#include "crypto/mpint.h"
#include "crypto/random_pool.h"
#include "crypto/rsa.h"
#include "keys/foreign_internal.h"
#include "keys/zvk.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

void openssh_pem_derivekey(ptrlen passphrase, const unsigned char *iv, unsigned char *out) {
    // OpenSSL's EVP_BytesToKey with MD5, one iteration: the salt is the
    // first 8 bytes of the IV.
    hash_ptr h = ssh_hash_make(&ssh_md5);
    put_datapl(h.get(), passphrase);
    put_data(h.get(), iv, 8);
    ssh_hash_digest(h.get(), out);
    h = ssh_hash_make(&ssh_md5);
    put_data(h.get(), out, 16);
    put_datapl(h.get(), passphrase);
    put_data(h.get(), iv, 8);
    ssh_hash_digest(h.get(), out + 16);
}

namespace {

enum pem_kind { PEM_DSA, PEM_RSA, PEM_EC };
enum pem_cipher { PEM_DES3_CBC, PEM_AES128_CBC };

struct openssh_pem_key {
    pem_kind kind = PEM_RSA;
    bool encrypted = false;
    bool have_dek_info = false;
    pem_cipher cipher = PEM_DES3_CBC;
    unsigned char iv[16] = {};
    strbuf_ptr keyblob{strbuf_new_nm()};

    ~openssh_pem_key() { smemclr(iv, sizeof(iv)); }
};
using pem_key_ptr = std::unique_ptr<openssh_pem_key>;

bool label_is_private_key(ptrlen label) {
    return ptrlen_endswith(label, PTRLEN_LITERAL("PRIVATE KEY"), nullptr);
}

bool is_pem_private_end(ptrlen line) {
    ptrlen label;
    return pem_armour_label(line, true, &label) && label_is_private_key(label);
}

bool pem_header(openssh_pem_key *key, ptrlen name, ptrlen value, const char **error) {
    if (ptrlen_eq_string(name, "Proc-Type")) {
        if (!ptrlen_startswith(value, PTRLEN_LITERAL("4,"), nullptr)) {
            *error = "Proc-Type is not 4 (only 4 is supported)";
            return false;
        }
        if (ptrlen_eq_string(value, "4,ENCRYPTED"))
            key->encrypted = true;
    } else if (ptrlen_eq_string(name, "DEK-Info")) {
        ptrlen hex;
        size_t ivlen;
        if (ptrlen_startswith(value, PTRLEN_LITERAL("DES-EDE3-CBC,"), &hex)) {
            key->cipher = PEM_DES3_CBC;
            ivlen = 8;
        } else if (ptrlen_startswith(value, PTRLEN_LITERAL("AES-128-CBC,"), &hex)) {
            key->cipher = PEM_AES128_CBC;
            ivlen = 16;
        } else {
            *error = "unsupported cipher";
            return false;
        }
        const char *p = static_cast<const char *>(hex.ptr);
        for (size_t i = 0; i < ivlen; i++) {
            int hi = 2 * i < hex.len ? hex_digit_value(static_cast<unsigned char>(p[2 * i])) : -1;
            int lo = 2 * i + 1 < hex.len ? hex_digit_value(static_cast<unsigned char>(p[2 * i + 1])) : -1;
            if (hi < 0 || lo < 0) {
                *error = "expected more iv data in DEK-Info";
                return false;
            }
            key->iv[i] = static_cast<unsigned char>(hi * 16 + lo);
        }
        if (hex.len > 2 * ivlen) {
            *error = "more iv data than expected in DEK-Info";
            return false;
        }
        key->have_dek_info = true;
    }
    return true;
}

pem_key_ptr load_openssh_pem_key(BinarySource *src, const char **error) {
    ptrlen line, label;
    if (!keytext_line(src, &line, error))
        return nullptr;
    if (!pem_armour_label(line, false, &label) || !label_is_private_key(label)) {
        *error = "file does not begin with OpenSSH key header";
        return nullptr;
    }
    pem_key_ptr key(new openssh_pem_key);
    if (ptrlen_eq_string(label, "RSA PRIVATE KEY")) {
        key->kind = PEM_RSA;
    } else if (ptrlen_eq_string(label, "DSA PRIVATE KEY")) {
        key->kind = PEM_DSA;
    } else if (ptrlen_eq_string(label, "EC PRIVATE KEY")) {
        key->kind = PEM_EC;
    } else if (ptrlen_eq_string(label, "OPENSSH PRIVATE KEY")) {
        *error = "this is a new-style OpenSSH key";
        return nullptr;
    } else {
        *error = "unrecognised key type";
        return nullptr;
    }

    keytext_block_opts opts{is_pem_private_end, true, false};
    auto on_header = [&](ptrlen name, ptrlen value, const char **err) {
        return pem_header(key.get(), name, value, err);
    };
    if (!keytext_read_block(src, opts, on_header, key->keyblob.get(), error))
        return nullptr;
    if (key->encrypted && !key->have_dek_info) {
        // Without it there is no cipher or IV to decrypt with: no passphrase
        // could ever open the key.
        *error = "encrypted key has no DEK-Info header";
        return nullptr;
    }
    if (key->encrypted) {
        size_t blocklen = key->cipher == PEM_DES3_CBC ? 8 : 16;
        if (key->keyblob->len % blocklen) {
            *error = "encrypted key blob is not a multiple of cipher block size";
            return nullptr;
        }
    }
    return key;
}

void aes128_cbc_decrypt(const unsigned char *keybytes, const unsigned char *iv, void *blk,
                        size_t len) {
    cipher_ptr c = ssh_cipher_make(&ssh_aes128_cbc);
    ssh_cipher_setkey(c.get(), keybytes);
    ssh_cipher_setiv(c.get(), iv);
    ssh_cipher_decrypt(c.get(), blk, int32_t(len));
}

// OpenSSL pads with n bytes of value n; anything else after decryption
// means the key was wrong.
bool pkcs7_padding_ok(const strbuf *sb, size_t blocklen) {
    if (sb->len == 0)
        return false;
    unsigned n = sb->u[sb->len - 1];
    if (n == 0 || n > blocklen || n > sb->len)
        return false;
    for (size_t i = sb->len - n; i < sb->len; i++)
        if (sb->u[i] != n)
            return false;
    return true;
}

bool get_ber(BinarySource *src, unsigned tag, ber_item *item) {
    return ber_read_item(src, item) && item->tag == tag;
}

constexpr const char ASN1_FAILURE[] = "ASN.1 decoding failure";

} // namespace

bool openssh_pem_encrypted(BinarySource *src) {
    const char *error;
    pem_key_ptr key = load_openssh_pem_key(src, &error);
    return key && key->encrypted;
}

userkey_pair openssh_pem_read(BinarySource *src, const char *passphrase, const char **errmsg) {
    const char *error = nullptr;
    pem_key_ptr key = load_openssh_pem_key(src, &error);
    if (!key)
        return foreign_fail(errmsg, error);
    strbuf *blob = key->keyblob.get();

    if (key->encrypted) {
        unsigned char keybuf[32];
        openssh_pem_derivekey(ptrlen_from_asciz(passphrase), key->iv, keybuf);
        if (key->cipher == PEM_DES3_CBC)
            des3_decrypt_pubkey_ossh(keybuf, key->iv, blob->u, int(blob->len));
        else
            aes128_cbc_decrypt(keybuf, key->iv, blob->u, blob->len);
        smemclr(keybuf, sizeof(keybuf));
        if (!pkcs7_padding_ok(blob, key->cipher == PEM_DES3_CBC ? 8 : 16))
            return foreign_wrong_passphrase(errmsg, "wrong passphrase");
    }

    // A wrong passphrase can leave valid-looking padding over garbage, so a
    // structure failure in an encrypted key is reported as one.
    auto asn1_fail = [&] {
        return key->encrypted ? foreign_wrong_passphrase(errmsg, ASN1_FAILURE)
                              : foreign_fail(errmsg, ASN1_FAILURE);
    };
    BinarySource whole(ptrlen_from_strbuf(blob));
    ber_item seq, it;
    if (!get_ber(&whole, 16, &seq))
        return asn1_fail();
    BinarySource src2(seq.content);
    BinarySource *s = &src2;

    strbuf_ptr pub(strbuf_new()), priv(strbuf_new_nm());
    const keyalg *alg = nullptr;
    if (key->kind == PEM_RSA || key->kind == PEM_DSA) {
        const int count = key->kind == PEM_RSA ? 9 : 6;
        ptrlen ints[9];
        for (int i = 0; i < count; i++) {
            if (!get_ber(s, 2, &it))
                return asn1_fail();
            ints[i] = it.content;
        }
        if (ints[0].len != 1 || static_cast<const unsigned char *>(ints[0].ptr)[0] != 0)
            return foreign_fail(errmsg, "version number mismatch");
        // RSA: version, n, e, d, p, q, d mod (p-1), d mod (q-1), iqmp (the
        // two exponents are derived again when needed). DSA: version, p,
        // q, g, y, x.
        if (key->kind == PEM_RSA) {
            alg = &ssh_rsa;
            rsa_blobs_from_be(pub.get(), priv.get(), ints[2], ints[1], ints[3], ints[4], ints[5],
                              ints[8]);
        } else {
            alg = &ssh_dsa;
            dsa_blobs_from_be(pub.get(), priv.get(), ints[1], ints[2], ints[3], ints[4], ints[5]);
        }
    } else {
        ber_item version, privkey, oidwrap, oid, pointwrap, point;
        if (!get_ber(s, 2, &version) || version.content.len != 1 ||
            static_cast<const unsigned char *>(version.content.ptr)[0] != 1 ||
            !get_ber(s, 4, &privkey) || !get_ber(s, 0, &oidwrap) || !get_ber(s, 1, &pointwrap))
            return asn1_fail();
        BinarySource oidsrc(oidwrap.content), pointsrc(pointwrap.content);
        if (!get_ber(&oidsrc, 6, &oid) || !get_ber(&pointsrc, 3, &point))
            return asn1_fail();
        const ec_curve *curve = nullptr;
        alg = ec_alg_by_oid(oid.content.len, oid.content.ptr, &curve);
        if (!alg)
            return foreign_fail(errmsg, "Unsupported ECDSA curve.");
        if (point.content.len != 2 + 2 * ((curve->fieldBits + 7) / 8))
            return asn1_fail();
        put_stringz(pub.get(), alg->ssh_id);
        put_stringz(pub.get(), curve->name);
        put_string(pub.get(), static_cast<const unsigned char *>(point.content.ptr) + 1,
                   point.content.len - 1);
        put_mp_ssh2_from_be(priv.get(), privkey.content);
    }

    return foreign_make_key(alg, pub.get(), priv.get(), "imported-openssh-key", errmsg);
}

// ---- writing --------------------------------------------------------------

namespace {

// A DER INTEGER from an SSH mpint's bytes as they stand (a zero value,
// which has no bytes, still needs one).
void der_put_integer(BinarySink *bs, ptrlen mpbytes) {
    if (mpbytes.len == 0)
        der_put_item(bs, 2, PTRLEN_LITERAL("\0"));
    else
        der_put_item(bs, 2, mpbytes);
}

// d mod (p - 1) style values: big-endian in (bits + 8) / 8 bytes, so the
// top bit is always clear.
void der_put_computed_integer(BinarySink *bs, const mpint *x) {
    size_t n = (mp_get_nbits(x) + 8) / 8;
    strbuf_ptr tmp(strbuf_new_nm());
    for (size_t i = n; i-- > 0;)
        put_byte(tmp.get(), static_cast<unsigned char>(mp_get_byte(x, i)));
    der_put_item(bs, 2, ptrlen_from_strbuf(tmp.get()));
}

void rsa_der_body(BinarySource *pub, BinarySource *priv, strbuf *seq) {
    get_string(pub); // algorithm name
    ptrlen e = get_string(pub), n = get_string(pub);
    ptrlen d = get_string(priv), p = get_string(priv), q = get_string(priv),
           iqmp = get_string(priv);
    mpint_ptr md(mp_from_bytes_be(d)), mp(mp_from_bytes_be(p)), mq(mp_from_bytes_be(q));
    mp_sub_integer_into(mp.get(), mp.get(), 1);
    mp_sub_integer_into(mq.get(), mq.get(), 1);
    mpint_ptr dmp1(mp_mod(md.get(), mp.get())), dmq1(mp_mod(md.get(), mq.get()));
    der_put_item(seq, 2, PTRLEN_LITERAL("\0"));
    for (ptrlen x : {n, e, d, p, q})
        der_put_integer(seq, x);
    der_put_computed_integer(seq, dmp1.get());
    der_put_computed_integer(seq, dmq1.get());
    der_put_integer(seq, iqmp);
}

void dsa_der_body(BinarySource *pub, BinarySource *priv, strbuf *seq) {
    get_string(pub);
    der_put_item(seq, 2, PTRLEN_LITERAL("\0"));
    for (int i = 0; i < 4; i++)
        der_put_integer(seq, get_string(pub));
    der_put_integer(seq, get_string(priv));
}

void ec_der_body(const keyalg *alg, BinarySource *pub, BinarySource *priv, strbuf *seq) {
    get_string(pub); // algorithm name
    get_string(pub); // curve name
    ptrlen point = get_string(pub);
    ptrlen d = get_string(priv);
    const ec_curve *curve = ec_curve_of(alg);
    size_t oidlen;
    const unsigned char *oid = ec_alg_oid(alg, &oidlen);

    der_put_item(seq, 2, PTRLEN_LITERAL("\1"));
    // The private key as an octet string of exactly the field's width, as
    // the EC private key syntax defines it.
    strbuf_ptr dfixed(strbuf_new_nm());
    const size_t width = (curve->fieldBits + 7) / 8;
    ptrlen dv = be_strip_leading_zeros(d);
    if (dv.len <= width) {
        put_padding(dfixed.get(), width - dv.len, 0);
        put_datapl(dfixed.get(), dv);
    }
    der_put_item(seq, 4, ptrlen_from_strbuf(dfixed.get()));
    strbuf_ptr inner(strbuf_new());
    der_put_item(inner.get(), 6, make_ptrlen(oid, oidlen));
    der_put_item(seq, 0xA0, ptrlen_from_strbuf(inner.get()));
    strbuf_shrink_to(inner.get(), 0);
    strbuf_ptr bits(strbuf_new());
    put_byte(bits.get(), 0);
    put_datapl(bits.get(), point);
    der_put_item(inner.get(), 3, ptrlen_from_strbuf(bits.get()));
    der_put_item(seq, 0xA1, ptrlen_from_strbuf(inner.get()));
}

} // namespace

strbuf *openssh_pem_write(userkey_view ukp, const char *passphrase) {
    keyobj *key = ssh_key_base_key(ukp.key);
    const keyalg *alg = ssh_key_alg(key);
    const char *label;
    if (alg == &ssh_rsa)
        label = "RSA PRIVATE KEY";
    else if (alg == &ssh_dsa)
        label = "DSA PRIVATE KEY";
    else if (alg == &ssh_ecdsa_nistp256 || alg == &ssh_ecdsa_nistp384 ||
             alg == &ssh_ecdsa_nistp521)
        label = "EC PRIVATE KEY";
    else
        return nullptr;

    strbuf_ptr pubblob(strbuf_new()), privblob(strbuf_new_nm());
    ssh_key_public_blob(key, pubblob.get());
    ssh_key_private_blob(key, privblob.get());
    BinarySource pub(ptrlen_from_strbuf(pubblob.get())), priv(ptrlen_from_strbuf(privblob.get()));

    strbuf_ptr seq(strbuf_new_nm());
    if (alg == &ssh_rsa)
        rsa_der_body(&pub, &priv, seq.get());
    else if (alg == &ssh_dsa)
        dsa_der_body(&pub, &priv, seq.get());
    else
        ec_der_body(alg, &pub, &priv, seq.get());

    strbuf_ptr der(strbuf_new_nm());
    der_put_item(der.get(), 0x30, ptrlen_from_strbuf(seq.get()));

    unsigned char iv[8];
    if (passphrase) {
        size_t padlen = 8 - der->len % 8;
        put_padding(der.get(), padlen, static_cast<unsigned char>(padlen));
        random_ref();
        random_read(iv, sizeof(iv));
        random_unref();
        unsigned char keybuf[32];
        openssh_pem_derivekey(ptrlen_from_asciz(passphrase), iv, keybuf);
        des3_encrypt_pubkey_ossh(keybuf, iv, der->u, int(der->len));
        smemclr(keybuf, sizeof(keybuf));
    }

    strbuf *out = strbuf_new_nm();
    pem_put_armour(out, false, label);
    if (passphrase) {
        put_datalit(out, "Proc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,");
        for (unsigned char b : iv)
            put_fmt(out, "%02X", b);
        put_datalit(out, "\n\n");
    }
    base64_encode_bs(out, ptrlen_from_strbuf(der.get()), 64);
    pem_put_armour(out, true, label);
    return out;
}
