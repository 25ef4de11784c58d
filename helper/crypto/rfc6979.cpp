// RFC 6979 nonce generation with HMAC over the signature's own hash.
#include "crypto/rfc6979.h"

#include "crypto/ct.h"
#include "crypto/ecc_fixed.h"
#include "crypto/hash.h"
#include "crypto/mac.h"
#include <cstring>
#include <memory>
#include "runtime/defs.h"
#include "runtime/memory.h"

struct RFC6979 {
    const mpint *q = nullptr, *x = nullptr;
    size_t qbits = 0, qbytes = 0;
    hash_ptr hash;
    mac_ptr mac;
    size_t hlen = 0;
    unsigned char V[MAX_HASH_LEN], K[MAX_HASH_LEN];
    secure_bytes T; // the candidate's bytes (wiped with the state)
    // The update after a candidate (K = HMAC_K(V || 0), V = HMAC_K(V)) is
    // made when the next candidate is asked for, so accepting one costs
    // no HMAC for a state about to be dropped.
    bool rekey_pending = false;
    // The MAC holds K as its key from the first update on: each update
    // ends by keying it with the new K, which the next HMAC uses again.
    bool keyed = false;
    ~RFC6979() {
        smemclr(V, sizeof(V));
        smemclr(K, sizeof(K));
    }
};

RFC6979 *rfc6979_new(const hash_desc *hashalg, const mpint *q, const mpint *x) {
    auto s = std::make_unique<RFC6979>();
    s->q = q;
    s->x = x;
    s->qbits = mp_get_nbits(q);
    s->qbytes = (s->qbits + 7) / 8;
    s->hash.reset(ssh_hash_new(hashalg));
    s->mac.reset(hmac_new_from_hash(hashalg));
    s->hlen = hashalg->hlen;
    vn_assert(s->hlen <= MAX_HASH_LEN);
    size_t blocks = (s->qbits + 8 * s->hlen - 1) / (8 * s->hlen);
    s->T.resize(blocks * s->hlen);
    return s.release();
}

void rfc6979_free(RFC6979 *s) { delete s; }

// The leftmost qbits of a byte string (at most qbytes of it are read).
static mpint *bits2int(const RFC6979 *s, const unsigned char *data, size_t len) {
    size_t use = len < s->qbytes ? len : s->qbytes;
    mpint *r = mp_from_bytes_be(make_ptrlen(data, use));
    if (8 * use > s->qbits)
        mp_rshift_fixed_into(r, r, 8 * use - s->qbits);
    return r;
}

// v as qbytes big-endian octets, in one write.
static void put_octets(BinarySink *bs, const mpint *v, size_t qbytes) {
    unsigned char buf[128];
    vn_assert(qbytes <= sizeof(buf));
    for (size_t i = 0; i < qbytes; i++)
        buf[i] = (unsigned char)mp_get_byte(v, qbytes - 1 - i);
    put_data(bs, buf, qbytes);
    smemclr(buf, sizeof(buf));
}

// K = HMAC_K(V || tag || extra...), then V = HMAC_K(V).
static void rfc6979_rekey(RFC6979 *s, unsigned char tag, const mpint *x_oct, const mpint *h_oct) {
    if (!s->keyed)
        ssh2_mac_setkey(s->mac.get(), make_ptrlen(s->K, s->hlen));
    ssh2_mac_start(s->mac.get());
    put_data(s->mac.get(), s->V, s->hlen);
    put_byte(s->mac.get(), tag);
    if (x_oct) {
        put_octets(s->mac.get(), x_oct, s->qbytes);
        put_octets(s->mac.get(), h_oct, s->qbytes);
    }
    ssh2_mac_genresult(s->mac.get(), s->K);
    ssh2_mac_setkey(s->mac.get(), make_ptrlen(s->K, s->hlen));
    s->keyed = true;
    ssh2_mac_start(s->mac.get());
    put_data(s->mac.get(), s->V, s->hlen);
    ssh2_mac_genresult(s->mac.get(), s->V);
}

void rfc6979_setup(RFC6979 *s, ptrlen message) {
    unsigned char h1[MAX_HASH_LEN];
    ssh_hash_reset(s->hash.get());
    put_datapl(s->hash.get(), message);
    ssh_hash_digest(s->hash.get(), h1);

    mpint_ptr xmod(eccfix::reduce_mod(s->x, s->q));
    mpint_ptr hint(bits2int(s, h1, s->hlen));
    mpint_ptr hmod(eccfix::reduce_mod(hint.get(), s->q));

    memset(s->V, 1, s->hlen);
    memset(s->K, 0, s->hlen);
    s->keyed = false;
    rfc6979_rekey(s, 0x00, xmod.get(), hmod.get());
    rfc6979_rekey(s, 0x01, xmod.get(), hmod.get());
    smemclr(h1, sizeof(h1));
}

mpint *rfc6979_attempt(RFC6979 *s, unsigned *ok) {
    if (s->rekey_pending)
        rfc6979_rekey(s, 0x00, nullptr, nullptr);
    vn_assert(s->keyed);
    for (size_t off = 0; off < s->T.size(); off += s->hlen) {
        ssh2_mac_start(s->mac.get());
        put_data(s->mac.get(), s->V, s->hlen);
        ssh2_mac_genresult(s->mac.get(), s->V);
        memcpy(s->T.data() + off, s->V, s->hlen);
    }
    mpint *k = bits2int(s, s->T.data(), s->T.size());
    *ok = (1 ^ mp_eq_integer(k, 0)) & (1 ^ mp_cmp_hs(k, s->q));
    s->rekey_pending = true;
    return k;
}

mpint *rfc6979(const hash_desc *hash, const mpint *q, const mpint *x, ptrlen message) {
    // With q = 1 no k exists and the loop below would never end; loaders
    // refuse such keys, so reaching here with one is a programming error.
    vn_assert(ct::declassify(mp_hs_integer(q, 2)));
    std::unique_ptr<RFC6979, free_with<rfc6979_free>> owner(rfc6979_new(hash, q, x));
    RFC6979 *s = owner.get();
    rfc6979_setup(s, message);
    while (true) {
        unsigned ok;
        mpint_ptr k(rfc6979_attempt(s, &ok));
        // Only whether this candidate was rejected is revealed, which says
        // nothing about the one finally used.
        if (ct::declassify(ok))
            return k.release();
    }
}
