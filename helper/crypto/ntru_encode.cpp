// The NTRU Prime byte encodings. Encode packs values of individual moduli
// into a near-minimal byte string; its recursion is flattened into a list of
// queue operations that depends only on the moduli, run forwards to encode
// and backwards to decode.
#include <cstring>
#include <vector>

#include "crypto/ct.h"
#include "crypto/ntru.h"
#include "crypto/ntru_arith.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

namespace {

// Operation codes: move a value along, move a byte, or (c >= 2) combine two
// values the first of which has modulus c - 2.
constexpr uint32_t OP_MOVE = 0, OP_BYTE = 1, OP_COMBINE_BASE = 2;

void sched_add(struct ntru_encode_schedule *s, uint32_t op) {
    s->ops.push_back(op);
    if (op != OP_BYTE)
        s->endpos = (s->endpos + 1) % s->nvals;
}

} // namespace

struct ntru_encode_schedule ntru_encode_schedule(const uint16_t *moduli, size_t n) {
    vn_assert(n != 0);
    struct ntru_encode_schedule sched;
    struct ntru_encode_schedule *s = &sched;
    s->nvals = n;
    s->endpos = n - 1;

    std::vector<uint32_t> ms(moduli, moduli + n);
    size_t count = n;
    while (count > 1) {
        size_t out = 0;
        for (size_t i = 0; i + 1 < count; i += 2) {
            sched_add(s, ms[i] + OP_COMBINE_BASE);
            uint32_t m = ms[i] * ms[i + 1];
            while (m >= 16384) {
                sched_add(s, OP_BYTE);
                m = (m + 255) / 256;
            }
            ms[out++] = m;
        }
        if (count & 1) {
            sched_add(s, OP_MOVE);
            ms[out++] = ms[count - 1];
        }
        count = out;
    }
    for (uint32_t m = ms[0]; m > 1; m = (m + 255) / 256)
        sched_add(s, OP_BYTE);
    return sched;
}

size_t ntru_encode_schedule_length(const struct ntru_encode_schedule *sched) {
    size_t len = 0;
    for (uint32_t op : sched->ops)
        len += op == OP_BYTE;
    return len;
}

size_t ntru_encode_schedule_nvals(const struct ntru_encode_schedule *sched) {
    return sched->nvals;
}

void ntru_encode(const struct ntru_encode_schedule *sched, const uint16_t *values,
                 BinarySink *bs) {
    size_t n = sched->nvals;
    secure_vector<uint32_t> rs(values, values + n);
    size_t head = 0, tail = n - 1;
    for (uint32_t op : sched->ops) {
        if (op == OP_BYTE) {
            put_byte(bs, uint8_t(rs[tail]));
            rs[tail] >>= 8;
        } else if (op == OP_MOVE) {
            uint32_t r = rs[head];
            head = (head + 1) % n;
            tail = (tail + 1) % n;
            rs[tail] = r;
        } else {
            uint32_t r0 = rs[head];
            head = (head + 1) % n;
            uint32_t r1 = rs[head];
            head = (head + 1) % n;
            tail = (tail + 1) % n;
            rs[tail] = r0 + r1 * (op - OP_COMBINE_BASE);
        }
    }
    vn_assert(head == sched->endpos);
    vn_assert(tail == sched->endpos);
    // Always zero for values in range; the check's outcome is public, the
    // value (derived from a secret plaintext in decapsulation) is not.
    vn_assert(ct::declassify(rs[head]) == 0);
}

void ntru_decode(const struct ntru_encode_schedule *sched, uint16_t *values,
                 const unsigned char *bytes) {
    size_t n = sched->nvals;
    secure_vector<uint32_t> rs(n);
    size_t head = sched->endpos, tail = sched->endpos;
    rs[head] = 0;
    const unsigned char *base = bytes;
    const unsigned char *pos = bytes + ntru_encode_schedule_length(sched);
    for (size_t i = sched->ops.size(); i-- > 0;) {
        uint32_t op = sched->ops[i];
        if (op == OP_BYTE) {
            vn_assert(pos > base);
            rs[tail] = (rs[tail] << 8) | *--pos;
        } else if (op == OP_MOVE) {
            uint32_t r = rs[tail];
            tail = (tail + n - 1) % n;
            head = (head + n - 1) % n;
            rs[head] = r;
        } else {
            // Split by the public modulus m without a division: the quotient
            // estimate from floor(2^48 / m) is low by at most one.
            uint32_t m = op - OP_COMBINE_BASE;
            uint64_t recip = (uint64_t(1) << 48) / m;
            uint32_t r = rs[tail];
            tail = (tail + n - 1) % n;
            uint32_t quot = uint32_t((uint64_t(r) * recip) >> 48);
            uint32_t rem = r - quot * m;
            uint32_t ge = 1 ^ ((rem - m) >> 31);
            quot += ge;
            rem -= m & (0 - ge);
            head = (head + n - 1) % n;
            rs[head] = quot;
            head = (head + n - 1) % n;
            rs[head] = rem;
        }
    }
    vn_assert(pos == base);
    vn_assert(head == 0);
    vn_assert(tail == n - 1);
    for (size_t i = 0; i < n; i++)
        values[i] = uint16_t(rs[i]);
}

