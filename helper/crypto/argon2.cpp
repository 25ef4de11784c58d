// Argon2 version 0x13 (RFC 9106) over BLAKE2b. Lanes are filled one after
// another within each slice, which gives the same result as running them
// in parallel because a slice only reads blocks of finished slices of
// other lanes.
#include "crypto/kdf.h"

#include <cstring>

#include "crypto/blake2b.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"

namespace {

constexpr uint32_t ARGON2_VERSION = 0x13;
constexpr size_t QWORDS = 128; // 64-bit words per 1024-byte block

struct argon2_block {
    uint64_t w[QWORDS];
};

inline uint64_t ror64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

inline void put_le32(hashobj *h, uint32_t v) {
    unsigned char b[4];
    PUT_32BIT_LSB_FIRST(b, v);
    put_data(h, b, 4);
}

// H' written to out (length bytes), over the 32-bit length and then the
// data pieces.
void long_hash_into(unsigned char *out, uint32_t length, const ptrlen *pieces, size_t npieces) {
    hash_ptr h(blake2b_new_general(length <= 64 ? length : 64));
    put_le32(h.get(), length);
    for (size_t i = 0; i < npieces; i++)
        put_datapl(h.get(), pieces[i]);
    if (length <= 64) {
        ssh_hash_digest(h.get(), out);
        return;
    }
    // Longer output is a chain of 64-byte digests, each hashed from the one before and giving up
    // its first 32 bytes, until 33 to 64 bytes remain for a last digest of that size. For 1024
    // bytes that is 32, then 29 times 32, then 64.
    unsigned char v[64];
    ssh_hash_digest(h.get(), v);
    memcpy(out, v, 32);
    out += 32;
    uint32_t remaining = length - 32;
    while (remaining > 64) {
        h.reset(blake2b_new_general(64));
        put_data(h.get(), v, 64);
        ssh_hash_digest(h.get(), v);
        memcpy(out, v, 32);
        out += 32;
        remaining -= 32;
    }
    h.reset(blake2b_new_general(remaining));
    put_data(h.get(), v, 64);
    ssh_hash_digest(h.get(), out);
    smemclr(v, sizeof(v));
}

// Adding twice the product of the low halves, all modulo 2^64, brings multiplication into the
// mixing; gb is BLAKE2b's G with this in place of plain addition and no message words.
inline uint64_t blamka(uint64_t x, uint64_t y) {
    return x + y + 2 * (x & 0xffffffffULL) * (y & 0xffffffffULL);
}

inline void gb(uint64_t &a, uint64_t &b, uint64_t &c, uint64_t &d) {
    a = blamka(a, b);
    d = ror64(d ^ a, 32);
    c = blamka(c, d);
    b = ror64(b ^ c, 24);
    a = blamka(a, b);
    d = ror64(d ^ a, 16);
    c = blamka(c, d);
    b = ror64(b ^ c, 63);
}

// The permutation P on sixteen words given by their indices.
inline void perm(uint64_t *w, const size_t *ix) {
    gb(w[ix[0]], w[ix[4]], w[ix[8]], w[ix[12]]);
    gb(w[ix[1]], w[ix[5]], w[ix[9]], w[ix[13]]);
    gb(w[ix[2]], w[ix[6]], w[ix[10]], w[ix[14]]);
    gb(w[ix[3]], w[ix[7]], w[ix[11]], w[ix[15]]);
    gb(w[ix[0]], w[ix[5]], w[ix[10]], w[ix[15]]);
    gb(w[ix[1]], w[ix[6]], w[ix[11]], w[ix[12]]);
    gb(w[ix[2]], w[ix[7]], w[ix[8]], w[ix[13]]);
    gb(w[ix[3]], w[ix[4]], w[ix[9]], w[ix[14]]);
}

// out ^= G(x, y); with xor_into false, out = G(x, y). out may alias
// neither x nor y. r is scratch.
void compress_g(argon2_block *out, const argon2_block *x, const argon2_block *y,
                argon2_block *r, bool xor_into) {
    for (size_t i = 0; i < QWORDS; i++)
        r->w[i] = x->w[i] ^ y->w[i];
    // The XOR of x and y is needed twice: out takes it here unpermuted, then r is permuted in
    // place and the last loop XORs that in as well.
    if (xor_into) {
        for (size_t i = 0; i < QWORDS; i++)
            out->w[i] ^= r->w[i];
    } else {
        memcpy(out->w, r->w, sizeof(out->w));
    }
    size_t ix[16];
    for (size_t row = 0; row < 8; row++) {
        for (size_t k = 0; k < 16; k++)
            ix[k] = 16 * row + k;
        perm(r->w, ix);
    }
    for (size_t col = 0; col < 8; col++) {
        for (size_t k = 0; k < 8; k++) {
            // A column is two words wide: col 1 takes words 2, 3, 18, 19 and so on to 114, 115.
            ix[2 * k] = 2 * col + 16 * k;
            ix[2 * k + 1] = 2 * col + 16 * k + 1;
        }
        perm(r->w, ix);
    }
    for (size_t i = 0; i < QWORDS; i++)
        out->w[i] ^= r->w[i];
}

void block_from_bytes(argon2_block *b, const unsigned char *bytes) {
    for (size_t i = 0; i < QWORDS; i++)
        b->w[i] = GET_64BIT_LSB_FIRST(bytes + 8 * i);
}

// A run's state: every block is derived from the password, so all of it is
// wiped when the run ends.
struct argon2_run {
    Argon2Flavour flavour{};
    uint32_t passes = 0, lanes = 0, laneblocks = 0, seglen = 0, total_blocks = 0;
    secure_vector<argon2_block> mem;
    argon2_block scratch{}, addr_in{}, addr{}, zero{};

