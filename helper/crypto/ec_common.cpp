// Operations and lookups shared by the five elliptic-curve algorithms.
#include "crypto/ec_common.h"

#include <cstring>

#include "crypto/key_components.h"
#include "runtime/misc.h"

char *ec_signkey_invalid(keyobj *, unsigned) { return nullptr; }

// The size is the curve's, whatever the blob holds.
int ec_shared_pubkey_bits(const keyalg *alg, ptrlen) { return int(ec_curve_of(alg)->fieldBits); }

char *ec_alg_desc(const keyalg *alg) { return dupstr(ec_extra(alg)->alg_desc); }

static const keyalg *const ecdsa_algs[] = {&ssh_ecdsa_nistp256, &ssh_ecdsa_nistp384,
                                           &ssh_ecdsa_nistp521};

const keyalg *ec_alg_by_oid(size_t len, const void *oid, const ec_curve **curve) {
    for (const keyalg *alg : ecdsa_algs) {
        const ecsign_extra *extra = ec_extra(alg);
        // Comparing the lengths first keeps memcmp within both buffers; curve is written only on a
        // match.
        if (len == extra->oidlen && !memcmp(oid, extra->oid, len)) {
            *curve = extra->curve();
            return alg;
        }
    }
    return nullptr;
}

const unsigned char *ec_alg_oid(const keyalg *alg, size_t *oidlen) {
    const ecsign_extra *extra = ec_extra(alg);
    *oidlen = extra->oidlen;
    // Points into the algorithm's own record, so the caller must not free it.
    return extra->oid;
}

const int ec_nist_curve_lengths[] = {256, 384, 521};
// Kept by hand: it must match the number of entries in the array above, as must the Edwards count
// below.
const int n_ec_nist_curve_lengths = 3;
const int ec_ed_curve_lengths[] = {255, 448};
const int n_ec_ed_curve_lengths = 2;

// Sizes other than these three return false and leave both outputs untouched. The last one is 521,
// so 512 is refused.
bool ec_nist_alg_and_curve_by_bits(int bits, const ec_curve **curve, const keyalg **alg) {
    switch (bits) {
    case 256: *alg = &ssh_ecdsa_nistp256; break;
    case 384: *alg = &ssh_ecdsa_nistp384; break;
    case 521: *alg = &ssh_ecdsa_nistp521; break;
    default: return false;
    }
    *curve = ec_curve_of(*alg);
    return true;
}

bool ec_ed_alg_and_curve_by_bits(int bits, const ec_curve **curve, const keyalg **alg) {
    switch (bits) {
    // Ed25519 answers to 255, its field size, and to 256, the size of its 32-byte encoding; only
    // 255 appears in ec_ed_curve_lengths.
    case 255:
    case 256: *alg = &ssh_ecdsa_ed25519; break;
    case 448: *alg = &ssh_ecdsa_ed448; break;
    default: return false;
    }
    *curve = ec_curve_of(*alg);
    return true;
}

key_components *ec_key_components(const char *key_type, const ec_curve *curve,
                                  const mpint *x, const mpint *y,
                                  const mpint *private_exponent) {
    key_components *kc = key_components_new();
    key_components_add_text(kc, "key_type", key_type);
    key_components_add_text(kc, "curve_name", curve->textname);
    key_components_add_mp(kc, "public_affine_x", x);
    key_components_add_mp(kc, "public_affine_y", y);
    // A null exponent stands for a public key, and the entry is then left out rather than added
    // empty.
    if (private_exponent)
        key_components_add_mp(kc, "private_exponent", private_exponent);
    return kc;
}
