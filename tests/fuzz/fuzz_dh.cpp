// What a Diffie-Hellman server sends: a group-exchange group (p, g) and the
// reply value f, as SSH mpints. The first byte picks the method (a fixed
// group or group exchange) and whether the shared secret is computed;
// groups above 2048 bits only have their checks run, the power being slow
// under the sanitizers.
//
// Invariants: a group the check accepts is odd, within the asked sizes and
// has 1 < g < p - 1; f passes exactly when 2 <= f <= p - 2, and then the
// secret lies in 1..p-1; every mpint read re-encodes to a value that reads
// back the same.
#include <memory>

#include "crypto/dh.h"
#include "crypto/kex.h"
#include "crypto/mpint.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "runtime/strbuf.h"

namespace {

const kex_desc *const methods[] = {
    &ssh_diffiehellman_group1_sha1,     &ssh_diffiehellman_group14_sha256,
    &ssh_diffiehellman_group15_sha512,  &ssh_diffiehellman_group16_sha512,
    &ssh_diffiehellman_group17_sha512,  &ssh_diffiehellman_group18_sha512,
    &ssh_diffiehellman_gex_sha256,      &ssh_diffiehellman_gex_sha1,
};

mpint *read_mp(BinarySource *src) {
    mpint *x = get_mp_ssh2(src);
    strbuf_ptr sb = strbuf_make();
    put_mp_ssh2(sb.get(), x);
    BinarySource again(ptrlen_from_strbuf(sb.get()));
    mpint_ptr y(get_mp_ssh2(&again));
    FUZZ_CHECK(!get_err(&again) && get_avail(&again) == 0 && mp_cmp_eq(x, y.get()));
    return x;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    fuzz_random_ready();
    const kex_desc *kex = methods[(data[0] & 0x7F) % (sizeof(methods) / sizeof(methods[0]))];
    bool compute = data[0] & 0x80;
    unsigned min_bits = 1024u + 64u * data[1];
    BinarySource src(make_ptrlen(data + 2, size - 2));
    std::unique_ptr<dh_context, dh_context_deleter> ctx;
    if (dh_is_gex(kex)) {
        mpint_ptr p(read_mp(&src)), g(read_mp(&src));
        const char *bad = dh_check_gex_group(p.get(), g.get(), min_bits, 8192);
        if (bad)
            return 0;
        size_t bits = mp_get_nbits(p.get());
        FUZZ_CHECK(mp_get_bit(p.get(), 0) && bits >= min_bits && bits <= DH_MAX_GEX_BITS);
        FUZZ_CHECK(mp_hs_integer(g.get(), 2));
        mpint_ptr pm1(mp_copy(p.get()));
        mp_sub_integer_into(pm1.get(), pm1.get(), 1);
        FUZZ_CHECK(!mp_cmp_hs(g.get(), pm1.get()));
        ctx.reset(dh_setup_gex(p.get(), g.get()));
    } else {
        ctx.reset(dh_setup_group(kex));
    }
    mpint_ptr f(read_mp(&src));
    const char *bad = dh_validate_f(ctx.get(), f.get());
    mpint_ptr pm2(mp_copy(ctx->p.get()));
    mp_sub_integer_into(pm2.get(), pm2.get(), 2);
    bool in_range = mp_hs_integer(f.get(), 2) && mp_cmp_hs(pm2.get(), f.get());
    FUZZ_CHECK((bad == nullptr) == in_range);
    if (!bad && compute && dh_modulus_bit_size(ctx.get()) <= 2048) {
        dh_create_e(ctx.get());
        mpint_ptr K(dh_find_K(ctx.get(), f.get()));
        FUZZ_CHECK(mp_hs_integer(K.get(), 1) && !mp_cmp_hs(K.get(), ctx->p.get()));
    }
    return 0;
}
