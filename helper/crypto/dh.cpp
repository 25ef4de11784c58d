// One Diffie-Hellman exchange: full-size private exponent, the public
// value, the checks on what the server sends, and the shared secret.
#include "crypto/dh.h"

#include <memory>
#include <utility>

#include "crypto/ct.h"

#include "runtime/defs.h"
#include "runtime/memory.h"

namespace {

// Holds the state of one key exchange from choosing the group to computing the shared secret. A
// setup function builds the context, dh_create_e picks the private x and returns the public value,
// dh_validate_f vets the peer's value, and dh_find_K combines it with x. That order matters:
// dh_find_K asserts that x exists but does not check f itself. The context owns its numbers until
// dh_cleanup deletes it.
dh_context *dh_new_with(mpint_ptr p, mpint_ptr g) {
    auto ctx = std::make_unique<dh_context>();
    // q is derived before p is moved into the context, since p is empty afterwards. For an odd p
    // it equals (p - 1) / 2, so 23 gives 11.
    ctx->q.reset(mp_rshift_fixed(p.get(), 1));
    ctx->p = std::move(p);
    ctx->g = std::move(g);
    return ctx.release();
}

} // namespace

bool dh_is_gex(const kex_desc *kex) {
    return static_cast<const dh_extra *>(kex->extra)->gex;
}

dh_context *dh_setup_group(const kex_desc *kex) {
    const dh_extra *extra = static_cast<const dh_extra *>(kex->extra);
    vn_assert(!extra->gex);
    dh_context tmp{};
    extra->construct(&tmp);
    return dh_new_with(std::move(tmp.p), std::move(tmp.g));
}

// Copies both numbers, so the caller keeps its own.
dh_context *dh_setup_gex(const mpint *p, const mpint *g) {
    return dh_new_with(mpint_ptr(mp_copy(p)), mpint_ptr(mp_copy(g)));
}

// Returns null when the group is acceptable, otherwise a fixed message. The evenness test also
// rejects p = 0, so p - 1 below cannot wrap.
const char *dh_check_gex_group(const mpint *p, const mpint *g, unsigned min_bits,
                               unsigned max_bits) {
    // Everything here is public: the server sent it in the clear.
    if (!mp_get_bit(p, 0))
        return "group modulus is even";
    const size_t bits = mp_get_nbits(p);
    if (bits < min_bits)
        return "group modulus is smaller than requested";
    if (bits > max_bits || bits > DH_MAX_GEX_BITS)
        return "group modulus is larger than requested";
    if (!mp_hs_integer(g, 2))
        return "group generator is too small";
    mpint_ptr pm1(mp_copy(p));
    mp_sub_integer_into(pm1.get(), pm1.get(), 1);
    if (mp_cmp_hs(g, pm1.get()))
        return "group generator is too large";
    return nullptr;
}

unsigned dh_modulus_bit_size(const dh_context *ctx) {
    return unsigned(mp_get_nbits(ctx->p.get()));
}

// May run only once per context. The range bounds for x are 2 and q - 1, so 2 and 10 for p = 23.
// The returned pointer stays owned by the context.
mpint *dh_create_e(dh_context *ctx) {
    vn_assert(!ctx->x);
    mpint_ptr lo(mp_from_integer(2));
    mpint_ptr hi(mp_copy(ctx->q.get()));
    mp_sub_integer_into(hi.get(), hi.get(), 1);
    ctx->x.reset(mp_random_in_range(lo.get(), hi.get()));
    const mpint *x = ctx->x.get(), *p = ctx->p.get(), *g = ctx->g.get();
    // g is public; the usual generator 2 makes each multiplication a doubling.
    ctx->e.reset(ct::declassify(mp_eq_integer(g, 2)) ? mp_modpow_2(x, p) : mp_modpow(g, x, p));
    return ctx->e.get();
}

// Accepts 2 to p - 2. The values 0, 1 and p - 1 would confine K to 0, 1 or p - 1 whatever x is.
const char *dh_validate_f(dh_context *ctx, const mpint *f) {
    if (!mp_hs_integer(f, 2))
        return "f value received is too small";
    mpint_ptr pm1(mp_copy(ctx->p.get()));
    mp_sub_integer_into(pm1.get(), pm1.get(), 1);
    if (mp_cmp_hs(f, pm1.get()))
        return "f value received is too large";
    return nullptr;
}

// The result is a new number that the caller must free, unlike the one from dh_create_e.
mpint *dh_find_K(dh_context *ctx, const mpint *f) {
    vn_assert(ctx->x);
    return mp_modpow(f, ctx->x.get(), ctx->p.get());
}

void dh_cleanup(dh_context *ctx) { delete ctx; }
