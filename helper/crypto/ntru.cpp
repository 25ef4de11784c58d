// Streamlined NTRU Prime: the ring arithmetic, key generation, encryption,
// decryption, hashes and the kem_desc row. Secret data never steers a
// branch or an index; the only secret-dependent retry is key generation's
// fresh attempt when g has no inverse.
#include <cstring>
#include <memory>

#include "crypto/ct.h"
#include "crypto/hash.h"
#include "crypto/ntru.h"
#include "crypto/ntru_arith.h"
#include "crypto/random_pool.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

namespace {

uint16_t *ntru_poly_new(unsigned p) { return snewn<uint16_t>(p); }
void ntru_poly_free(uint16_t *a, unsigned p) {
    smemclr(a, p * sizeof(*a));
    safefree(a);
}

// Owner of a polynomial that may hold a secret.
class ntru_poly {
  public:
    explicit ntru_poly(unsigned p) : p_(p), a_(ntru_poly_new(p)) {}
    ~ntru_poly() { ntru_poly_free(a_, p_); }
    ntru_poly(const ntru_poly &) = delete;
    ntru_poly &operator=(const ntru_poly &) = delete;
    uint16_t *get() const { return a_; }

  private:
    unsigned p_;
    uint16_t *a_;
};

// Mask of all ones when x (below 2^31) is non-zero.
inline uint32_t nonzero_mask(uint32_t x) { return uint32_t(ct::mask_nonzero(x)); }

} // namespace

// ---- Ring arithmetic ------------------------------------------------------------

void ntru_ring_multiply(uint16_t *out, const uint16_t *a, const uint16_t *b, unsigned p,
                        unsigned q) {
    ntru_modulus m = ntru_modulus_make(q);
    secure_vector<uint32_t> tmp(2 * size_t(p));
    // Products are below q^2 < 2^25, so a run of 128 rows can be summed in
    // 32 bits before the partial sums need reducing.
    constexpr unsigned ROWS_PER_REDUCTION = 128;
    for (unsigned i0 = 0; i0 < p; i0 += ROWS_PER_REDUCTION) {
        unsigned i1 = i0 + ROWS_PER_REDUCTION < p ? i0 + ROWS_PER_REDUCTION : p;
        for (unsigned i = i0; i < i1; i++) {
            uint32_t ai = a[i];
            for (unsigned j = 0; j < p; j++)
                tmp[i + j] += ai * b[j];
        }
        for (unsigned k = 0; k < 2 * p - 1; k++)
            tmp[k] = ntru_reduce(tmp[k], m);
    }
    // x^p = x + 1: fold the high half back down, from the top.
    for (unsigned k = 2 * p - 2; k >= p; k--) {
        tmp[k - p + 1] += tmp[k];
        tmp[k - p] += tmp[k];
    }
    for (unsigned k = 0; k < p; k++)
        out[k] = uint16_t(ntru_reduce(tmp[k], m));
}

namespace {

// Montgomery multiplication on signed 16-bit values: a * b / 2^16 mod q,
// for |a|, |b| < 2q, giving |result| < q. The inversion below can use it
// without ever converting in or out: it multiplies both rows of each step
// by the same stray factor, which the final scaling by 1/f[0] cancels.
struct ntru_mont {
    int32_t q;
    int16_t qinv; // q^-1 mod 2^16

    explicit ntru_mont(unsigned modulus) : q(int32_t(modulus)) {
        uint32_t inv = modulus; // Newton's iteration doubles the correct bits
        for (int i = 0; i < 4; i++)
            inv *= 2 - modulus * inv;
        qinv = int16_t(uint16_t(inv));
    }
    int16_t mul(int16_t a, int16_t b) const {
        int32_t prod = int32_t(a) * b;
        int16_t t = int16_t(int16_t(prod) * qinv);
        return int16_t((prod - int32_t(t) * q) >> 16);
    }
};

} // namespace

