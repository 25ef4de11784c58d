/*
 * Turns a secret hash state into output and replaces that state after every read and every reseed.
 * prng_seed_begin moves the key from generator to keymaker, seed bytes arrive through write, and
 * prng_seed_finish hashes them into the next key, so after the first seeding just one of the two
 * is set between calls. Noise waits in the pools until prng_add_entropy finds enough of it and
 * runs the same cycle itself.
 */
#include "crypto/prng.h"

#include <memory>
#include <utility>

#include "runtime/memory.h"
#include "runtime/timing.h"

prng *prng_new(const hash_desc *hashalg) {
    auto p = std::make_unique<prng>(hashalg);
    for (hash_ptr &pool : p->pools)
        pool = ssh_hash_make(hashalg);
    return p.release();
}

// The hash states, which hold the key and the pools, wipe themselves.
void prng_free(prng *p) { delete p; }

void prng::write(const void *data, size_t len) {
    vn_assert(keymaker);
    put_data(keymaker.get(), data, len);
}

void prng_seed_begin(prng *p) {
    vn_assert(!p->keymaker);
    // Chain the old key into the new one when there is one.
    if (p->generator)
        p->keymaker = std::move(p->generator);
    else
        p->keymaker = ssh_hash_make(p->hashalg);
    // The 'R' here and the 'G' in prng_read keep the hash input for a new key distinct from that
    // for an output block.
    put_byte(p->keymaker.get(), 'R');
}

void prng_seed_finish(prng *p) {
    vn_assert(p->keymaker);
    unsigned char buf[MAX_HASH_LEN];
    ssh_hash_final(p->keymaker.release(), buf);
    p->generator = ssh_hash_make(p->hashalg);
    put_data(p->generator.get(), buf, p->hashalg->hlen);
    p->until_reseed = PRNG_RESEED_BYTES;
    p->last_reseed_time = timing_now();
    smemclr(buf, sizeof(buf));
}

void prng_read(prng *p, void *vout, size_t len) {
    vn_assert(p->generator);
    auto *out = static_cast<unsigned char *>(vout);
    unsigned char block[MAX_HASH_LEN];
    const size_t h = p->hashalg->hlen;
    // With a 32-byte hash, 100 bytes take four blocks, the last one giving 4 bytes.
    while (len > 0) {
        hashobj *c = ssh_hash_copy(p->generator.get());
        put_byte(c, 'G');
        unsigned char ctr[16];
        PUT_64BIT_LSB_FIRST(ctr, p->counter_lo);
        PUT_64BIT_LSB_FIRST(ctr + 8, p->counter_hi);
        put_data(c, ctr, sizeof(ctr));
        if (++p->counter_lo == 0)
            p->counter_hi++;
        ssh_hash_final(c, block);
        size_t n = len < h ? len : h;
        memcpy(out, block, n);
        out += n;
        len -= n;
    }
    smemclr(block, sizeof(block));
    // Replace the key, so earlier output cannot be recomputed from the
    // state that follows.
    prng_seed_begin(p);
    prng_seed_finish(p);
}

void prng_add_entropy(prng *p, unsigned source_id, ptrlen data) {
    vn_assert(source_id < NOISE_MAX_SOURCES);
    uint32_t counter = ++p->source_counters[source_id];
    unsigned index = 0;
    // The lowest set bit of the counter picks the pool: 1, 3 and 5 go to pool 0, 2 and 6 to pool
    // 1, 12 to pool 2.
    while (index + 1 < PRNG_NPOOLS && !(counter & (1u << index)))
        index++;
    put_datapl(p->pools[index].get(), data);

    // Only pool 0 counts here, as it is the one pool that goes into every reseed.
    if (index == 0)
        p->until_reseed = p->until_reseed < data.len ? 0 : p->until_reseed - data.len;
    if (p->until_reseed > 0 || timing_now() - p->last_reseed_time < PRNG_RESEED_MIN_MS)
        return;

    prng_seed_begin(p);
    uint32_t reseed_index = ++p->reseeds;
    unsigned char buf[MAX_HASH_LEN];
    for (unsigned i = 0; i < PRNG_NPOOLS; i++) {
        ssh_hash_digest(p->pools[i].get(), buf);
        ssh_hash_reset(p->pools[i].get());
        put_data(p, buf, p->hashalg->hlen);
        // Reseed 1 stops after pool 0, reseed 2 after pool 1, reseed 12 after pool 2.
        if ((reseed_index >> i) & 1)
            break;
    }
    smemclr(buf, sizeof(buf));
    prng_seed_finish(p);
}

size_t prng_seed_bits(prng *p) { return p->hashalg->hlen * 8; }