    argon2_run() = default;
    argon2_run(const argon2_run &) = delete;
    argon2_run &operator=(const argon2_run &) = delete;
    ~argon2_run() {
        for (argon2_block *b : {&scratch, &addr_in, &addr, &zero})
            smemclr(b, sizeof(*b));
    }

    argon2_block &at(uint32_t lane, uint32_t col) {
        return mem[size_t(lane) * laneblocks + col];
    }
};

void next_addresses(argon2_run &r) {
    // Raised before use, so a segment's first address block is made with counter 1. Applying G
    // twice then gives 128 pseudo-random words, enough for 128 columns.
    r.addr_in.w[6]++;
    compress_g(&r.addr, &r.zero, &r.addr_in, &r.scratch, false);
    argon2_block tmp;
    compress_g(&tmp, &r.zero, &r.addr, &r.scratch, false);
    r.addr = tmp;
    smemclr(&tmp, sizeof(tmp));
}

void fill_segment(argon2_run &r, uint32_t pass, uint32_t slice, uint32_t lane) {
    // Argon2i takes its references from a counter throughout, Argon2id only in the first two
    // slices of pass 0; otherwise they come from the memory contents, and so depend on the
    // password.
    bool independent = r.flavour == Argon2i || (r.flavour == Argon2id && pass == 0 && slice < 2);
    // Columns 0 and 1 were already filled by argon2 from the initial hash.
    uint32_t start = (pass == 0 && slice == 0) ? 2 : 0;
    if (independent) {
        // Clearing the block also restarts the counter in word 6 for each segment.
        memset(&r.addr_in, 0, sizeof(r.addr_in));
        r.addr_in.w[0] = pass;
        r.addr_in.w[1] = lane;
        r.addr_in.w[2] = slice;
        r.addr_in.w[3] = r.total_blocks;
        r.addr_in.w[4] = r.passes;
        r.addr_in.w[5] = r.flavour;
    }
    for (uint32_t i = start; i < r.seglen; i++) {
        uint32_t col = slice * r.seglen + i;
        uint32_t prevcol = col == 0 ? r.laneblocks - 1 : col - 1;
        uint64_t rand;
        if (independent) {
            // One address block serves 128 columns. The second test covers the segment that starts
            // at 2, where no multiple of 128 has come up yet; words 0 and 1 go unread there.
            if (i % QWORDS == 0 || i == start)
                next_addresses(r);
            rand = r.addr.w[i % QWORDS];
        } else {
            rand = r.at(lane, prevcol).w[0];
        }
        uint32_t j1 = uint32_t(rand), j2 = uint32_t(rand >> 32);
        // In the first slice of pass 0 no other lane has a finished segment, so the reference
        // stays in its own lane.
        uint32_t reflane = (pass == 0 && slice == 0) ? lane : j2 % r.lanes;
        bool same = reflane == lane;
        // Blocks that may be referred to: the finished segments (all but
        // the current slice after the first pass), plus this segment's
        // blocks so far when in the same lane, less the block just before.
        uint32_t area;
        // With seglen 4, pass 0, slice 1 and i = 2, the same lane offers 4 + 2 - 1 = 5 blocks and
        // another lane 4. The area is at least 1, because slice 0 starts at i = 2 and a segment
        // has two blocks or more, so area - 1 below can't wrap.
        if (pass == 0)
            area = same ? slice * r.seglen + i - 1 : slice * r.seglen - (i == 0 ? 1 : 0);
        else
            area = same ? r.laneblocks - r.seglen + i - 1
                        : r.laneblocks - r.seglen - (i == 0 ? 1 : 0);
        // Squaring favours small y and so recent blocks. With area 8, j1 = 2^31 gives x = 2^30, y
        // = 2 and rel = 5, while j1 = 0 gives rel = 7, the newest allowed.
        uint64_t x = (uint64_t(j1) * j1) >> 32;
        uint64_t y = (uint64_t(area) * x) >> 32;
        uint32_t rel = area - 1 - uint32_t(y);
        // After the first pass the window opens at the segment after the current one, the oldest
        // still standing, and wraps round the lane: with seglen 4 and slice 1, startpos 8 and rel
        // 10 give column 2. Slice 3 would start at laneblocks, which is column 0.
        uint32_t startpos = (pass == 0 || slice == 3) ? 0 : (slice + 1) * r.seglen;
        uint32_t refcol = uint32_t((uint64_t(startpos) + rel) % r.laneblocks);
        // The result is XORed over what the block held, so later passes build on earlier ones, and
        // pass 0 counts on the blocks starting out zero.
        compress_g(&r.at(lane, col), &r.at(lane, prevcol), &r.at(reflane, refcol), &r.scratch,
                   true);
    }
}

} // namespace

