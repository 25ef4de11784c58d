// Key exchange: the method descriptors every SSH-2 key exchange is one row
// of, the families that one entry of the user's preference list selects,
// and the key-agreement object the elliptic-curve and hybrid methods drive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/hash.h"
#include "runtime/marshal.h"

struct kex_desc;
struct ecdhkex_desc;

// Protocol flow of a method (kex_desc::main_type).
enum : int32_t {
    KEXTYPE_DH = 0,       // fixed group or group exchange; extra is a dh_extra
    KEXTYPE_RSA = 1,      // RSA key exchange; extra holds the minimum key length
    KEXTYPE_ECDH = 2,     // one message each way through ecdh_vt
    KEXTYPE_GSS = 3,      // GSSAPI-authenticated Diffie-Hellman; extra as for DH
    KEXTYPE_GSS_ECDH = 4, // GSSAPI-authenticated ECDH; extra as for ECDH
};

// One side of a key agreement: a header embedded in the implementation's
// own state, which the implementation recovers from the header's address.
struct ecdh_key {
    const ecdhkex_desc *vt;
};

struct ecdhkex_desc {
    ecdh_key *(*new_)(const kex_desc *kex, bool is_server);
    void (*free)(ecdh_key *key);
    // This side's public value, bare; the same bytes on every call.
    void (*getpublic)(ecdh_key *key, BinarySink *bs);
    // Consumes the peer's public value and appends the shared secret in the
    // form the exchange hash takes; false, appending nothing, when the
    // peer's value is unusable.
    bool (*getkey)(ecdh_key *key, ptrlen remote, BinarySink *bs);
    // Display text for the event log; the caller frees it.
    sfree_ptr<char> (*description)(const kex_desc *kex);
    // How the packet log names messages 30 and 31: 3 for ECDH, 4 for hybrids.
    int naming_context;
};

inline ecdh_key *ecdh_key_new(const kex_desc *kex, bool is_server);
inline void ecdh_key_free(ecdh_key *key) { key->vt->free(key); }
inline void ecdh_key_getpublic(ecdh_key *key, BinarySink *bs) { key->vt->getpublic(key, bs); }
inline bool ecdh_key_getkey(ecdh_key *key, ptrlen remote, BinarySink *bs) {
    return key->vt->getkey(key, remote, bs);
}

struct kex_desc {
    const char *name;       // offered in KEXINIT
    const char *group_name; // the fixed group's short name, or null
    int32_t main_type;      // KEXTYPE_*
    const hash_desc *hash;  // exchange hash
    const ecdhkex_desc *ecdh_vt; // for KEXTYPE_ECDH and KEXTYPE_GSS_ECDH, else null
    const void *extra;
};

inline ecdh_key *ecdh_key_new(const kex_desc *kex, bool is_server) {
    return kex->ecdh_vt->new_(kex, is_server);
}
inline sfree_ptr<char> ecdh_key_description(const kex_desc *kex) {
    return kex->ecdh_vt->description(kex);
}

struct kex_family {
    int32_t count;
    const kex_desc *const *list; // in offering order
};

// The methods.
extern const kex_desc ssh_diffiehellman_group1_sha1;
extern const kex_desc ssh_diffiehellman_group14_sha256, ssh_diffiehellman_group14_sha1;
extern const kex_desc ssh_diffiehellman_group15_sha512, ssh_diffiehellman_group16_sha512;
extern const kex_desc ssh_diffiehellman_group17_sha512, ssh_diffiehellman_group18_sha512;
extern const kex_desc ssh_diffiehellman_gex_sha256, ssh_diffiehellman_gex_sha1;
extern const kex_desc ssh_rsa_kex_sha256, ssh_rsa_kex_sha1;
extern const kex_desc ssh_ec_kex_curve448, ssh_ec_kex_curve25519, ssh_ec_kex_curve25519_libssh;
extern const kex_desc ssh_ec_kex_nistp256, ssh_ec_kex_nistp384, ssh_ec_kex_nistp521;
extern const kex_desc ssh_ntru_curve25519, ssh_ntru_curve25519_openssh;
extern const kex_desc ssh_mlkem768_curve25519, ssh_mlkem1024_p384, ssh_mlkem768_p256;
extern const kex_desc ssh_ec_kex_curve25519_gss, ssh_ec_kex_nistp521_gss;
extern const kex_desc ssh_ec_kex_nistp384_gss, ssh_ec_kex_nistp256_gss;
extern const kex_desc ssh_gssk5_diffiehellman_group16_sha512;
extern const kex_desc ssh_gssk5_diffiehellman_group17_sha512;
extern const kex_desc ssh_gssk5_diffiehellman_group18_sha512;
extern const kex_desc ssh_gssk5_diffiehellman_group15_sha512;
extern const kex_desc ssh_gssk5_diffiehellman_group14_sha256;
extern const kex_desc ssh_gssk5_diffiehellman_gex_sha1;
extern const kex_desc ssh_gssk5_diffiehellman_group14_sha1;
extern const kex_desc ssh_gssk5_diffiehellman_group1_sha1;

// The families.
extern const kex_family ssh_diffiehellman_group1, ssh_diffiehellman_group14;
extern const kex_family ssh_diffiehellman_group15, ssh_diffiehellman_group16;
extern const kex_family ssh_diffiehellman_group17, ssh_diffiehellman_group18;
extern const kex_family ssh_diffiehellman_gex, ssh_rsa_kex, ssh_ecdh_kex;
extern const kex_family ssh_ntru_hybrid_kex, ssh_mlkem_curve25519_hybrid_kex;
extern const kex_family ssh_mlkem_nist_hybrid_kex;
extern const kex_family ssh_gssk5_ecdh_kex, ssh_gssk5_sha2_kex, ssh_gssk5_sha1_kex;

// The preference list's identifiers (the KEX setting) and the family each
// selects: 0 is the warning marker and selects nothing, as does anything
// outside the table.
constexpr int KEX_PREF_IDS = 13;
extern const kex_family *const kex_pref_families[KEX_PREF_IDS];
const kex_family *kex_family_for_pref_id(int id);

// When GSSAPI key exchange is in use these come first, in this order.
constexpr int KEX_GSS_FAMILIES = 3;
extern const kex_family *const kex_gss_families[KEX_GSS_FAMILIES];
