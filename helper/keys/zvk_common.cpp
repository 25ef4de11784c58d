// The native key file's ciphers, parameters and key material.
#include <cstring>

#include "crypto/hash.h"
#include "crypto/mac.h"
#include "keys/zvk_internal.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

// Supplies what the reader and writer of native key files must agree on: cipher sizes, key
// derivation and the MAC. Both sides settle on a zvk_cipher, have ssh2_zvk_derive_keys turn the
// passphrase into a cipher key, IV and MAC key, and give the MAC key to zvk_mac_hex. The three
// keys are views into one caller-owned buffer, which must outlive them and must not grow while
// they are in use.
const zvk_cipher zvk_cipher_aes256_cbc = {"aes256-cbc", 16, 32, 16};
// A block length of 1 makes the reader's whole-block check pass for a blob of whatever size, and a
// key length of 0 is what reader and writer test to skip encryption.
const zvk_cipher zvk_cipher_none = {"none", 1, 0, 0};

const zvk_save_parameters zvk_save_default_parameters = {
    3, Argon2id, 8192, true, 100, 1, nullptr, 0,
};

// Exactly ZVK_MAC_KEY_CONSTANT_LEN bytes, no terminator counted.
const char ZVK_MAC_KEY_CONSTANT[] = "zarvo-private-key-file-mac-key";
static_assert(sizeof(ZVK_MAC_KEY_CONSTANT) == ZVK_MAC_KEY_CONSTANT_LEN + 1);

const zvk_cipher *zvk_cipher_by_name(ptrlen name) {
    for (const zvk_cipher *c : {&zvk_cipher_aes256_cbc, &zvk_cipher_none})
        if (ptrlen_eq_string(name, c->name))
            return c;
    return nullptr;
}

const char *zvk_kdf_name(Argon2Flavour f) {
    switch (f) {
    case Argon2d: return "Argon2d";
    case Argon2i: return "Argon2i";
    default: return "Argon2id";
    }
}

void ssh2_zvk_derive_keys(unsigned fmt_version, const zvk_cipher *ciphertype, ptrlen passphrase,
                          strbuf *storage, ptrlen *cipherkey, ptrlen *cipheriv, ptrlen *mackey,
                          ptrlen salt, zvk_save_parameters *params) {
    // With aes256-cbc the bytes appended to storage are 32 + 16 + 20 = 68 for versions 1 and 2,
    // and 32 + 16 + 32 = 80 for version 3, in the order cipher key, IV, MAC key.
    size_t base = storage->len;
    size_t keylen = ciphertype->keylen, ivlen = ciphertype->ivlen, maclen;
    switch (fmt_version) {
    case 1:
    case 2: {
        if (keylen) {
            unsigned char h[20];
            // One SHA-1 digest is 20 bytes and the key needs 32, so round 0 supplies 20 and round
            // 1 the other 12. Hashing the round number first makes the two digests differ.
            for (unsigned seq = 0; seq < 2; seq++) {
                hash_ptr sha = ssh_hash_make(&ssh_sha1);
                put_uint32(sha.get(), seq);
                put_datapl(sha.get(), passphrase);
                ssh_hash_digest(sha.get(), h);
                put_data(storage, h, seq == 0 ? 20 : keylen - 20);
            }
            smemclr(h, sizeof(h));
            put_padding(storage, ivlen, 0);
        }
        unsigned char mk[20];
        hash_ptr sha = ssh_hash_make(&ssh_sha1);
        put_data(sha.get(), ZVK_MAC_KEY_CONSTANT, ZVK_MAC_KEY_CONSTANT_LEN);
        put_datapl(sha.get(), passphrase);
        ssh_hash_digest(sha.get(), mk);
        put_data(storage, mk, sizeof(mk));
        smemclr(mk, sizeof(mk));
        maclen = 20;
        break;
    }
    case 3:
        if (keylen == 0) {
            // Unencrypted version 3 files are MACed under an empty key.
            keylen = ivlen = maclen = 0;
            break;
        }
        maclen = 32;
        if (params->argon2_passes_auto) {
            uint32_t passes;
            argon2_choose_passes(params->kdf_variant, params->memory_kib, params->passes,
                                 &passes, params->parallelism, uint32_t(keylen + ivlen + maclen),
                                 storage, passphrase, salt, make_ptrlen(nullptr, 0),
                                 make_ptrlen(nullptr, 0));
            // The chosen count goes back into params because the writer must record it for the
            // reader to derive the same keys.
            params->argon2_passes_auto = false;
            params->passes = passes;
        } else {
            argon2(params->kdf_variant, params->memory_kib, params->passes, params->parallelism,
                   uint32_t(keylen + ivlen + maclen), storage, passphrase, salt,
                   make_ptrlen(nullptr, 0), make_ptrlen(nullptr, 0));
        }
        break;
    default:
        vn_unreachable("bad format version in ssh2_zvk_derive_keys");
    }
    // Taken only now, since appending to storage can move its buffer; base skips whatever it held
    // before the call.
    const unsigned char *p = storage->u + base;
    *cipherkey = make_ptrlen(p, keylen);
    *cipheriv = make_ptrlen(p + keylen, ivlen);
    *mackey = make_ptrlen(p + keylen + ivlen, maclen);
}

void zvk_mac_hex(unsigned version, bool plain_hash, ptrlen mackey, const char *algname,
                 const char *encname, ptrlen comment, ptrlen pub, ptrlen priv, strbuf *out) {
    strbuf_ptr input = strbuf_make_nm();
    // Version 1 covers the private blob alone. priv is the plaintext with its padding, so the
    // reader calls this after decrypting and the writer before encrypting.
    if (version == 1) {
        put_datapl(input.get(), priv);
    } else {
        put_stringz(input.get(), algname);
        put_stringz(input.get(), encname);
        put_stringpl(input.get(), comment);
        put_stringpl(input.get(), pub);
        put_stringpl(input.get(), priv);
    }
    unsigned char mac[32];
    size_t maclen;
    if (plain_hash) {
        hash_simple(&ssh_sha1, ptrlen_from_strbuf(input.get()), mac);
        maclen = 20;
    } else {
        const mac_desc *alg = version == 3 ? &ssh_hmac_sha256 : &ssh_hmac_sha1;
        mac_simple(alg, mackey, ptrlen_from_strbuf(input.get()), mac);
        maclen = size_t(alg->len);
    }
    for (size_t i = 0; i < maclen; i++)
        put_fmt(out, "%02x", mac[i]);
    smemclr(mac, sizeof(mac));
}

char *zvk_params_bad(const zvk_save_parameters *params, bool encrypted, size_t passlen) {
    // Returns null for acceptable parameters, otherwise an allocated message that the caller
    // frees.
    if (params->format_version < 2)
        return dupprintf("ZVK format version %u is lower than 2, the earliest version "
                         "supported by this code",
                         params->format_version);
    if (params->format_version > 3)
        return dupprintf("ZVK format version %u is higher than 3, the latest version "
                         "supported by this code",
                         params->format_version);
    // 80 is the version 3 output length, 32 + 16 + 32, and 16 is the size of the salt zvk_save_sb
    // makes when none is supplied.
    if (params->format_version == 3 && encrypted)
        // While passes are chosen by time, the field holds a budget, and
        // the chosen count is at least 1.
        return argon2_params_bad(params->memory_kib,
                                 params->argon2_passes_auto ? 1 : params->passes,
                                 params->parallelism, 80, passlen,
                                 params->salt ? params->salt_length : 16, 0, 0);
    return nullptr;
}
