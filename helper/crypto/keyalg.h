// The public-key algorithm interface: one constant descriptor (keyalg) per
// algorithm, and key objects (keyobj) that point at theirs. Everything that
// handles keys (key files, host-key checks, user authentication, the key
// helper) goes through these operations, so a new algorithm is one new
// descriptor in the catalogue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "runtime/marshal.h"
#include "runtime/memory.h"

struct keyalg;
struct key_components;
struct SeatDialogText;
struct ca_options;

// Every key record derives from this; an implementation recovers its own
// record from the handle with a static_cast.
struct keyobj {
    const keyalg *vt = nullptr;
};

// Signature flags (the SSH agent protocol's values).
enum : unsigned {
    SSH_AGENT_RSA_SHA2_256 = 2,
    SSH_AGENT_RSA_SHA2_512 = 4,
};

struct keyalg {
    // Operations on the descriptor or on a key, in their fixed order.
    keyobj *(*new_pub)(const keyalg *self, ptrlen pub);
    keyobj *(*new_priv)(const keyalg *self, ptrlen pub, ptrlen priv);
    keyobj *(*new_priv_openssh)(const keyalg *self, BinarySource *src);
    void (*freekey)(keyobj *key);
    char *(*invalid)(keyobj *key, unsigned flags);
    void (*sign)(keyobj *key, ptrlen data, unsigned flags, BinarySink *bs);
    bool (*verify)(keyobj *key, ptrlen sig, ptrlen data);
    void (*public_blob)(keyobj *key, BinarySink *bs);
    void (*private_blob)(keyobj *key, BinarySink *bs);
    void (*openssh_blob)(keyobj *key, BinarySink *bs);
    bool (*has_private)(keyobj *key);
    char *(*cache_str)(keyobj *key);
    key_components *(*components)(keyobj *key);
    keyobj *(*base_key)(keyobj *key);
    // Certificates only (null for plain algorithms).
    void (*ca_public_blob)(keyobj *key, BinarySink *bs);
    bool (*check_cert)(keyobj *key, bool host, ptrlen principal, uint64_t time,
                       const ca_options *opts, BinarySink *error);
    void (*cert_id_string)(keyobj *key, BinarySink *bs);
    SeatDialogText *(*cert_info)(keyobj *key);
    // Class operations.
    int (*pubkey_bits)(const keyalg *self, ptrlen blob);
    unsigned (*supported_flags)(const keyalg *self);
    const char *(*alternate_ssh_id)(const keyalg *self, unsigned flags);
    char *(*alg_desc)(const keyalg *self);
    bool (*variable_size)(const keyalg *self);
    const keyalg *(*related_alg)(const keyalg *self, const keyalg *base);

    // Data.
    const char *ssh_id;
    const char *cache_id;
    const void *extra;
    bool is_certificate;
    const keyalg *base_alg;
};

// Dispatch through a key's descriptor.
inline const keyalg *ssh_key_alg(const keyobj *key) { return key->vt; }
inline keyobj *ssh_key_new_pub(const keyalg *a, ptrlen pub) { return a->new_pub(a, pub); }
inline keyobj *ssh_key_new_priv(const keyalg *a, ptrlen pub, ptrlen priv) {
    return a->new_priv(a, pub, priv);
}
inline keyobj *ssh_key_new_priv_openssh(const keyalg *a, BinarySource *src) {
    return a->new_priv_openssh(a, src);
}
inline void ssh_key_free(keyobj *key) { key->vt->freekey(key); }
inline char *ssh_key_invalid(keyobj *key, unsigned flags) { return key->vt->invalid(key, flags); }
inline void ssh_key_sign(keyobj *key, ptrlen data, unsigned flags, BinarySink *bs) {
    key->vt->sign(key, data, flags, bs);
}
inline bool ssh_key_verify(keyobj *key, ptrlen sig, ptrlen data) {
    return key->vt->verify(key, sig, data);
}
inline void ssh_key_public_blob(keyobj *key, BinarySink *bs) { key->vt->public_blob(key, bs); }
inline void ssh_key_private_blob(keyobj *key, BinarySink *bs) { key->vt->private_blob(key, bs); }
inline void ssh_key_openssh_blob(keyobj *key, BinarySink *bs) { key->vt->openssh_blob(key, bs); }
inline bool ssh_key_has_private(keyobj *key) { return key->vt->has_private(key); }
inline char *ssh_key_cache_str(keyobj *key) { return key->vt->cache_str(key); }
inline key_components *ssh_key_components(keyobj *key) { return key->vt->components(key); }
inline keyobj *ssh_key_base_key(keyobj *key) { return key->vt->base_key(key); }
inline int ssh_key_public_bits(const keyalg *a, ptrlen blob) { return a->pubkey_bits(a, blob); }
inline unsigned ssh_keyalg_supported_flags(const keyalg *a) { return a->supported_flags(a); }
inline const char *ssh_keyalg_alternate_ssh_id(const keyalg *a, unsigned flags) {
    return a->alternate_ssh_id(a, flags);
}
inline char *ssh_keyalg_desc(const keyalg *a) { return a->alg_desc(a); }
inline bool ssh_keyalg_variable_size(const keyalg *a) { return a->variable_size(a); }
inline const char *ssh_key_ssh_id(const keyobj *key) { return key->vt->ssh_id; }
inline const char *ssh_key_cache_id(const keyobj *key) { return key->vt->cache_id; }

