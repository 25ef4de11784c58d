// The compressing half: LZ77 with lazy matching over hash chains in a
// 32 KiB window, each block sent with whichever of its own Huffman codes,
// deflate's fixed codes or no compression is smallest, one partial flush
// per packet. The searching effort matches what zlib's default level
// spends, so the output is about as small.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "runtime/memory.h"
#include "ssh/zlib.h"
#include "ssh/zlib_tables.h"

using namespace zlib_tables;

namespace {

constexpr unsigned WSIZE = 32768;
constexpr unsigned WMASK = WSIZE - 1;
constexpr unsigned MIN_MATCH = 3, MAX_MATCH = 258;
// Bytes kept ahead of the current position while more input follows, so
// that a match is never cut short by where a copy into the window ended.
constexpr unsigned MIN_LOOKAHEAD = MAX_MATCH + MIN_MATCH + 1;
constexpr unsigned MAX_DIST = WSIZE - MIN_LOOKAHEAD;
constexpr unsigned HASH_BITS = 15;
constexpr unsigned HASH_SIZE = 1u << HASH_BITS;
// Search effort: chain walk, the length past which a match is taken
// without looking for a longer one next, the length past which the walk
// stops, and the length above which the walk is shortened.
constexpr unsigned MAX_CHAIN = 128, MAX_LAZY = 16, NICE_MATCH = 128, GOOD_MATCH = 8;
// A three-byte match further away than this costs more than its literals.
constexpr unsigned TOO_FAR = 4096;
constexpr unsigned SYM_BUFSIZE = 16384; // symbols per block at most
constexpr unsigned STORED_MAX = 65535;  // bytes per stored block at most

constexpr int L_CODES = 286, D_CODES = 30, BL_CODES = 19;
constexpr int MAX_BITS = 15, MAX_BL_BITS = 7;
constexpr int END_BLOCK = 256;
// The order in which code-length code lengths are sent (RFC 1951 3.2.7).
constexpr uint8_t bl_order[BL_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                        11, 4, 12, 3, 13, 2, 14, 1, 15};

struct Tables {
    uint8_t len_code[256];   // match length - 3 -> length symbol - 257
    uint8_t dist_code[512];  // see dist_sym
    uint8_t len_extra[29], dist_extra[30];
    uint16_t len_base[29], dist_base[30];
    uint16_t fixed_lit_bits[288];
    uint8_t fixed_lit_len[288];
    uint16_t fixed_dist_bits[30];
    Tables() {
        for (int i = 0; i < NLENCODES; i++) {
            len_extra[i] = lencodes[i].extra;
            len_base[i] = lencodes[i].base;
        }
        for (unsigned l = MIN_MATCH; l <= MAX_MATCH; l++) {
            int i = NLENCODES - 1;
            while (lencodes[i].base > l)
                i--;
            // 258 has its own symbol (285), not 284 with all extra bits set.
            len_code[l - MIN_MATCH] = uint8_t(l == MAX_MATCH ? NLENCODES - 1 : i);
        }
        for (int i = 0; i < NDISTCODES; i++) {
            dist_extra[i] = distcodes[i].extra;
            dist_base[i] = distcodes[i].base;
        }
        for (unsigned d = 0; d < 512; d++) {
            // d below 256: distance d + 1; from 256: distances from (d-256)*128 + 1.
            unsigned dist = d < 256 ? d + 1 : ((d - 256) << 7) + 1;
            int i = NDISTCODES - 1;
            while (distcodes[i].base > dist)
                i--;
            dist_code[d] = uint8_t(i);
        }
        for (unsigned i = 0; i < 288; i++) {
            uint32_t code = i < 144 ? 0x30 + i : i < 256 ? 0x190 + i - 144
                                               : i < 280 ? i - 256 : 0xC0 + i - 280;
            uint8_t len = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            fixed_lit_bits[i] = uint16_t(bitrev(code, len));
            fixed_lit_len[i] = len;
        }
        for (unsigned i = 0; i < 30; i++)
            fixed_dist_bits[i] = uint16_t(bitrev(i, 5));
    }
    // The distance symbol of distance - 1.
    unsigned dist_sym(unsigned d) const { return d < 256 ? dist_code[d] : dist_code[256 + (d >> 7)]; }
};
const Tables tables;

struct Code {
    uint16_t bits; // bit-reversed, ready to send least significant bit first
    uint8_t len;
};

struct ZlibCompressor : ssh_compressor {
    // Two window lengths of data with room for reading a word past the end.
    unsigned char window[2 * WSIZE + 8];
    uint16_t head[HASH_SIZE]; // newest position per hash; 0 is none
    uint16_t prev[WSIZE];     // the next older position of the same hash
    unsigned strstart;        // the current position
    unsigned lookahead;       // bytes in the window from strstart on
    unsigned ins_next;        // every position before it is in the chains
    long block_start;         // where the block being collected began