// Returns null for usable parameters, otherwise a newly allocated message for the caller to free.
char *argon2_params_bad(uint32_t mem, uint32_t passes, uint32_t parallel, uint32_t taglen,
                        size_t plen, size_t slen, size_t klen, size_t xlen) {
    const size_t max32 = 0xffffffffULL;
    if (plen > max32)
        return dupprintf("passphrase length %zu exceeds 2^32-1", plen);
    if (slen > max32)
        return dupprintf("salt length %zu exceeds 2^32-1", slen);
    if (parallel == 0)
        return dupstr("parallelism level must be at least 1");
    if (parallel >= (1U << 24))
        return dupprintf("parallelism level %u exceeds 2^24-1", parallel);
    if (taglen < 4)
        return dupprintf("tag length %u must be at least 4", taglen);
    // Eight blocks per lane give each of the four slices at least two, room for the two that
    // argon2 seeds.
    if (uint64_t(mem) < 8ULL * parallel)
        return dupprintf("memory requirement %u must be at least %u for parallelism level %u",
                         mem, 8 * parallel, parallel);
    if (passes == 0)
        return dupstr("number of passes must be at least 1");
    if (klen > max32)
        return dupprintf("secret length %zu exceeds 2^32-1", klen);
    if (xlen > max32)
        return dupprintf("associated data length %zu exceeds 2^32-1", xlen);
    return nullptr;
}

char *argon2_params_too_costly(uint32_t mem, uint32_t passes, uint32_t parallel) {
    if (mem > ARGON2_FILE_MAX_MEMORY_KIB)
        return dupprintf("Argon2 memory requirement %u KiB exceeds the limit of %u KiB", mem,
                         ARGON2_FILE_MAX_MEMORY_KIB);
    if (passes > ARGON2_FILE_MAX_PASSES)
        return dupprintf("Argon2 pass count %u exceeds the limit of %u", passes,
                         ARGON2_FILE_MAX_PASSES);
    if (parallel > ARGON2_FILE_MAX_PARALLELISM)
        return dupprintf("Argon2 parallelism %u exceeds the limit of %u", parallel,
                         ARGON2_FILE_MAX_PARALLELISM);
    // Each value may pass alone while the product is too much work; the product is taken in 64
    // bits so that it can't wrap.
    if (uint64_t(mem) * passes > ARGON2_FILE_MAX_WORK_KIB)
        return dupprintf("Argon2 memory %u KiB times %u passes exceeds the limit of %llu", mem,
                         passes, static_cast<unsigned long long>(ARGON2_FILE_MAX_WORK_KIB));
    return nullptr;
}

strbuf *argon2_long_hash(unsigned length, ptrlen data) {
    strbuf *out = strbuf_new_nm();
    long_hash_into(static_cast<unsigned char *>(strbuf_append(out, length)), length, &data, 1);
    return out;
}

