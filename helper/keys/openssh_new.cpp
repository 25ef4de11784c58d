// OpenSSH's own private key format ("openssh-key-v1"): bcrypt_pbkdf and
// AES-256, the private section checked by two equal random words.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/aesgcm.h"
#include "crypto/cipher.h"
#include "crypto/kdf.h"
#include "crypto/mac.h"
#include "crypto/random_pool.h"
#include "keys/foreign_internal.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

namespace {

constexpr const char OPENSSH_NEW_LABEL[] = "OPENSSH PRIVATE KEY";
constexpr const char OPENSSH_NEW_BEGIN[] = "-----BEGIN OPENSSH PRIVATE KEY-----";
constexpr const char OPENSSH_NEW_END[] = "-----END OPENSSH PRIVATE KEY-----";
constexpr size_t KEY_MATERIAL_LEN = 48; // AES-256 key and IV
constexpr size_t GCM_TAG_LEN = 16;
constexpr int WRITE_BCRYPT_ROUNDS = 16;

struct new_cipher {
    const char *name;
    const cipher_desc *alg; // null for "none"
    bool gcm;
};
const new_cipher new_ciphers[] = {
    {"none", nullptr, false},
    {"aes256-cbc", &ssh_aes256_cbc, false},
    {"aes256-ctr", &ssh_aes256_sdctr, false},
    {"aes256-gcm@openssh.com", &ssh_aes256_gcm, true},
};

enum new_kdf { KDF_NONE, KDF_BCRYPT };

struct openssh_new_key {
    const new_cipher *cipher = nullptr;
    new_kdf kdf = KDF_NONE;
    unsigned long rounds = 0;
    ptrlen salt{};
    unsigned long nkeys = 0;
    ptrlen public_blob{}; // of the first key
    ptrlen private_container{};
    ptrlen tag{}; // GCM only
    strbuf_ptr body{strbuf_new_nm()};
};
using new_key_ptr = std::unique_ptr<openssh_new_key>;

bool is_new_end(ptrlen line) { return ptrlen_eq_string(line, OPENSSH_NEW_END); }

new_key_ptr load_openssh_new_key(BinarySource *filesrc, const char **error) {
    if (!keytext_expect_line(filesrc, OPENSSH_NEW_BEGIN,
                             "file does not begin with OpenSSH new-style key header", error))
        return nullptr;
    new_key_ptr key(new openssh_new_key);
    keytext_block_opts opts{is_new_end, false, false};
    auto no_headers = [](ptrlen, ptrlen, const char **) { return true; };
    if (!keytext_read_block(filesrc, opts, no_headers, key->body.get(), error))
        return nullptr;

    BinarySource src(ptrlen_from_strbuf(key->body.get()));
    BinarySource *s = &src;
    if (strcmp(get_asciz(s), "openssh-key-v1") != 0 || get_err(s)) {
        *error = "new-style OpenSSH magic number missing";
        return nullptr;
    }
    ptrlen name = get_string(s);
    if (get_err(s)) {
        *error = "no cipher name found";
        return nullptr;
    }
    for (const new_cipher &c : new_ciphers)
        if (ptrlen_eq_string(name, c.name))
            key->cipher = &c;
    if (!key->cipher) {
        *error = "unrecognised cipher name";
        return nullptr;
    }
    name = get_string(s);
    if (get_err(s)) {
        *error = "no kdf name found";
        return nullptr;
    }
    if (ptrlen_eq_string(name, "none")) {
        key->kdf = KDF_NONE;
    } else if (ptrlen_eq_string(name, "bcrypt")) {
        key->kdf = KDF_BCRYPT;
    } else {
        *error = "unrecognised kdf name";
        return nullptr;
    }
    ptrlen options = get_string(s);
    if (key->kdf == KDF_BCRYPT) {
        BinarySource opt(options);
        key->salt = get_string(&opt);
        key->rounds = get_uint32(&opt);
        if (get_err(s) || get_err(&opt)) {
            *error = "failed to parse bcrypt options string";
            return nullptr;
        }
        // A crafted count would hang the helper (or, at zero, make every
        // passphrase derive the same key).
        if (const char *bad = openssh_bcrypt_rounds_bad((long long)key->rounds)) {
            *error = bad;
            return nullptr;
        }
    } else if (get_err(s) || options.len) {
        *error = "expected empty options string for 'none' kdf";
        return nullptr;
    }
    // A key encrypted without a passphrase-derived key, or the reverse,
    // is not a file OpenSSH writes; it could be neither opened nor refused
    // sensibly later.
    if ((key->kdf == KDF_NONE) != (key->cipher->alg == nullptr)) {
        *error = key->kdf == KDF_NONE ? "encrypted key has no key derivation"
                                      : "unencrypted key names a key derivation";
        return nullptr;
    }
    key->nkeys = get_uint32(s);
    if (get_err(s)) {
        *error = "no key count found";
        return nullptr;
    }
    if (key->nkeys != 1) {
        *error = "multiple keys in new-style OpenSSH key file not supported";
        return nullptr;
    }
    key->public_blob = get_string(s);
    key->private_container = get_string(s);
    if (get_err(s)) {
        *error = "no private key container string found";
        return nullptr;
    }
    if (key->cipher->gcm) {
        key->tag = get_data(s, GCM_TAG_LEN);
        if (get_err(s)) {
            *error = "authentication tag missing after private key container";
            return nullptr;
        }
    }
    return key;
}

// AES-256-GCM as OpenSSH uses it for key files: a 12-byte IV, no
// additional data, the tag after the ciphertext. The tag is computed over
// the ciphertext before it is decrypted in place.
bool gcm_decrypt_and_check(const unsigned char *keymat, unsigned char *data, size_t len,
                           ptrlen tag) {
    cipher_ptr c = ssh_cipher_make(&ssh_aes256_gcm);
    ssh_cipher_setkey(c.get(), keymat);
    ssh_cipher_setiv(c.get(), keymat + 32);
    // Keying the MAC consumes the first counter block as the tag mask.
    mac_ptr m(ssh2_mac_new(&ssh2_aesgcm_mac, c.get()));
    ssh2_mac_setkey(m.get(), make_ptrlen(nullptr, 0));
    aesgcm_set_prefix_lengths(m.get(), 0, 0);
    ssh2_mac_start(m.get());
    put_data(m.get(), data, len);
    unsigned char computed[GCM_TAG_LEN];
    ssh2_mac_genresult(m.get(), computed);
    bool ok = smemeq(computed, tag.ptr, GCM_TAG_LEN);
    smemclr(computed, sizeof(computed));
    ssh_cipher_decrypt(c.get(), data, int32_t(len));
    return ok;
}

void derive_key_material(const openssh_new_key *key, const char *passphrase,
                         unsigned char *out) {
    if (key->kdf == KDF_BCRYPT)
        openssh_bcrypt(ptrlen_from_asciz(passphrase), key->salt, int(key->rounds), out,
                       KEY_MATERIAL_LEN);
    else
        memset(out, 0, KEY_MATERIAL_LEN);
}

} // namespace

