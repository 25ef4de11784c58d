// ECDSA and EdDSA key generation.
#include "crypto/ecdsa.h"
#include "crypto/random_pool.h"
#include "keygen/keygen.h"
#include "runtime/memory.h"

bool ecdsa_generate(ecdsa_key *key, unsigned bits) {
    const ec_curve *curve;
    const keyalg *alg;
    if (!ec_nist_alg_and_curve_by_bits(int(bits), &curve, &alg))
        return false;
    key->vt = alg;
    key->curve = const_cast<ec_curve *>(curve);
    // Uniform in [1, n).
    mpint_ptr one(mp_from_integer(1));
    key->privateKey.reset(mp_random_in_range(one.get(), curve->w.G_order));
    key->publicKey.reset(ecdsa_public(key->privateKey.get(), alg));
    return true;
}

bool eddsa_generate(eddsa_key *key, unsigned bits) {
    const ec_curve *curve;
    const keyalg *alg;
    if (!ec_ed_alg_and_curve_by_bits(int(bits), &curve, &alg))
        return false;
    key->vt = alg;
    key->curve = const_cast<ec_curve *>(curve);
    // A random number of the curve's nominal size (255 or 448 bits), kept
    // as the seed's little-endian bytes of the curve's secret length.
    key->privateKey.reset(mp_random_bits(curve->fieldBits));
    key->publicKey.reset(eddsa_public(key->privateKey.get(), alg));
    return true;
}