// A constant-time extended Euclid on the reversed polynomials (the divstep
// method): 2p-1 steps, each a masked swap, a cross-multiplication that
// clears the constant term of g, and a shift. The inverse collects in v.
// Coefficients are kept in -2q .. 2q and reduced fully only where a value
// is inspected.
bool ntru_ring_invert(uint16_t *out, const uint16_t *in, unsigned p, unsigned q) {
    ntru_modulus m = ntru_modulus_make(q);
    ntru_mont mont(q);
    auto canonical = [&](int16_t x) { return ntru_reduce(uint32_t(int32_t(x) + 2 * int32_t(q)), m); };
    // p + 1 coefficients each, padded with zeros (which every step keeps
    // zero) to a whole number of vector registers; one block for all four.
    size_t n = (p + 1 + 15) & ~size_t(15);
    secure_vector<int16_t> block(4 * n);
    int16_t *__restrict f = block.data(), *__restrict g = block.data() + n;
    int16_t *__restrict v = block.data() + 2 * n, *__restrict r = block.data() + 3 * n;
    r[0] = 1;
    // f = x^p - x - 1 reversed: 1 - x^(p-1) - x^p.
    f[0] = 1;
    f[p - 1] = -1;
    f[p] = -1;
    for (unsigned i = 0; i < p; i++)
        g[p - 1 - i] = int16_t(ntru_reduce(in[i], m));
    g[p] = 0;

    int32_t delta = 1;
    for (unsigned step = 0; step < 2 * p - 1; step++) {
        memmove(v + 1, v, p * sizeof(*v));
        v[0] = 0;

        uint32_t g0 = canonical(g[0]);
        int16_t swap = int16_t(uint32_t(0 - (uint32_t(-delta) >> 31)) & nonzero_mask(g0));
        delta = int32_t(uint32_t(delta) ^ (uint32_t(int32_t(swap)) & (uint32_t(delta) ^ uint32_t(-delta))));
        delta += 1;

        int16_t f0 = f[0], g0s = int16_t(g0);
        // After the swap the roles of f0 and g0 exchange as well.
        int16_t mf = int16_t(f0 ^ (swap & (f0 ^ g0s)));
        int16_t mg = int16_t(g0s ^ (swap & (f0 ^ g0s)));
        for (size_t i = 0; i < n; i++) {
            int16_t t = int16_t(swap & (f[i] ^ g[i]));
            f[i] ^= t;
            g[i] ^= t;
            t = int16_t(swap & (v[i] ^ r[i]));
            v[i] ^= t;
            r[i] ^= t;
            g[i] = int16_t(mont.mul(mf, g[i]) - mont.mul(mg, f[i]));
            r[i] = int16_t(mont.mul(mf, r[i]) - mont.mul(mg, v[i]));
        }
        memmove(g, g + 1, p * sizeof(*g));
        g[p] = 0;
    }

    uint32_t scale = ntru_modpow(canonical(f[0]), q - 2, m);
    for (unsigned i = 0; i < p; i++)
        out[i] = uint16_t(ntru_reduce(scale * canonical(v[p - 1 - i]), m));

    // Whether an inverse exists is public: it decides only a key-generation
    // retry.
    return ct::declassify(uint64_t(uint32_t(delta))) == 0;
}

void ntru_mod3(uint16_t *out, const uint16_t *in, unsigned p, unsigned q) {
    ntru_modulus mq = ntru_modulus_make(q), m3 = ntru_modulus_make(3);
    // x + floor(q/2) is the centred value shifted to be non-negative, and
    // floor(q/2) is a multiple of 3 for q = 4591.
    for (unsigned i = 0; i < p; i++)
        out[i] = uint16_t(ntru_reduce(ntru_reduce(uint32_t(in[i]) + q / 2, mq), m3));
}

void ntru_round3(uint16_t *out, const uint16_t *in, unsigned p, unsigned q) {
    ntru_modulus mq = ntru_modulus_make(q), m3 = ntru_modulus_make(3);
    for (unsigned i = 0; i < p; i++) {
        uint32_t t = ntru_reduce(uint32_t(in[i]) + q / 2, mq);
        uint32_t rem = ntru_reduce(t, m3);
        t = t - rem + 3 * (rem >> 1); // remainder 2 rounds up
        out[i] = uint16_t(ntru_reduce(t + q - q / 2, mq));
    }
}