void argon2(Argon2Flavour flavour, uint32_t mem, uint32_t passes, uint32_t parallel,
            uint32_t taglen, strbuf *out, ptrlen P, ptrlen S, ptrlen K, ptrlen X) {
    char *bad = argon2_params_bad(mem, passes, parallel, taglen, P.len, S.len, K.len, X.len);
    vn_assert_msg(!bad, "argon2 called with bad parameters");

    unsigned char h0[64 + 8];
    {
        hash_ptr h(blake2b_new_general(64));
        put_le32(h.get(), parallel);
        put_le32(h.get(), taglen);
        put_le32(h.get(), mem);
        put_le32(h.get(), passes);
        put_le32(h.get(), ARGON2_VERSION);
        put_le32(h.get(), flavour);
        // Each input goes in behind its length, so moving bytes from one input to the next changes
        // the hash.
        for (ptrlen pl : {P, S, K, X}) {
            put_le32(h.get(), uint32_t(pl.len));
            put_datapl(h.get(), pl);
        }
        ssh_hash_digest(h.get(), h0);
    }

    // The run's state holds secret-derived blocks, so it lives in wiped
    // heap memory rather than on the stack.
    auto r = std::make_unique<argon2_run>();
    r->flavour = flavour;
    r->passes = passes;
    r->lanes = parallel;
    // Rounds the memory down to whole segments: 100 KiB with 3 lanes gives seglen 8, 32 blocks a
    // lane and 96 in all. The hash above took in the unrounded figure.
    r->seglen = mem / (4 * parallel);
    r->laneblocks = 4 * r->seglen;
    r->total_blocks = r->laneblocks * parallel;
    r->mem.resize(r->total_blocks);

    unsigned char bytes[1024];
    for (uint32_t lane = 0; lane < parallel; lane++) {
        for (uint32_t col = 0; col < 2; col++) {
            PUT_32BIT_LSB_FIRST(h0 + 64, col);
            PUT_32BIT_LSB_FIRST(h0 + 68, lane);
            ptrlen in = make_ptrlen(h0, sizeof(h0));
            long_hash_into(bytes, 1024, &in, 1);
            block_from_bytes(&r->at(lane, col), bytes);
        }
    }

    // All lanes must finish a slice before the next begins, since fill_segment then treats that
    // slice as readable from every lane.
    for (uint32_t pass = 0; pass < passes; pass++)
        for (uint32_t slice = 0; slice < 4; slice++)
            for (uint32_t lane = 0; lane < parallel; lane++)
                fill_segment(*r, pass, slice, lane);

    // The scratch block is free by now and is wiped by the destructor, so the XOR of the lanes'
    // last blocks goes there.
    argon2_block &fin = r->scratch;
    fin = r->at(0, r->laneblocks - 1);
    for (uint32_t lane = 1; lane < parallel; lane++)
        for (size_t i = 0; i < QWORDS; i++)
            fin.w[i] ^= r->at(lane, r->laneblocks - 1).w[i];
    for (size_t i = 0; i < QWORDS; i++)
        PUT_64BIT_LSB_FIRST(bytes + 8 * i, fin.w[i]);
    ptrlen finpl = make_ptrlen(bytes, sizeof(bytes));
    long_hash_into(static_cast<unsigned char *>(strbuf_append(out, taglen)), taglen, &finpl, 1);

    smemclr(bytes, sizeof(bytes));
    smemclr(h0, sizeof(h0));
}

void argon2_choose_passes(Argon2Flavour flavour, uint32_t mem, uint32_t milliseconds,
                          uint32_t *passes, uint32_t parallel, uint32_t taglen, strbuf *out,
                          ptrlen P, ptrlen S, ptrlen K, ptrlen X) {
    // The pass counts tried are 1, 2, 3, 5, 8 and so on, each the sum of the two before, until a
    // run takes long enough or the next sum would not fit in 32 bits.
    uint32_t a = 1, b = 1;
    while (true) {
        unsigned long start = getticks();
        argon2(flavour, mem, b, parallel, taglen, out, P, S, K, X);
        unsigned long elapsed = getticks() - start;
        if (elapsed >= milliseconds || uint64_t(a) + b > 0xffffffffULL)
            break;
        // Drops the tag of a run that was too short; the last run's tag stays in out and belongs
        // to the count returned in passes. Since this empties out, it should hold nothing on
        // entry.
        strbuf_shrink_to(out, 0);
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    *passes = b;
}
