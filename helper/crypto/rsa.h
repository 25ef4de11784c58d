// RSA: the key record shared by SSH-1 and SSH-2, the SSH-1 wire forms and
// encryption, the private operation and key check, PKCS#1 v1.5 signatures
// for the three SSH-2 algorithms, and RSA key exchange with RSAES-OAEP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/keyalg.h"
#include "crypto/mpint.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"

struct mpint;
struct hash_desc;
struct strbuf;
struct key_components;
struct rsa_key_cache;
// Releases the derived values (they hold private numbers: wiped).
struct rsa_key_cache_deleter {
    void operator()(rsa_key_cache *c) const;
};

struct rsa_key : keyobj {
    int32_t bits = 0;  // as an SSH-1 key declares it
    int32_t bytes = 0; // modulus length in bytes, for SSH-1 encryption
    // The numbers; the private ones are wiped when they go (mp_free wipes).
    mpint_ptr modulus;
    mpint_ptr exponent;
    mpint_ptr private_exponent;
    mpint_ptr p;
    mpint_ptr q;
    mpint_ptr inverse_q_mod_p;
    secret_str comment; // an SSH-1 key file's comment
    // Derived values (CRT exponents, Montgomery contexts), built on first
    // use. Whoever changes the numbers above calls rsa_drop_cache.
    std::unique_ptr<rsa_key_cache, rsa_key_cache_deleter> cache;
};

// Largest modulus accepted from outside.
constexpr size_t RSA_MAX_MODULUS_BITS = 16384;

// SSH-1 element order.
enum RsaSsh1Order { RSA_SSH1_EXPONENT_FIRST = 0, RSA_SSH1_MODULUS_FIRST = 1 };

// Whether (n, e) may be used at all: n odd and > 1, at most
// RSA_MAX_MODULUS_BITS bits, 3 <= e < n. Every parser applies it.
bool rsa_public_numbers_ok(const mpint *n, const mpint *e);

void BinarySource_get_rsa_ssh1_pub(BinarySource *src, rsa_key *key, RsaSsh1Order order);
void BinarySource_get_rsa_ssh1_priv(BinarySource *src, rsa_key *key);
rsa_key *BinarySource_get_rsa_ssh1_priv_agent(BinarySource *src);
void rsa_ssh1_private_blob_agent(BinarySink *bs, rsa_key *key);
void rsa_ssh1_public_blob(BinarySink *bs, rsa_key *key, RsaSsh1Order order);
ptrdiff_t rsa_ssh1_public_blob_len(ptrlen data);
bool rsa_ssh1_encrypt(unsigned char *data, int length, rsa_key *key);
mpint *rsa_ssh1_decrypt(mpint *input, rsa_key *key);
bool rsa_ssh1_decrypt_pkcs1(mpint *input, rsa_key *key, strbuf *outbuf);
char *rsastr_fmt(rsa_key *key);
char *rsa_ssh1_fingerprint(rsa_key *key);
char **rsa_ssh1_fake_all_fingerprints(rsa_key *key);
bool rsa_verify(rsa_key *key);
mpint *rsa_privkey_op(mpint *input, rsa_key *key);
void duprsakey(rsa_key *dst, const rsa_key *src);
void freersakey(rsa_key *key);
void freersapriv(rsa_key *key);
void rsa_drop_cache(rsa_key *key);
key_components *rsa_components(rsa_key *key);
// The k-byte EMSA-PKCS1-v1_5 encoding of data's hash, wiped when it goes.
secure_bytes rsa_pkcs1_signature_string(size_t nbytes, const hash_desc *alg, ptrlen data);
// input^e mod n; the public numbers must have passed rsa_public_numbers_ok.
mpint *rsa_pubkey_op(mpint *input, rsa_key *key);

// A new, empty key record, and its release (its members free themselves).
rsa_key *rsa_key_new();
void rsa_key_free(rsa_key *key);
using rsa_key_ptr = std::unique_ptr<rsa_key, free_with<rsa_key_free>>;

// RSA key exchange.
struct rsa_kex_extra {
    int minklen;
};
extern const rsa_kex_extra ssh_rsa_kex_sha256_extra, ssh_rsa_kex_sha1_extra;
rsa_key *ssh_rsakex_newkey(ptrlen data);
void ssh_rsakex_freekey(rsa_key *key);
int ssh_rsakex_klen(rsa_key *key);
strbuf *ssh_rsakex_encrypt(rsa_key *key, const hash_desc *h, ptrlen in);
mpint *ssh_rsakex_decrypt(rsa_key *key, const hash_desc *h, ptrlen ciphertext);