// ---- Sampling ---------------------------------------------------------------------

namespace {

// A random fixed-point fraction in [0, 1) of at least nbits bits, read
// digit by digit in mixed radix: multiply by a radix, take the integer part.
class ntru_fraction {
  public:
    explicit ntru_fraction(size_t nbits) : words_((nbits + 31) / 32) {
        random_read(words_.data(), words_.size() * sizeof(uint32_t));
    }

    // The next digit of radix c (0 .. c-1).
    uint32_t digit(uint32_t c) {
        uint64_t carry = 0;
        for (uint32_t &word : words_) {
            uint64_t t = uint64_t(word) * c + carry;
            word = uint32_t(t);
            carry = t >> 32;
        }
        return uint32_t(carry);
    }

  private:
    secure_vector<uint32_t> words_;
};

} // namespace

void ntru_gen_short(uint16_t *out, unsigned p, unsigned w) {
    // p sign bits, then 16 bits per position plus 128 of slack for choosing
    // which w positions are non-zero.
    unsigned nsignwords = (p + 31) / 32;
    secure_vector<uint32_t> signs(nsignwords);
    random_read(signs.data(), nsignwords * sizeof(uint32_t));
    ntru_fraction frac(16 * size_t(p) + 128);

    uint32_t remaining = w;
    for (unsigned c = p; c >= 1; c--) {
        unsigned i = c - 1;
        uint32_t sign = (signs[i / 32] >> (i % 32)) & 1;
        uint32_t chosen = uint32_t(ct::lt(frac.digit(c), remaining));
        out[i] = uint16_t((1 + sign) & (0 - chosen));
        remaining -= chosen;
    }
}

namespace {

void ntru_gen_mod3(uint16_t *out, unsigned p) {
    ntru_fraction frac(2 * size_t(p) + 128);
    for (unsigned i = 0; i < p; i++)
        out[i] = uint16_t(frac.digit(3));
}

void ntru_small_to_q_poly(uint16_t *out, const uint16_t *in, unsigned p, unsigned q) {
    for (unsigned i = 0; i < p; i++)
        out[i] = ntru_small_to_q(in[i], q);
}

} // namespace

// ---- Keys ---------------------------------------------------------------------------

ntru_keypair_ptr ntru_keygen_attempt(unsigned p, unsigned q, unsigned w) {
    auto keypair = std::make_unique<ntru_keypair>();
    keypair->p = p;
    keypair->q = q;
    keypair->w = w;
    for (secure_vector<uint16_t> *a : {&keypair->h, &keypair->f3, &keypair->ginv, &keypair->rho})
        a->resize(p);

    ntru_poly g(p);
    ntru_gen_mod3(g.get(), p);
    if (!ntru_ring_invert(keypair->ginv.data(), g.get(), p, 3))
        return nullptr;

    ntru_poly f(p), f3inv(p), gq(p);
    uint16_t *f3 = keypair->f3.data();
    ntru_gen_short(f.get(), p, w);
    ntru_small_to_q_poly(f3, f.get(), p, q);
    ntru_scale(f3, f3, 3, p, q);
    bool expect_always_success = ntru_ring_invert(f3inv.get(), f3, p, q);
    vn_assert(expect_always_success);
    ntru_small_to_q_poly(gq.get(), g.get(), p, q);
    ntru_ring_multiply(keypair->h.data(), gq.get(), f3inv.get(), p, q);
    ntru_gen_short(keypair->rho.data(), p, w);
    return keypair;
}

ntru_keypair_ptr ntru_keygen(unsigned p, unsigned q, unsigned w) {
    for (;;) {
        if (ntru_keypair_ptr keypair = ntru_keygen_attempt(p, q, w))
            return keypair;
    }
}

unsigned ntru_keypair_p(const ntru_keypair *keypair) { return keypair->p; }
const uint16_t *ntru_pubkey(const ntru_keypair *keypair) { return keypair->h.data(); }

// ---- Encryption and decryption ------------------------------------------------------

