// The elliptic-curve parameter sets, shared by the signature algorithms and
// the key agreement, and the ECDSA and EdDSA key records.
#pragma once

#include "crypto/ecc.h"
#include "crypto/keyalg.h"

struct hash_desc;

enum EllipticCurveType { EC_WEIERSTRASS = 0, EC_MONTGOMERY = 1, EC_EDWARDS = 2 };

struct ec_wcurve {
    WeierstrassCurve *wc;
    WeierstrassPoint *G;
    mpint *G_order;
};
struct ec_mcurve {
    MontgomeryCurve *mc;
    MontgomeryPoint *G;
};
struct ec_ecurve {
    EdwardsCurve *ec;
    EdwardsPoint *G;
    mpint *G_order;
};

struct ec_curve {
    EllipticCurveType type;
    const char *name;     // inside ECDSA key blobs; null for the others
    const char *textname; // for display
    size_t fieldBits, fieldBytes;
    mpint *p;
    ec_wcurve w; // EC_WEIERSTRASS only
    ec_mcurve m; // EC_MONTGOMERY only
    ec_ecurve e; // EC_EDWARDS only
    unsigned log2_cofactor;
};

// Built on first call, never freed.
ec_curve *ec_p256();
ec_curve *ec_p384();
ec_curve *ec_p521();
ec_curve *ec_ed25519();
ec_curve *ec_ed448();
ec_curve *ec_curve25519();
ec_curve *ec_curve448();

// Per-algorithm data of the five elliptic-curve descriptors.
struct ecsign_extra {
    ec_curve *(*curve)();
    const hash_desc *hash;
    const unsigned char *oid;
    size_t oidlen;
    const char *alg_desc;
    const unsigned char *hash_prefix;
    size_t hash_prefix_len;
};

// The points and numbers are owned by the record (the private value is
// wiped when it goes).
struct ecdsa_key : keyobj {
    ec_curve *curve = nullptr;
    wpoint_ptr publicKey;
    mpint_ptr privateKey;
};

struct eddsa_key : keyobj {
    ec_curve *curve = nullptr;
    epoint_ptr publicKey;
    mpint_ptr privateKey; // the seed, as a little-endian integer
};


// Encodings of points.
void BinarySink_put_wpoint(BinarySink *bs, WeierstrassPoint *point, const ec_curve *curve,
                           bool bare);
WeierstrassPoint *ecdsa_decode(ptrlen encoded, const ec_curve *curve);
void BinarySink_put_epoint(BinarySink *bs, EdwardsPoint *point, const ec_curve *curve,
                           bool bare);
EdwardsPoint *eddsa_decode(ptrlen encoded, const ec_curve *curve);

// Public points from private values.
WeierstrassPoint *ecdsa_public(const mpint *private_key, const keyalg *alg);
EdwardsPoint *eddsa_public(const mpint *private_key, const keyalg *alg);

// Lookups used by the key-file formats and the key generator.
const keyalg *ec_alg_by_oid(size_t len, const void *oid, const ec_curve **curve);
const unsigned char *ec_alg_oid(const keyalg *alg, size_t *oidlen);
extern const int ec_nist_curve_lengths[], n_ec_nist_curve_lengths;
extern const int ec_ed_curve_lengths[], n_ec_ed_curve_lengths;
bool ec_nist_alg_and_curve_by_bits(int bits, const ec_curve **curve, const keyalg **alg);
bool ec_ed_alg_and_curve_by_bits(int bits, const ec_curve **curve, const keyalg **alg);