    // The block's symbols: a literal (dist 0) or a match (length - 3, distance).
    uint8_t sym_lc[SYM_BUFSIZE];
    uint16_t sym_dist[SYM_BUFSIZE];
    unsigned nsyms;
    uint32_t lit_freq[L_CODES];
    uint32_t dist_freq[D_CODES];

    unsigned char *out; // this call's output, sized for the worst case
    size_t outlen, outsize;
    uint64_t bitbuf;
    int nbits;
    bool firstblock;
};

// ---------------------------------------------------------------------------
// Bits out

inline void put_bits(ZlibCompressor *c, uint32_t bits, int n) {
    c->bitbuf |= uint64_t(bits) << c->nbits;
    c->nbits += n;
    if (c->nbits >= 32) {
        vn_assert(c->outlen + 4 <= c->outsize);
        uint32_t w = uint32_t(c->bitbuf);
        unsigned char b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        memcpy(c->out + c->outlen, b, 4);
        c->outlen += 4;
        c->bitbuf >>= 32;
        c->nbits -= 32;
    }
}

// Writes out every whole byte held, keeping fewer than 8 bits.
void flush_bytes(ZlibCompressor *c) {
    while (c->nbits >= 8) {
        vn_assert(c->outlen < c->outsize);
        c->out[c->outlen++] = uint8_t(c->bitbuf);
        c->bitbuf >>= 8;
        c->nbits -= 8;
    }
}

// Pads to a byte boundary with zero bits.
void align_byte(ZlibCompressor *c) {
    flush_bytes(c);
    if (c->nbits > 0)
        put_bits(c, 0, 8 - c->nbits);
    flush_bytes(c);
}

// ---------------------------------------------------------------------------
// Huffman codes

// Code lengths of at most `maxbits` for the given frequencies. At least two
// symbols always get a code (a used symbol and a spare), so that every
// code sent is complete and any inflater accepts it.
void build_lengths(const uint32_t *freq, int n, int maxbits, uint8_t *len) {
    struct Node {
        uint32_t freq;
        int sym; // leaf symbol, or -1
        int parent;
    };
    Node nodes[2 * L_CODES];
    int nleaves = 0;
    memset(len, 0, size_t(n));
    for (int i = 0; i < n; i++)
        if (freq[i])
            nodes[nleaves++] = Node{freq[i], i, -1};
    for (int i = 0; nleaves < 2 && i < n; i++)
        if (!freq[i])
            nodes[nleaves++] = Node{1, i, -1};
    std::sort(nodes, nodes + nleaves, [](const Node &a, const Node &b) {
        return a.freq != b.freq ? a.freq < b.freq : a.sym < b.sym;
    });
    // Two queues: the sorted leaves and the internal nodes as they are made
    // (which come out in order of weight by themselves).
    int leaf = 0, inner = nleaves, made = nleaves;
    auto take = [&]() {
        if (leaf < nleaves && (inner >= made || nodes[leaf].freq <= nodes[inner].freq))
            return leaf++;
        return inner++;
    };
    while (made - nleaves < nleaves - 1) {
        int a = take(), b = take();
        nodes[made] = Node{nodes[a].freq + nodes[b].freq, -1, -1};
        nodes[a].parent = nodes[b].parent = made;
        made++;
    }
    // Depths from the root down (parents come after their children).
    int depth[2 * L_CODES];
    depth[made - 1] = 0;
    int count[MAX_BITS + 2] = {};
    for (int i = made - 2; i >= 0; i--)
        depth[i] = depth[nodes[i].parent] + 1;
    for (int i = 0; i < nleaves; i++)
        count[std::min(depth[i], maxbits)]++;
    // Lengths cut to maxbits oversubscribe the code: move leaves down from
    // shorter lengths until the Kraft sum is exactly one again.
    uint32_t total = 0;
    for (int b = 1; b <= maxbits; b++)
        total += uint32_t(count[b]) << (maxbits - b);
    while (total > (1u << maxbits)) {
        count[maxbits]--;
        for (int b = maxbits - 1; b > 0; b--) {
            if (count[b]) {
                count[b]--;
                count[b + 1] += 2;
                break;
            }
        }
        total--;
    }
    // The rarest symbols take the longest codes.
    int i = 0;
    for (int b = maxbits; b >= 1; b--)
        for (int k = 0; k < count[b]; k++)
            len[nodes[i++].sym] = uint8_t(b);
}

// Canonical codes for the lengths (RFC 1951 3.2.2).
void build_codes(const uint8_t *len, int n, Code *codes) {
    int count[MAX_BITS + 1] = {};
    for (int i = 0; i < n; i++)
        count[len[i]]++;
    count[0] = 0;
    uint32_t next[MAX_BITS + 1];
    uint32_t code = 0;
    for (int b = 1; b <= MAX_BITS; b++) {
        code = (code + uint32_t(count[b - 1])) << 1;
        next[b] = code;
    }
    for (int i = 0; i < n; i++) {
        codes[i].len = len[i];
        codes[i].bits = len[i] ? uint16_t(bitrev(next[len[i]]++, len[i])) : 0;
    }
}

// The code-length sequence of both trees, run-length coded with symbols
// 16 (repeat the last 3-6 times), 17 (3-10 zeros) and 18 (11-138 zeros).
struct LengthRun {
    uint8_t sym, extra;
};
int encode_lengths(const uint8_t *lens, int n, LengthRun *out, uint32_t *freq) {
    int nout = 0;
    auto emit = [&](int sym, int extra) {
        out[nout++] = LengthRun{uint8_t(sym), uint8_t(extra)};
        freq[sym]++;
    };
    for (int i = 0; i < n;) {
        uint8_t l = lens[i];
        int run = 1;
        while (i + run < n && lens[i + run] == l)
            run++;
        i += run;
        if (l == 0) {
            while (run >= 11) {
                int k = std::min(run, 138);
                emit(18, k - 11);
                run -= k;
            }
            if (run >= 3) {
                emit(17, run - 3);
                run = 0;
            }
        } else {
            emit(l, 0);
            run--;
            while (run >= 3) {
                int k = std::min(run, 6);
                emit(16, k - 3);
                run -= k;
            }
        }
        while (run-- > 0)
            emit(l, 0);
    }
    return nout;
}

// ---------------------------------------------------------------------------
// Blocks

// Symbol-stream bits of the block under the given lengths (extra bits
// included, end of block included).
uint64_t symbol_bits(const ZlibCompressor *c, const uint8_t *llen, const uint8_t *dlen) {
    uint64_t bits = 0;
    for (int i = 0; i < L_CODES; i++)
        bits += uint64_t(c->lit_freq[i]) * (llen[i] + (i > END_BLOCK ? tables.len_extra[i - 257] : 0));
    for (int i = 0; i < D_CODES; i++)
        bits += uint64_t(c->dist_freq[i]) * (dlen[i] + tables.dist_extra[i]);
    return bits;
}

void send_symbols(ZlibCompressor *c, const Code *lit, const Code *dist) {
    for (unsigned i = 0; i < c->nsyms; i++) {
        unsigned lc = c->sym_lc[i], d = c->sym_dist[i];
        if (d == 0) {
            put_bits(c, lit[lc].bits, lit[lc].len);
            continue;
        }
        unsigned code = tables.len_code[lc];
        put_bits(c, lit[257 + code].bits, lit[257 + code].len);
        if (tables.len_extra[code])
            put_bits(c, lc + MIN_MATCH - tables.len_base[code], tables.len_extra[code]);
        d--;
        unsigned dc = tables.dist_sym(d);
        put_bits(c, dist[dc].bits, dist[dc].len);
        if (tables.dist_extra[dc])
            put_bits(c, d + 1 - tables.dist_base[dc], tables.dist_extra[dc]);
    }
    put_bits(c, lit[END_BLOCK].bits, lit[END_BLOCK].len);
}

void send_stored(ZlibCompressor *c, const unsigned char *data, size_t len) {
    do {
        size_t n = std::min<size_t>(len, STORED_MAX);
        put_bits(c, 0, 3); // not final, stored
        align_byte(c);
        unsigned char hdr[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)};
        vn_assert(c->outlen + 4 + n <= c->outsize);
        memcpy(c->out + c->outlen, hdr, 4);
        memcpy(c->out + c->outlen + 4, data, n);
        c->outlen += 4 + n;
        data += n;
        len -= n;
    } while (len > 0);
}

