// The curve parameter sets, from FIPS 186-4 (the NIST curves), RFC 8032
// (edwards25519, edwards448) and RFC 7748 (Curve25519, Curve448). Each is
// converted from its text once, on first use, and kept for the life of the
// process.
#include "crypto/ecdsa.h"

namespace {

struct curve_text {
    EllipticCurveType type;
    const char *name, *textname;
    // fieldBytes cannot always be derived from fieldBits: nistp521 takes 66 because 65 bytes hold
    // only 520 bits, but Ed448 takes 57 for 448 bits, since its RFC 8032 encoding needs a further
    // byte for the sign of x, while Curve448 takes 56.
    size_t fieldBits, fieldBytes;
    // Weierstrass: a, b; Edwards: d, a; Montgomery: a, b.
    const char *p, *c1, *c2;
    const char *gx, *gy; // gy unused for Montgomery
    const char *order;   // unused for Montgomery
    unsigned nonsquare;  // 0: none (no square roots needed)
    // The cofactor is 2 to this power: 3 means 8 and 2 means 4, while 0 means that every point is
    // a multiple of the base point.
    unsigned log2_cofactor;
};

// a is p - 3, as the last digits show (fffc against ffff), so it stands for -3 mod p; the same
// holds for the other two NIST curves.
const curve_text p256_text = {
    EC_WEIERSTRASS, "nistp256", "nistp256", 256, 32,
    "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
    "ffffffff00000001000000000000000000000000fffffffffffffffffffffffc",
    "5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b",
    "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
    "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5",
    "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
    3, 0};

const curve_text p384_text = {
    EC_WEIERSTRASS, "nistp384", "nistp384", 384, 48,
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000fffffffc",
    "b3312fa7e23ee7e4988e056be3f82d19181d9c6efe8141120314088f5013875ac656398d8a2ed19d2a85c8edd3ec2aef",
    "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
    "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f",
    "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973",
    19, 0};

// Each number is two adjacent literals that the compiler joins, so a comma between the halves
// would split it into two fields. p is 2^521 - 1.
const curve_text p521_text = {
    EC_WEIERSTRASS, "nistp521", "nistp521", 521, 66,
    "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffc",
    "0051953eb9618e1c9a1f929a21a0b68540eea2da725b99b315f3b8b489918ef109"
    "e156193951ec7e937b1652c0bd3bb1bf073573df883d2c34f1ef451fd46b503f00",
    "00c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3d"
    "baa14b5e77efe75928fe1dc127a2ffa8de3348b3c1856a429bf97e7e31c2e5bd66",
    "011839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e66"
    "2c97ee72995ef42640c550b9013fad0761353c7086a272c24088be94769fd16650",
    "01ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "fa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409",
    3, 0};

// Here a is p - 1, which stands for -1. c25519::is_edwards25519 compares p, d and a with its own
// values and answers false if any digit differs; the order must likewise agree with ORDER_HEX in
// ecc_25519.cpp.
const curve_text ed25519_text = {
    EC_EDWARDS, nullptr, "Ed25519", 255, 32,
    "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed",
    "52036cee2b6ffe738cc740797779e89800700a4d4141d8ab75eb4dca135978a3",
    "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffec",
    "216936d3cd6e53fec0a4e231fdd6dc5c692cc7609525a7b2c9562d608f25d51a",
    "6666666666666666666666666666666666666666666666666666666666666658",
    "1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed",
    2, 3};

// d ends in 6756 because it is p - 39081, and a is 1. name is null here, as for each curve outside
// the NIST three, while textname is set for all of them.
const curve_text ed448_text = {
    EC_EDWARDS, nullptr, "Ed448", 448, 57,
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffffffffffffffffffffffffffffffffffffffffffffffff6756",
    "01",
    "4f1970c66bed0ded221d15a622bf36da9e146570470f1767ea6de324a3d3a46412ae1af72ab66511433b80e18b00938e2626a82bc70cc05e",
    "693f46716eb6bc248876203756c9c7624bea73736ca3984087789c1e05a0c2d73ad3ff1ce67c39c4fdbd132c4ed7c8ad9808795bf230fa14",
    "3fffffffffffffffffffffffffffffffffffffffffffffffffffffff7cca23e9c44edb49aed63690216cc2728dc58f552378c292ab5844f3",
    7, 2};

// c25519::montgomery_multiply recognises this base point by X = 9 and Z = 1 and then uses the
// edwards25519 table; other points go through the ladder.
const curve_text curve25519_text = {
    EC_MONTGOMERY, nullptr, "Curve25519", 255, 32,
    "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed",
    "076d06", // 486662
    "01", "09", nullptr, nullptr, 0, 3};

const curve_text curve448_text = {
    EC_MONTGOMERY, nullptr, "Curve448", 448, 56,
    "fffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    "0262a6", // 156326
    "01", "05", nullptr, nullptr, 0, 2};

void build_curve(ec_curve *c, const curve_text &t) {
    c->type = t.type;
    c->name = t.name;
    c->textname = t.textname;
    c->fieldBits = t.fieldBits;
    c->fieldBytes = t.fieldBytes;
    c->log2_cofactor = t.log2_cofactor;
    c->p = mp_from_hex(t.p);
    // These are needed only while the curve is built, as the curve objects keep their own
    // Montgomery-form copies. gy and the order are null in the Montgomery records, so they are
    // converted only inside the cases that have them.
    mpint_ptr c1(mp_from_hex(t.c1)), c2(mp_from_hex(t.c2)), gx(mp_from_hex(t.gx));
    mpint_ptr ns(t.nonsquare ? mp_from_integer(t.nonsquare) : nullptr);
    switch (t.type) {
    case EC_WEIERSTRASS: {
        mpint_ptr gy(mp_from_hex(t.gy));
        c->w.wc = ecc_weierstrass_curve(c->p, c1.get(), c2.get(), ns.get());
        c->w.G = ecc_weierstrass_point_new(c->w.wc, gx.get(), gy.get());
        // Telling the curve which point is its base lets multiples of it come from a precomputed
        // table. The pointer is borrowed, so the point must live as long as the curve.
        c->w.wc->G = c->w.G;
        c->w.G_order = mp_from_hex(t.order);
        // Borrowed as well: the curve points at the record's number and holds no copy.
        c->w.wc->order = c->w.G_order;
        break;
    }
    case EC_EDWARDS: {
        mpint_ptr gy(mp_from_hex(t.gy));
        c->e.ec = ecc_edwards_curve(c->p, c1.get(), c2.get(), ns.get());
        c->e.G = ecc_edwards_point_new(c->e.ec, gx.get(), gy.get());
        c->e.ec->G = c->e.G;
        // EdwardsCurve has no field for the order, so it is kept in the record only.
        c->e.G_order = mp_from_hex(t.order);
        break;
    }
    case EC_MONTGOMERY:
        c->m.mc = ecc_montgomery_curve(c->p, c1.get(), c2.get());
        // One coordinate makes the point, and MontgomeryCurve has no field for a base point, so
        // nothing is linked back.
        c->m.G = ecc_montgomery_point_new(c->m.mc, gx.get());
        break;
    }
}

} // namespace

// One static record and its flag per curve.
#define EC_CURVE_CONSTRUCTOR(fn, text)                                         \
    ec_curve *fn() {                                                           \
        static ec_curve curve;                                                 \
        static bool initialised = false;                                       \
        if (!initialised) {                                                    \
            build_curve(&curve, text);                                         \
            initialised = true;                                                \
        }                                                                      \
        return &curve;                                                         \
    }

// Each function returns the address of the same static record on every call, so callers share it
// and must not free it. The flag is set only after build_curve has returned.
EC_CURVE_CONSTRUCTOR(ec_p256, p256_text)
EC_CURVE_CONSTRUCTOR(ec_p384, p384_text)
EC_CURVE_CONSTRUCTOR(ec_p521, p521_text)
EC_CURVE_CONSTRUCTOR(ec_ed25519, ed25519_text)
EC_CURVE_CONSTRUCTOR(ec_ed448, ed448_text)
EC_CURVE_CONSTRUCTOR(ec_curve25519, curve25519_text)
EC_CURVE_CONSTRUCTOR(ec_curve448, curve448_text)