bool openssh_new_encrypted(BinarySource *src) {
    const char *error;
    new_key_ptr key = load_openssh_new_key(src, &error);
    return key && key->cipher->alg != nullptr;
}

userkey_pair openssh_new_read(BinarySource *filesrc, const char *passphrase,
                              const char **errmsg) {
    const char *error = nullptr;
    new_key_ptr key = load_openssh_new_key(filesrc, &error);
    if (!key)
        return foreign_fail(errmsg, error);
    const bool encrypted = key->cipher->alg != nullptr;

    // The container lies inside our own body buffer: decrypt it there.
    unsigned char *container = key->body->u + (static_cast<const unsigned char *>(
                                                   key->private_container.ptr) -
                                               key->body->u);
    const size_t clen = key->private_container.len;
    bool tag_ok = true;
    if (encrypted) {
        if (clen % 16)
            return foreign_fail(errmsg,
                                "private key container length is not a multiple of AES block size");
        unsigned char keymat[KEY_MATERIAL_LEN];
        derive_key_material(key.get(), passphrase, keymat);
        if (key->cipher->gcm) {
            tag_ok = gcm_decrypt_and_check(keymat, container, clen, key->tag);
        } else {
            cipher_ptr c = ssh_cipher_make(key->cipher->alg);
            ssh_cipher_setkey(c.get(), keymat);
            ssh_cipher_setiv(c.get(), keymat + 32);
            ssh_cipher_decrypt(c.get(), container, int32_t(clen));
        }
        smemclr(keymat, sizeof(keymat));
    }

    // Only the file's own decryption checks tell a wrong passphrase from a
    // damaged file; every other failure must not invite another try.
    auto check_failed = [&](const char *text) {
        return encrypted ? foreign_wrong_passphrase(errmsg, text) : foreign_fail(errmsg, text);
    };

    BinarySource src(make_ptrlen(container, clen));
    BinarySource *s = &src;
    unsigned long check1 = get_uint32(s), check2 = get_uint32(s);
    if (get_err(s))
        return foreign_fail(errmsg, "private key container too short");
    if (check1 != check2)
        return check_failed("decryption check failed");
    if (!tag_ok)
        return foreign_fail(errmsg, "private key container failed its integrity check");

    keyobj_ptr k;
    std::string comment;
    for (unsigned long i = 0; i < key->nkeys; i++) {
        ptrlen algname = get_string(s);
        const keyalg *alg = find_pubkey_alg_len(algname);
        if (!alg)
            return foreign_fail(errmsg, "private key type not recognised");
        keyobj_ptr thiskey(ssh_key_new_priv_openssh(alg, s));
        if (get_err(s))
            return foreign_fail(errmsg, "unable to read entire private key");
        if (!thiskey)
            return foreign_fail(errmsg, "unable to create key data structure");
        ptrlen thiscomment = get_string(s);
        if (get_err(s))
            return foreign_fail(errmsg, "unable to read key comment");
        if (i == 0) {
            k = std::move(thiskey);
            // As a C string: up to its first NUL, if it has one.
            std::string_view text(static_cast<const char *>(thiscomment.ptr), thiscomment.len);
            comment = text.substr(0, text.find('\0'));
        }
    }
    if (!k)
        return foreign_fail(errmsg, "key index out of range");
    for (unsigned char expected = 1; get_avail(s); expected++)
        if (get_byte(s) != expected)
            return check_failed("padding at end of private string did not match");

    // The private half must belong to the public key the file shows.
    strbuf_ptr pub(strbuf_new());
    ssh_key_public_blob(k.get(), pub.get());
    if (!ptrlen_eq_ptrlen(ptrlen_from_strbuf(pub.get()), key->public_blob))
        return foreign_fail(errmsg, "public and private key do not match");

    if (errmsg)
        *errmsg = nullptr;
    return userkey_pair(std::move(k), std::move(comment));
}