const uint8_t fixed_dist_len[D_CODES] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                         5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};

// Sends the symbols collected since block_start as one block (or a run of
// stored ones), in the smallest of the three forms.
void flush_block(ZlibCompressor *c) {
    if (c->nsyms == 0)
        return;
    c->lit_freq[END_BLOCK] = 1;

    uint8_t llen[L_CODES], dlen[D_CODES];
    build_lengths(c->lit_freq, L_CODES, MAX_BITS, llen);
    build_lengths(c->dist_freq, D_CODES, MAX_BITS, dlen);
    int hlit = L_CODES, hdist = D_CODES;
    while (hlit > 257 && llen[hlit - 1] == 0)
        hlit--;
    while (hdist > 1 && dlen[hdist - 1] == 0)
        hdist--;
    uint8_t all[L_CODES + D_CODES];
    memcpy(all, llen, size_t(hlit));
    memcpy(all + hlit, dlen, size_t(hdist));
    LengthRun runs[L_CODES + D_CODES];
    uint32_t bl_freq[BL_CODES] = {};
    int nruns = encode_lengths(all, hlit + hdist, runs, bl_freq);
    uint8_t bllen[BL_CODES];
    build_lengths(bl_freq, BL_CODES, MAX_BL_BITS, bllen);
    int hclen = BL_CODES;
    while (hclen > 4 && bllen[bl_order[hclen - 1]] == 0)
        hclen--;

    static const uint8_t extra_of[BL_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                               0, 0, 0, 0, 0, 0, 2, 3, 7};
    uint64_t dyn = 3 + 5 + 5 + 4 + 3 * uint64_t(hclen);
    for (int i = 0; i < BL_CODES; i++)
        dyn += uint64_t(bl_freq[i]) * (bllen[i] + extra_of[i]);
    dyn += symbol_bits(c, llen, dlen);
    uint64_t fixed = 3 + symbol_bits(c, tables.fixed_lit_len, fixed_dist_len);
    // Header, padding to a byte and the two length fields, per piece; only
    // while the block's bytes are all still in the window.
    bool can_store = c->block_start >= 0;
    size_t stored_len = can_store ? size_t(long(c->strstart) - c->block_start) : 0;
    uint64_t stored = (stored_len / STORED_MAX + 1) * (3 + 7 + 32) + 8 * uint64_t(stored_len);

    if (can_store && stored <= fixed && stored <= dyn) {
        send_stored(c, c->window + c->block_start, stored_len);
    } else if (fixed <= dyn) {
        Code lit[288], dist[D_CODES];
        for (int i = 0; i < 288; i++)
            lit[i] = Code{tables.fixed_lit_bits[i], tables.fixed_lit_len[i]};
        for (int i = 0; i < D_CODES; i++)
            dist[i] = Code{tables.fixed_dist_bits[i], 5};
        put_bits(c, 2, 3); // not final, fixed codes
        send_symbols(c, lit, dist);
    } else {
        Code lit[L_CODES], dist[D_CODES], bl[BL_CODES];
        build_codes(llen, L_CODES, lit);
        build_codes(dlen, D_CODES, dist);
        build_codes(bllen, BL_CODES, bl);
        put_bits(c, 4, 3); // not final, dynamic codes
        put_bits(c, uint32_t(hlit - 257), 5);
        put_bits(c, uint32_t(hdist - 1), 5);
        put_bits(c, uint32_t(hclen - 4), 4);
        for (int i = 0; i < hclen; i++)
            put_bits(c, bllen[bl_order[i]], 3);
        for (int i = 0; i < nruns; i++) {
            put_bits(c, bl[runs[i].sym].bits, bl[runs[i].sym].len);
            if (extra_of[runs[i].sym])
                put_bits(c, runs[i].extra, extra_of[runs[i].sym]);
        }
        send_symbols(c, lit, dist);
    }
    c->nsyms = 0;
    memset(c->lit_freq, 0, sizeof(c->lit_freq));
    memset(c->dist_freq, 0, sizeof(c->dist_freq));
    c->block_start = long(c->strstart);
}

