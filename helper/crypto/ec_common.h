// What the ECDSA and EdDSA implementations share.
#pragma once

#include "crypto/ecdsa.h"

char *ec_signkey_invalid(keyobj *key, unsigned flags);
int ec_shared_pubkey_bits(const keyalg *alg, ptrlen blob);
char *ec_alg_desc(const keyalg *alg);
// The components list of a curve key: its type, curve, public point's
// affine coordinates and private exponent when there is one.
key_components *ec_key_components(const char *key_type, const ec_curve *curve,
                                  const mpint *x, const mpint *y,
                                  const mpint *private_exponent);

inline const ecsign_extra *ec_extra(const keyalg *alg) {
    return static_cast<const ecsign_extra *>(alg->extra);
}
inline ec_curve *ec_curve_of(const keyalg *alg) { return ec_extra(alg)->curve(); }

// The slots every plain elliptic-curve descriptor fills the same way.
#define EC_KEYALG_ROW(prefix, ssh_id, cache_id, extra)                         \
    keyalg {                                                                   \
        prefix##_new_pub, prefix##_new_priv, prefix##_new_priv_openssh,        \
            prefix##_freekey, ec_signkey_invalid, prefix##_sign,               \
            prefix##_verify, prefix##_public_blob, prefix##_private_blob,      \
            prefix##_openssh_blob, prefix##_has_private, prefix##_cache_str,   \
            prefix##_components, nullkey_base_key, nullptr, nullptr, nullptr,  \
            nullptr, ec_shared_pubkey_bits, nullkey_supported_flags,           \
            nullkey_alternate_ssh_id, ec_alg_desc, nullkey_variable_size_no,   \
            nullptr, ssh_id, cache_id, extra, false, nullptr                   \
    }