void ntru_encrypt(uint16_t *ciphertext, const uint16_t *plaintext, const uint16_t *pubkey,
                  unsigned p, unsigned q) {
    ntru_poly rq(p);
    ntru_small_to_q_poly(rq.get(), plaintext, p, q);
    ntru_ring_multiply(ciphertext, rq.get(), pubkey, p, q);
    ntru_round3(ciphertext, ciphertext, p, q);
}

void ntru_decrypt(uint16_t *plaintext, const uint16_t *ciphertext, const ntru_keypair *keypair) {
    unsigned p = keypair->p, q = keypair->q;
    ntru_poly e(p), e3(p);
    ntru_ring_multiply(e.get(), ciphertext, keypair->f3.data(), p, q);
    ntru_mod3(e3.get(), e.get(), p, q);
    ntru_ring_multiply(plaintext, e3.get(), keypair->ginv.data(), p, 3);

    uint32_t weight = 0;
    for (unsigned i = 0; i < p; i++)
        weight += uint32_t(ct::is_nonzero(plaintext[i]));
    uint32_t bad = nonzero_mask(weight ^ keypair->w);
    for (unsigned i = 0; i < p; i++) {
        uint16_t fallback = uint16_t(i < keypair->w); // public index, fixed pattern
        plaintext[i] = uint16_t(ct::select(bad, fallback, plaintext[i]));
    }
}

// ---- Hashes ---------------------------------------------------------------------------

namespace {

// Hash(b, x): the first 32 bytes of SHA-512 over the byte b, then x.
class ntru_hash {
  public:
    explicit ntru_hash(unsigned char prefix) : h_(ssh_hash_make(&ssh_sha512)) {
        put_byte(h_.get(), prefix);
    }
    BinarySink *sink() { return h_.get(); }
    void finish(unsigned char out[32]) {
        unsigned char digest[64];
        ssh_hash_digest(h_.get(), digest);
        memcpy(out, digest, 32);
        smemclr(digest, sizeof(digest));
    }

  private:
    hash_ptr h_;
};

void ntru_plaintext_hash(unsigned char out[32], const uint16_t *r, unsigned p) {
    ntru_hash h(3);
    ntru_encode_plaintext(r, p, h.sink());
    h.finish(out);
}

} // namespace

void ntru_confirmation_hash(unsigned char out[32], const uint16_t *r, const uint16_t *h,
                            unsigned p, unsigned q) {
    unsigned char rhash[32], hhash[32];
    ntru_plaintext_hash(rhash, r, p);
    {
        ntru_hash hh(4);
        ntru_encode_pubkey(h, p, q, hh.sink());
        hh.finish(hhash);
    }
    ntru_hash conf(2);
    put_data(conf.sink(), rhash, 32);
    put_data(conf.sink(), hhash, 32);
    conf.finish(out);
    smemclr(rhash, sizeof(rhash));
}

void ntru_session_hash(unsigned char out[32], unsigned ok, const uint16_t *r, unsigned p,
                       ptrlen ciphertext, ptrlen confirmation) {
    unsigned char rhash[32];
    ntru_plaintext_hash(rhash, r, p);
    ntru_hash session{uint8_t(ok)};
    put_data(session.sink(), rhash, 32);
    put_datapl(session.sink(), ciphertext);
    put_datapl(session.sink(), confirmation);
    session.finish(out);
    smemclr(rhash, sizeof(rhash));
}

// ---- The kem_desc row ---------------------------------------------------------------

