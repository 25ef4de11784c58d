// Writing native key files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "crypto/hash.h"
#include "crypto/random_pool.h"
#include "keys/foreign.h"
#include "keys/zvk_internal.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"

namespace {

// Serialises a key pair as native key file text and writes it out. zvk_save_sb gathers both blobs,
// pads the private one, derives keys, computes the MAC, encrypts, and finally prints the headers
// in the order the reader expects; zvk_save_f sends that text to a file. The sequence matters,
// because the MAC covers plaintext and the Argon2 pass count may be settled only during
// derivation.
constexpr int BASE64_LINE = 64;

void put_blob_lines(strbuf *out, const char *name, ptrlen blob) {
    // One 64-character line holds 48 bytes and the count rounds up: 100 bytes give (100 + 47) / 48
    // = 3 lines, and an empty blob gives 0.
    put_fmt(out, "%s: %d\n", name, int((blob.len + 47) / 48));
    base64_encode_bs(out, blob, BASE64_LINE);
}

} // namespace

strbuf *zvk_save_sb(userkey_view key, const char *passphrase, zvk_save_parameters *params) {
    // Version 1 can be read but not written. zvk_params_bad reports the same range as a message,
    // so calling it first avoids this assertion.
    vn_assert(params->format_version == 2 || params->format_version == 3);
    strbuf_ptr pub = strbuf_make(), priv = strbuf_make_nm();
    ssh_key_public_blob(key.key, pub.get());
    ssh_key_private_blob(key.key, priv.get());

    // Only a null passphrase turns encryption off; an empty string still encrypts.
    const zvk_cipher *cipher = passphrase ? &zvk_cipher_aes256_cbc : &zvk_cipher_none;
    if (cipher->blocklen > 1) {
        // For 100 bytes, 100 % 16 = 4 and 12 are added; for 96 the outer % turns 16 into 0. At
        // most 15 bytes are needed, which the 20-byte digest can supply.
        size_t padlen = (cipher->blocklen - priv->len % cipher->blocklen) % cipher->blocklen;
        unsigned char digest[20];
        hash_simple(&ssh_sha1, ptrlen_from_strbuf(priv.get()), digest);
        put_data(priv.get(), digest, padlen);
        smemclr(digest, sizeof(digest));
    }

    // A comment is one line of the file: a line break in it would end the
    // Comment header early and make the file unreadable.
    std::string comment(key.comment ? key.comment : "");
    for (char &c : comment)
        if (c == '\r' || c == '\n')
            c = ' ';

    unsigned char fresh_salt[16];
    ptrlen salt = make_ptrlen(nullptr, 0);
    if (params->format_version == 3 && cipher->keylen) {
        if (params->salt) {
            salt = make_ptrlen(params->salt, params->salt_length);
        } else {
            random_ref();
            random_read(fresh_salt, sizeof(fresh_salt));
            random_unref();
            salt = make_ptrlen(fresh_salt, sizeof(fresh_salt));
        }
    }

    strbuf_ptr keys = strbuf_make_nm();
    ptrlen ckey, iv, mackey;
    ssh2_zvk_derive_keys(params->format_version, cipher,
                         ptrlen_from_asciz(passphrase ? passphrase : ""), keys.get(), &ckey, &iv,
                         &mackey, salt, params);

    strbuf_ptr mac = strbuf_make();
    // Uses the padded plaintext and the cleaned comment, the same bytes the reader will hold when
    // it checks, so it must come before the encryption below.
    zvk_mac_hex(params->format_version, false, mackey, ssh_key_ssh_id(key.key), cipher->name,
                ptrlen_from_asciz(comment.c_str()), ptrlen_from_strbuf(pub.get()),
                ptrlen_from_strbuf(priv.get()), mac.get());

    if (cipher->keylen)
        aes256_encrypt_pubkey(ckey.ptr, iv.ptr, priv->u, int(priv->len));

    strbuf *out = strbuf_new_nm();
    put_fmt(out, "%s%u: %s\n", ZVK_HEADER_PREFIX, params->format_version,
            ssh_key_ssh_id(key.key));
    put_fmt(out, "Encryption: %s\n", cipher->name);
    put_fmt(out, "Comment: %s\n", comment.c_str());
    put_blob_lines(out, "Public-Lines", ptrlen_from_strbuf(pub.get()));
    if (params->format_version == 3 && cipher->keylen) {
        put_fmt(out, "Key-Derivation: %s\n", zvk_kdf_name(params->kdf_variant));
        put_fmt(out, "Argon2-Memory: %u\n", params->memory_kib);
        // Derivation has replaced a time budget with the actual count by now; a budget written
        // here would lead the reader to different keys.
        vn_assert(!params->argon2_passes_auto);
        put_fmt(out, "Argon2-Passes: %u\n", params->passes);
        put_fmt(out, "Argon2-Parallelism: %u\n", params->parallelism);
        put_datalit(out, "Argon2-Salt: ");
        const unsigned char *s = static_cast<const unsigned char *>(salt.ptr);
        for (size_t i = 0; i < salt.len; i++)
            put_fmt(out, "%02x", s[i]);
        put_datalit(out, "\n");
    }
    put_blob_lines(out, "Private-Lines", ptrlen_from_strbuf(priv.get()));
    put_fmt(out, "Private-MAC: %s\n", mac->s);
    smemclr(fresh_salt, sizeof(fresh_salt));
    return out;
}

bool zvk_save_f(const Filename *filename, userkey_view key, const char *passphrase,
                zvk_save_parameters *params) {
    strbuf_ptr text(zvk_save_sb(key, passphrase, params));
    return keyfile_write_private(filename, ptrlen_from_strbuf(text.get()));
}