inline void tally_literal(ZlibCompressor *c, unsigned char lit) {
    c->sym_lc[c->nsyms] = lit;
    c->sym_dist[c->nsyms++] = 0;
    c->lit_freq[lit]++;
}

inline void tally_match(ZlibCompressor *c, unsigned dist, unsigned len) {
    c->sym_lc[c->nsyms] = uint8_t(len - MIN_MATCH);
    c->sym_dist[c->nsyms++] = uint16_t(dist);
    c->lit_freq[257 + tables.len_code[len - MIN_MATCH]]++;
    c->dist_freq[tables.dist_sym(dist - 1)]++;
}

// ---------------------------------------------------------------------------
// Matching

inline unsigned hash_at(const unsigned char *p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return (v * 2654435761u) >> (32 - HASH_BITS);
}

// Enters pos into its chain; returns the newest earlier position of the
// same hash (0 when none).
inline unsigned insert(ZlibCompressor *c, unsigned pos) {
    unsigned h = hash_at(c->window + pos);
    unsigned older = c->head[h];
    c->prev[pos & WMASK] = uint16_t(older);
    c->head[h] = uint16_t(pos);
    return older;
}

// Enters every position before `upto` whose three bytes are all present.
inline void insert_upto(ZlibCompressor *c, unsigned upto) {
    unsigned end = c->strstart + c->lookahead;
    while (c->ins_next < upto && c->ins_next + MIN_MATCH <= end)
        insert(c, c->ins_next++);
}