void ntru_bias(uint16_t *out, const uint16_t *in, unsigned bias, unsigned p, unsigned q) {
    ntru_modulus m = ntru_modulus_make(q);
    for (unsigned i = 0; i < p; i++)
        out[i] = uint16_t(ntru_reduce(uint32_t(in[i]) + bias, m));
}

void ntru_scale(uint16_t *out, const uint16_t *in, unsigned scale, unsigned p, unsigned q) {
    ntru_modulus m = ntru_modulus_make(q);
    for (unsigned i = 0; i < p; i++)
        out[i] = uint16_t(ntru_reduce(uint32_t(in[i]) * scale, m));
}

namespace {

// Encodes p values that all have modulus m.
void ntru_encode_uniform(const uint16_t *values, unsigned p, unsigned m, BinarySink *bs) {
    std::vector<uint16_t> moduli(p, uint16_t(m));
    struct ntru_encode_schedule sched = ntru_encode_schedule(moduli.data(), p);
    ntru_encode(&sched, values, bs);
}

// Decodes p values of modulus m from src into out; returns the bytes taken
// (empty, with the source's error set, when too few are there).
ptrlen ntru_decode_uniform(uint16_t *out, unsigned p, unsigned m, BinarySource *src) {
    std::vector<uint16_t> moduli(p, uint16_t(m));
    struct ntru_encode_schedule sched = ntru_encode_schedule(moduli.data(), p);
    ptrlen data = get_data(src, ntru_encode_schedule_length(&sched));
    if (!get_err(src))
        ntru_decode(&sched, out, static_cast<const unsigned char *>(data.ptr));
    return data;
}

} // namespace

void ntru_encode_pubkey(const uint16_t *h, unsigned p, unsigned q, BinarySink *bs) {
    secure_vector<uint16_t> biased(p);
    ntru_bias(biased.data(), h, q / 2, p, q);
    ntru_encode_uniform(biased.data(), p, q, bs);
}

void ntru_decode_pubkey(uint16_t *h, unsigned p, unsigned q, BinarySource *src) {
    ntru_decode_uniform(h, p, q, src);
    if (get_err(src)) {
        memset(h, 0, p * sizeof(*h));
        return;
    }
    // Undoes the bias and brings any oversized value of a malformed key
    // into range.
    ntru_bias(h, h, q - q / 2, p, q);
}

void ntru_encode_ciphertext(const uint16_t *c, unsigned p, unsigned q, BinarySink *bs) {
    ntru_modulus m = ntru_modulus_make(q);
    secure_vector<uint16_t> scaled(p);
    ntru_bias(scaled.data(), c, q / 2, p, q);
    ntru_scale(scaled.data(), scaled.data(), ntru_modpow(3, q - 2, m), p, q);
    ntru_encode_uniform(scaled.data(), p, (q + 2) / 3, bs);
}

ptrlen ntru_decode_ciphertext(uint16_t *c, const ntru_keypair *keypair, BinarySource *src) {
    unsigned p = keypair->p, q = keypair->q;
    ptrlen data = ntru_decode_uniform(c, p, (q + 2) / 3, src);
    if (!get_err(src)) {
        ntru_scale(c, c, 3, p, q);
        ntru_bias(c, c, q - q / 2, p, q);
    }
    return data;
}

void ntru_encode_plaintext(const uint16_t *r, unsigned p, BinarySink *bs) {
    unsigned char byte = 0;
    for (unsigned i = 0; i < p; i++) {
        // 0, +1, -1 (stored 0, 1, 2) become 1, 2, 0: the coefficient plus one.
        unsigned t = r[i] + 1u;
        t -= 3 * ((t + 1) >> 2);
        byte |= uint8_t(t << (2 * (i & 3)));
        if ((i & 3) == 3) {
            put_byte(bs, byte);
            byte = 0;
        }
    }
    if (p & 3)
        put_byte(bs, byte);
}