namespace {

struct ntru_dk final : kem_dk {
    ntru_keypair_ptr keypair;
    explicit ntru_dk(const kem_desc *kem)
        : kem_dk(kem), keypair(ntru_keygen(NTRU_P, NTRU_Q, NTRU_W)) {}
};

kem_dk *ntru_vt_keygen(const kem_desc *kem, BinarySink *ek) {
    ntru_dk *obj = new ntru_dk(kem);
    ntru_encode_pubkey(obj->keypair->h.data(), NTRU_P, NTRU_Q, ek);
    return obj;
}

// The ciphertext of r under h, as sent: the encoded rounded ciphertext and
// the confirmation hash.
void ntru_ciphertext_of(strbuf *out, const uint16_t *r, const uint16_t *h) {
    ntru_poly c(NTRU_P);
    ntru_encrypt(c.get(), r, h, NTRU_P, NTRU_Q);
    ntru_encode_ciphertext(c.get(), NTRU_P, NTRU_Q, out);
    unsigned char conf[32];
    ntru_confirmation_hash(conf, r, h, NTRU_P, NTRU_Q);
    put_data(out, conf, sizeof(conf));
    smemclr(conf, sizeof(conf));
}

bool ntru_vt_encaps(const kem_desc *, BinarySink *c, BinarySink *k, ptrlen ek) {
    if (ek.len != NTRU_PUBKEY_LEN)
        return false;
    ntru_poly h(NTRU_P), r(NTRU_P);
    BinarySource src(ek);
    ntru_decode_pubkey(h.get(), NTRU_P, NTRU_Q, &src);
    if (get_err(&src))
        return false;

    ntru_gen_short(r.get(), NTRU_P, NTRU_W);
    strbuf_ptr ct = strbuf_make_nm();
    ntru_ciphertext_of(ct.get(), r.get(), h.get());
    ptrlen whole = ptrlen_from_strbuf(ct.get());
    unsigned char secret[32];
    ntru_session_hash(secret, 1, r.get(), NTRU_P, make_ptrlen(whole.ptr, NTRU_CIPHERTEXT_LEN),
                      make_ptrlen(ct->u + NTRU_CIPHERTEXT_LEN, NTRU_CONFIRMATION_LEN));
    put_datapl(c, whole);
    put_data(k, secret, sizeof(secret));
    smemclr(secret, sizeof(secret));
    return true;
}

// Decrypts, then re-encrypts the plaintext and compares the whole
// ciphertext (encoding and confirmation) in constant time: anything but an
// honest ciphertext, including a non-canonical encoding, falls back to the
// secret rejection plaintext rho.
bool ntru_vt_decaps(kem_dk *dk, BinarySink *k, ptrlen ciphertext) {
    const ntru_keypair *keypair = static_cast<ntru_dk *>(dk)->keypair.get();
    if (ciphertext.len != NTRU_CIPHERTEXT_LEN + NTRU_CONFIRMATION_LEN)
        return false;
    BinarySource src(ciphertext);
    ntru_poly c(NTRU_P), r(NTRU_P);
    ptrlen encoded = ntru_decode_ciphertext(c.get(), keypair, &src);
    ptrlen confirmation = get_data(&src, NTRU_CONFIRMATION_LEN);
    if (get_err(&src) || get_avail(&src) != 0)
        return false;

    ntru_decrypt(r.get(), c.get(), keypair);
    strbuf_ptr again = strbuf_make_nm();
    ntru_ciphertext_of(again.get(), r.get(), keypair->h.data());
    vn_assert(again->len == ciphertext.len);
    uint64_t ok = ct::mask_from_bit(smemeq(again->u, ciphertext.ptr, ciphertext.len));
    for (unsigned i = 0; i < NTRU_P; i++)
        r.get()[i] = uint16_t(ct::select(ok, r.get()[i], keypair->rho[i]));

    unsigned char secret[32];
    ntru_session_hash(secret, unsigned(ok & 1), r.get(), NTRU_P, encoded, confirmation);
    put_data(k, secret, sizeof(secret));
    smemclr(secret, sizeof(secret));
    return true;
}

void ntru_vt_free_dk(kem_dk *dk) {
    delete static_cast<ntru_dk *>(dk);
}

} // namespace

const ntru_keypair *ntru_dk_keypair(const kem_dk *dk) {
    return static_cast<const ntru_dk *>(dk)->keypair.get();
}

const kem_desc ssh_ntru = {ntru_vt_keygen,  ntru_vt_encaps, ntru_vt_decaps, ntru_vt_free_dk,
                           nullptr,         "NTRU Prime",   NTRU_PUBKEY_LEN,
                           NTRU_CIPHERTEXT_LEN + NTRU_CONFIRMATION_LEN};