inline uint16_t load16(const unsigned char *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

inline uint64_t load64(const unsigned char *p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// The length of the common prefix of a and b, at most `limit` (reading
// up to 8 bytes past it, which the window has room for).
inline unsigned common_length(const unsigned char *a, const unsigned char *b, unsigned limit) {
    unsigned n = 0;
    while (n < limit) {
        uint64_t x = load64(a + n) ^ load64(b + n);
        if (x) {
            n += unsigned(__builtin_ctzll(x)) >> 3; // little-endian load
            return std::min(n, limit);
        }
        n += 8;
    }
    return limit;
}

// Walks the chain from cur_match for a match longer than prev_length; the
// length found, with its start in *match_start.
unsigned longest_match(ZlibCompressor *c, unsigned cur_match, unsigned prev_length,
                       unsigned *match_start) {
    unsigned chain = MAX_CHAIN;
    if (prev_length >= GOOD_MATCH)
        chain >>= 2;
    const unsigned limit_len = std::min(MAX_MATCH, c->lookahead);
    const unsigned nice = std::min(NICE_MATCH, limit_len);
    const unsigned char *scan = c->window + c->strstart;
    const unsigned limit = c->strstart > MAX_DIST ? c->strstart - MAX_DIST : 0;
    unsigned best = prev_length;
    if (best >= limit_len)
        return best; // nothing longer fits in what is left
    const uint16_t scan_start = load16(scan);
    uint16_t scan_end = load16(scan + best - 1);
    do {
        const unsigned char *m = c->window + cur_match;
        // The two bytes that would make it longer, and the first two, first.
        if (load16(m + best - 1) != scan_end || load16(m) != scan_start)
            continue;
        unsigned len = common_length(m, scan, limit_len);
        if (len > best) {
            *match_start = cur_match;
            best = len;
            if (len >= nice)
                break;
            scan_end = load16(scan + best - 1);
        }
    } while ((cur_match = c->prev[cur_match & WMASK]) > limit && --chain != 0);
    return best;
}

// Moves the upper window down when the position nears the end, then copies
// in as much input as fits. Returns the bytes taken.
size_t fill_window(ZlibCompressor *c, const unsigned char *in, size_t len) {
    if (c->strstart >= WSIZE + MAX_DIST) {
        // A block that began below the move can no longer be sent stored.
        memmove(c->window, c->window + WSIZE, WSIZE + 8);
        c->strstart -= WSIZE;
        c->ins_next -= WSIZE;
        c->block_start -= long(WSIZE);
        for (uint16_t &h : c->head)
            h = uint16_t(h >= WSIZE ? h - WSIZE : 0);
        for (uint16_t &p : c->prev)
            p = uint16_t(p >= WSIZE ? p - WSIZE : 0);
    }
    size_t room = 2 * WSIZE - (c->strstart + c->lookahead);
    size_t n = std::min(room, len);
    memcpy(c->window + c->strstart + c->lookahead, in, n);
    c->lookahead += unsigned(n);
    return n;
}

// Lazy matching: a match found at one position is sent only if the next
// position does not offer a longer one.
void deflate_lazy(ZlibCompressor *c, const unsigned char *in, size_t len) {
    unsigned match_length = MIN_MATCH - 1, match_start = 0;
    unsigned prev_length, prev_match;
    bool match_available = false;
    for (;;) {
        while (c->lookahead < MIN_LOOKAHEAD && len > 0) {
            unsigned before = c->strstart;
            size_t n = fill_window(c, in, len);
            if (c->strstart < before)
                match_start -= WSIZE; // the window moved down
            in += n;
            len -= n;
        }
        if (c->lookahead == 0)
            break;
        insert_upto(c, c->strstart);
        unsigned hash_head = 0;
        if (c->lookahead >= MIN_MATCH) {
            hash_head = insert(c, c->strstart);
            c->ins_next = c->strstart + 1;
        }
        prev_length = match_length;
        prev_match = match_start;
        match_length = MIN_MATCH - 1;
        if (hash_head != 0 && prev_length < MAX_LAZY && c->strstart - hash_head <= MAX_DIST) {
            match_length = longest_match(c, hash_head, prev_length, &match_start);
            if (match_length == MIN_MATCH && c->strstart - match_start > TOO_FAR)
                match_length = MIN_MATCH - 1;
        }
        if (prev_length >= MIN_MATCH && match_length <= prev_length) {
            // The held match, from the previous position, wins.
            tally_match(c, c->strstart - 1 - prev_match, prev_length);
            unsigned end = c->strstart - 1 + prev_length;
            c->lookahead -= prev_length - 1;
            c->strstart = end;
            insert_upto(c, end);
            match_available = false;
            match_length = MIN_MATCH - 1;
            if (c->nsyms == SYM_BUFSIZE)
                flush_block(c);
        } else if (match_available) {
            // The block ends before the byte now held back.
            tally_literal(c, c->window[c->strstart - 1]);
            if (c->nsyms == SYM_BUFSIZE)
                flush_block(c);
            c->strstart++;
            c->lookahead--;
        } else {
            match_available = true;
            c->strstart++;
            c->lookahead--;
        }
    }
    if (match_available)
        tally_literal(c, c->window[c->strstart - 1]);
}

ZlibCompressor *as_zlib(ssh_compressor *comp) {
    vn_assert(comp->vt == &ssh_zlib);
    return static_cast<ZlibCompressor *>(comp);
}

} // namespace

ssh_compressor *zlib_compress_init() {
    ZlibCompressor *c = new (snew<ZlibCompressor>()) ZlibCompressor;
    c->vt = &ssh_zlib;
    memset(c->window, 0, sizeof(c->window));
    memset(c->head, 0, sizeof(c->head));
    memset(c->prev, 0, sizeof(c->prev));
    // Position 0 stands for "none" in the chains, so the data starts at 1.
    c->strstart = 1;
    c->lookahead = 0;
    c->ins_next = 1;
    c->block_start = 1;
    c->nsyms = 0;
    memset(c->lit_freq, 0, sizeof(c->lit_freq));
    memset(c->dist_freq, 0, sizeof(c->dist_freq));
    c->out = nullptr;
    c->outlen = c->outsize = 0;
    c->bitbuf = 0;
    c->nbits = 0;
    c->firstblock = true;
    return c;
}

void zlib_compress_cleanup(ssh_compressor *comp) {
    ZlibCompressor *c = as_zlib(comp);
    // The window holds recent plaintext.
    smemclr(c, sizeof(*c));
    safefree(c);
}

strbuf_ptr zlib_compress_block(ssh_compressor *comp, ptrlen block, size_t minlen) {
    ZlibCompressor *c = as_zlib(comp);
    // No block is larger than with the fixed codes (9 bits a literal at
    // most, a match piece of 3 or more bytes at most 31 bits) nor, while it
    // can be, than stored; blocks end at least every 16384 symbols.
    strbuf_ptr out(strbuf_new_nm());
    size_t blocks = block.len / SYM_BUFSIZE + 2;
    c->outsize = block.len + block.len / 8 + 8 * blocks + minlen + 32;
    c->out = static_cast<unsigned char *>(strbuf_append(out.get(), c->outsize));
    c->outlen = 0;

    if (c->firstblock) {
        put_bits(c, 0x78, 8); // deflate, 32 KiB window
        put_bits(c, 0x9C, 8); // default level, check bits
        c->firstblock = false;
    }

    deflate_lazy(c, static_cast<const unsigned char *>(block.ptr), block.len);
    flush_block(c);

    // Partial flush: an empty block with the fixed codes after the data, so
    // the peer's decoder has seen every real code in whole bytes.
    put_bits(c, 2, 3);
    put_bits(c, 0, 7);
    flush_bytes(c);
    while (c->outlen < minlen) {
        put_bits(c, 2, 3);
        put_bits(c, 0, 7);
        flush_bytes(c);
    }

    strbuf_shrink_to(out.get(), c->outlen);
    c->out = nullptr;
    return out;
}
