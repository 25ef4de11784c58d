// The native private key file (.zvk): a line-oriented text file holding
// the public key in clear, the private key optionally encrypted with
// AES-256-CBC, and a MAC over both. Versions 1 to 3 are read; 2 and 3 are
// written (3 unless asked otherwise).
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/kdf.h"
#include "crypto/keyalg.h"
#include "runtime/marshal.h"

struct Filename;
struct strbuf;

struct zvk_cipher {
    const char *name;
    size_t blocklen, keylen, ivlen;
};
extern const zvk_cipher zvk_cipher_aes256_cbc, zvk_cipher_none;

struct zvk_save_parameters {
    uint32_t format_version; // 2 or 3
    Argon2Flavour kdf_variant;
    uint32_t memory_kib;
    // While set, passes is a time budget in milliseconds; a writer clears
    // it and stores the pass count it chose.
    bool argon2_passes_auto;
    uint32_t passes;
    uint32_t parallelism;
    const unsigned char *salt; // null: a fresh random salt
    size_t salt_length;
};
extern const zvk_save_parameters zvk_save_default_parameters;

// Key used by every version 1 and 2 file to derive its MAC key from the
// passphrase. Fixed for all time: changing it breaks every such file.
extern const char ZVK_MAC_KEY_CONSTANT[];
constexpr size_t ZVK_MAC_KEY_CONSTANT_LEN = 30;

// Called before a version 1 file is read; each program sets its own (the
// default does nothing).
extern void (*old_keyfile_warning)();

// The key with its comment, ssh2_wrong_passphrase, or no key; on anything
// but a key *errorstr is set.
userkey_pair zvk_load_s(BinarySource *src, const char *passphrase, const char **errorstr);
userkey_pair zvk_load_f(const Filename *filename, const char *passphrase,
                        const char **errorstr);

// The file text. A null passphrase writes an unencrypted file.
strbuf *zvk_save_sb(userkey_view key, const char *passphrase, zvk_save_parameters *params);
// Writes the text beside the target and renames it into place, so a
// failure never leaves a damaged file where a good one was.
bool zvk_save_f(const Filename *filename, userkey_view key, const char *passphrase,
                zvk_save_parameters *params);

// Null when the parameters are usable, else a new error text.
char *zvk_params_bad(const zvk_save_parameters *params, bool encrypted, size_t passlen);

// The public half of a key file (a Zarvo file or either public form): the
// blob is appended to bs and *algorithm and *commentptr (either may be
// null) take the new strings.
bool zvk_loadpub_s(BinarySource *src, sfree_ptr<char> *algorithm, BinarySink *bs,
                   sfree_ptr<char> *commentptr, const char **errorstr);
bool zvk_loadpub_f(const Filename *filename, sfree_ptr<char> *algorithm, BinarySink *bs,
                   sfree_ptr<char> *commentptr, const char **errorstr);

bool zvk_encrypted_s(BinarySource *src, sfree_ptr<char> *commentptr);
bool zvk_encrypted_f(const Filename *filename, sfree_ptr<char> *commentptr);

void ssh2_zvk_derive_keys(unsigned fmt_version, const zvk_cipher *ciphertype, ptrlen passphrase,
                          strbuf *storage, ptrlen *cipherkey, ptrlen *cipheriv, ptrlen *mackey,
                          ptrlen salt, zvk_save_parameters *params);

// Key-file cipher helpers: a fresh cipher object per call, freed (and so
// wiped) before returning; len is a multiple of the block length.
void aes256_encrypt_pubkey(const void *key, const void *iv, void *blk, int len);
void aes256_decrypt_pubkey(const void *key, const void *iv, void *blk, int len);
void des3_encrypt_pubkey_ossh(const void *key, const void *iv, void *blk, int len);
void des3_decrypt_pubkey_ossh(const void *key, const void *iv, void *blk, int len);
void des3_encrypt_pubkey(const void *key, void *blk, int len);
void des3_decrypt_pubkey(const void *key, void *blk, int len);