strbuf *openssh_new_write(userkey_view ukp, const char *passphrase) {
    keyobj *key = ssh_key_base_key(ukp.key);
    strbuf_ptr body(strbuf_new_nm());
    put_asciz(body.get(), "openssh-key-v1");

    unsigned char salt[16];
    random_ref();
    if (passphrase) {
        random_read(salt, sizeof(salt));
        put_stringz(body.get(), "aes256-ctr");
        put_stringz(body.get(), "bcrypt");
        strbuf_ptr opts(strbuf_new());
        put_string(opts.get(), salt, sizeof(salt));
        put_uint32(opts.get(), WRITE_BCRYPT_ROUNDS);
        put_stringpl(body.get(), ptrlen_from_strbuf(opts.get()));
    } else {
        put_stringz(body.get(), "none");
        put_stringz(body.get(), "none");
        put_stringz(body.get(), "");
    }
    put_uint32(body.get(), 1);
    strbuf_ptr pub(strbuf_new());
    ssh_key_public_blob(key, pub.get());
    put_stringpl(body.get(), ptrlen_from_strbuf(pub.get()));

    strbuf_ptr cont(strbuf_new_nm());
    unsigned char check[4];
    random_read(check, sizeof(check));
    random_unref();
    put_data(cont.get(), check, 4);
    put_data(cont.get(), check, 4);
    put_stringz(cont.get(), ssh_key_ssh_id(key));
    ssh_key_openssh_blob(key, cont.get());
    put_stringz(cont.get(), ukp.comment ? ukp.comment : "");
    for (unsigned char pad = 1; pad == 1 || cont->len % 16; pad++)
        put_byte(cont.get(), pad);

    if (passphrase) {
        unsigned char keymat[KEY_MATERIAL_LEN];
        openssh_bcrypt(ptrlen_from_asciz(passphrase), make_ptrlen(salt, sizeof(salt)),
                       WRITE_BCRYPT_ROUNDS, keymat, sizeof(keymat));
        cipher_ptr c = ssh_cipher_make(&ssh_aes256_sdctr);
        ssh_cipher_setkey(c.get(), keymat);
        ssh_cipher_setiv(c.get(), keymat + 32);
        ssh_cipher_encrypt(c.get(), cont->u, int32_t(cont->len));
        smemclr(keymat, sizeof(keymat));
    }
    put_stringpl(body.get(), ptrlen_from_strbuf(cont.get()));

    strbuf *out = strbuf_new_nm();
    pem_put_armour(out, false, OPENSSH_NEW_LABEL);
    base64_encode_bs(out, ptrlen_from_strbuf(body.get()), 64);
    pem_put_armour(out, true, OPENSSH_NEW_LABEL);
    return out;
}