// Shared defaults of the plain algorithms.
keyobj *nullkey_base_key(keyobj *key);
unsigned nullkey_supported_flags(const keyalg *self);
const char *nullkey_alternate_ssh_id(const keyalg *self, unsigned flags);
bool nullkey_variable_size_yes(const keyalg *self);
bool nullkey_variable_size_no(const keyalg *self);

// Owner of a key object.
using keyobj_deleter = free_with<ssh_key_free>;
using keyobj_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

// The private-key loaders' "wrong passphrase" result: a loader returns
// it, and a caller compares what it got with it.
struct wrong_passphrase_t {
    explicit constexpr wrong_passphrase_t() = default;
};
inline constexpr wrong_passphrase_t ssh2_wrong_passphrase{};

// A key with its comment, owned: what the private-key loaders return. It
// holds no key when loading failed, and compares equal to
// ssh2_wrong_passphrase when the failure was a wrong passphrase (so that
// asking again can help).
class userkey_pair {
  public:
    keyobj_ptr key;
    std::string comment;

    userkey_pair() = default;
    userkey_pair(std::nullptr_t) {}
    userkey_pair(wrong_passphrase_t) : wrong_passphrase_(true) {}
    userkey_pair(keyobj_ptr k, std::string c) : key(std::move(k)), comment(std::move(c)) {}

    // A key was loaded.
    explicit operator bool() const { return key != nullptr; }
    bool operator==(wrong_passphrase_t) const { return wrong_passphrase_; }

  private:
    bool wrong_passphrase_ = false;
};

// A key with its comment, borrowed from wherever the caller keeps them:
// what the key writers take. A null comment reads as empty.
struct userkey_view {
    keyobj *key;
    const char *comment;

    userkey_view(keyobj *k, const char *c) : key(k), comment(c) {}
    userkey_view(const userkey_pair &ukp) : key(ukp.key.get()), comment(ukp.comment.c_str()) {}
};

// Fingerprint types (the fingerprint functions live with the key files).
enum FingerprintType : int {
    FINGERPRINT_MD5 = 0,
    FINGERPRINT_SHA256 = 1,
    FINGERPRINT_MD5_CERT = 2,
    FINGERPRINT_SHA256_CERT = 3,
};
constexpr int SSH_N_FPTYPES = 4;
constexpr int SSH_FPTYPE_DEFAULT = FINGERPRINT_SHA256;

// The catalogue, in its fixed order, and lookups by SSH name.
extern const keyalg *const all_keyalgs[];
extern const size_t n_keyalgs;
const keyalg *find_pubkey_alg_len(ptrlen name);
const keyalg *find_pubkey_alg(const char *name);

// Host-key algorithms with the preference id of their family.
enum {
    HK_RSA = 1,
    HK_DSA = 2,
    HK_ECDSA = 3,
    HK_ED25519 = 4,
    HK_ED448 = 5,
};
struct ssh2_hostkey_alg {
    const keyalg *alg;
    int id;
};
extern const ssh2_hostkey_alg ssh2_hostkey_algs[];
extern const size_t n_ssh2_hostkey_algs;

// The RSA family's descriptors.
extern const keyalg ssh_rsa, ssh_rsa_sha256, ssh_rsa_sha512;
// DSA and the elliptic-curve descriptors.
extern const keyalg ssh_dsa;
extern const keyalg ssh_ecdsa_nistp256, ssh_ecdsa_nistp384, ssh_ecdsa_nistp521;
extern const keyalg ssh_ecdsa_ed25519, ssh_ecdsa_ed448;
