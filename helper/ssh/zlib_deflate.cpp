// The compressing half: an LZ77 matcher over a 32 KiB window, emitted with
// deflate's fixed Huffman codes, one partial flush per packet.
#include <cstdint>
#include <cstring>
#include <new>

#include "runtime/memory.h"
#include "ssh/zlib.h"
#include "ssh/zlib_tables.h"

using namespace zlib_tables;

namespace {

constexpr int WINSIZE = 32768;
// One chain per hash value. A wide table keeps chains close to the true
// candidates, so the walk rarely visits entries that cannot match.
constexpr int HASHBITS = 15;
constexpr int HASHMAX = 1 << HASHBITS;
constexpr int HASHCHARS = 3;
constexpr int MAXMATCH = 32; // candidates collected per position
constexpr int MAXPIECE = 258; // longest length one deflate match can carry

struct WindowEntry {
    int16_t next, prev; // towards older / newer entries of the same hash; -1 none
    int16_t hashval;    // -1 when the entry holds nothing yet
};

struct ZlibCompressor : ssh_compressor {
    WindowEntry win[WINSIZE];
    unsigned char data[WINSIZE];
    int winpos;
    int16_t hashtab[HASHMAX];
    unsigned char pending[HASHCHARS];
    int npending;

    unsigned char *out; // this call's output, sized for the worst case
    size_t outlen, outsize;
    uint32_t outbits;
    int noutbits;
    bool firstblock;
};

int lz77_hash(const unsigned char *p) {
    uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    return int((v * 2654435761u) >> (32 - HASHBITS));
}

// Enters one byte into the window, with the hash of it and its two
// successors; the entry it overwrites is the oldest, so it is the tail of
// its chain and unlinks in constant time.
void lz77_enter(ZlibCompressor *c, const unsigned char *p) {
    WindowEntry &e = c->win[c->winpos];
    if (e.prev != -1)
        c->win[e.prev].next = -1;
    else if (e.hashval != -1)
        c->hashtab[e.hashval] = -1;

    int h = lz77_hash(p);
    e.hashval = int16_t(h);
    e.prev = -1;
    e.next = c->hashtab[h];
    if (e.next != -1)
        c->win[e.next].prev = int16_t(c->winpos);
    c->hashtab[h] = int16_t(c->winpos);
    c->data[c->winpos] = p[0];
    c->winpos = (c->winpos + 1) & (WINSIZE - 1);
}

// Bytes carried over from the previous call, entered once two bytes follow.
void lz77_enter_pending(ZlibCompressor *c, const unsigned char *in, size_t len) {
    while (c->npending > 0) {
        unsigned char buf[HASHCHARS];
        size_t have = 0;
        for (int i = 0; i < c->npending && have < HASHCHARS; i++)
            buf[have++] = c->pending[i];
        for (size_t i = 0; i < len && have < HASHCHARS; i++)
            buf[have++] = in[i];
        if (have < HASHCHARS)
            return;
        lz77_enter(c, buf);
        memmove(c->pending, c->pending + 1, size_t(c->npending - 1));
        c->npending--;
    }
}

// Passes over n input bytes from pos, entering each into the window, or
// keeping it pending when fewer than HASHCHARS bytes remain.
void lz77_advance(ZlibCompressor *c, const unsigned char *in, size_t len, size_t pos,
                  size_t n) {
    for (size_t i = pos; i < pos + n; i++) {
        if (c->npending == 0 && i + HASHCHARS <= len) {
            lz77_enter(c, in + i);
        } else {
            vn_assert(c->npending < HASHCHARS);
            c->pending[c->npending++] = in[i];
        }
    }
}

// How far the match at distance dist extends from pos (at most limit).
// Every byte before pos is in the window, so the match reads the window for
// its first dist bytes and then overlaps its own input.
size_t lz77_extend(const ZlibCompressor *c, const unsigned char *in, size_t pos, int dist,
                   size_t limit) {
    size_t n = 0;
    const size_t wlen = limit < size_t(dist) ? limit : size_t(dist);
    while (n < wlen) {
        int at = (c->winpos - dist + int(n)) & (WINSIZE - 1);
        size_t run = wlen - n;
        if (run > size_t(WINSIZE - at))
            run = size_t(WINSIZE - at); // up to where the ring wraps
        const unsigned char *w = c->data + at, *p = in + pos + n;
        size_t k = 0;
        while (k < run && w[k] == p[k])
            k++;
        n += k;
        if (k < run)
            return n;
    }
    const unsigned char *p = in + pos;
    while (n < limit && p[n - size_t(dist)] == p[n])
        n++;
    return n;
}

unsigned char window_byte(const ZlibCompressor *c, const unsigned char *in, size_t pos,
                          int dist, size_t i) {
    if (i < size_t(dist))
        return c->data[(c->winpos - dist + int(i)) & (WINSIZE - 1)];
    return in[pos + i - size_t(dist)];
}

// The longest match at pos among the nearest MAXMATCH candidates, nearest
// first on ties; false when none is longer than `shorter` (a caller that
// would ignore those says so, which saves extending them).
bool lz77_find(const ZlibCompressor *c, const unsigned char *in, size_t len, size_t pos,
               size_t shorter, size_t *mlen, int *mdist) {
    if (len - pos < HASHCHARS || c->npending != 0)
        return false;
    const size_t limit = len - pos;
    const unsigned char *p = in + pos;
    int ncand = 0;
    size_t best = shorter;
    int bestdist = 0;
    for (int k = c->hashtab[lz77_hash(p)]; k != -1 && ncand < MAXMATCH && best < limit;
         k = c->win[k].next) {
        int dist = WINSIZE - ((k + WINSIZE - c->winpos) & (WINSIZE - 1));
        if (window_byte(c, in, pos, dist, 0) != p[0] ||
            window_byte(c, in, pos, dist, 1) != p[1] ||
            window_byte(c, in, pos, dist, 2) != p[2])
            continue; // a hash collision, not a candidate
        ncand++;
        // Only a strictly longer match can replace the best so far.
        if (best >= HASHCHARS && window_byte(c, in, pos, dist, best) != p[best])
            continue;
        size_t n = lz77_extend(c, in, pos, dist, limit);
        if (n > best) {
            best = n;
            bestdist = dist;
        }
    }
    if (bestdist == 0)
        return false;
    *mlen = best;
    *mdist = bestdist;
    return true;
}

void outbits(ZlibCompressor *c, uint32_t bits, int nbits) {
    vn_assert(c->noutbits + nbits <= 32);
    c->outbits |= bits << c->noutbits;
    c->noutbits += nbits;
    while (c->noutbits >= 8) {
        vn_assert(c->outlen < c->outsize);
        c->out[c->outlen++] = (unsigned char)(c->outbits & 0xFF);
        c->outbits >>= 8;
        c->noutbits -= 8;
    }
}

// Deflate's fixed literal/length code (RFC 1951 3.2.6), bit-reversed for
// the least-significant-first stream, and the 5-bit distance codes.
struct FixedCode {
    uint16_t bits;
    uint8_t len;
};
struct FixedCodes {
    FixedCode sym[288];
    FixedCode dist[30];
    FixedCodes() {
        for (unsigned i = 0; i < 288; i++) {
            uint32_t code = i < 144 ? 0x30 + i : i < 256 ? 0x190 + i - 144
                                               : i < 280 ? i - 256 : 0xC0 + i - 280;
            uint8_t len = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            sym[i] = FixedCode{uint16_t(bitrev(code, len)), len};
        }
        for (unsigned i = 0; i < 30; i++)
            dist[i] = FixedCode{uint16_t(bitrev(i, 5)), 5};
    }
};
const FixedCodes fixed_codes;

void out_fixed_sym(ZlibCompressor *c, unsigned sym) {
    outbits(c, fixed_codes.sym[sym].bits, fixed_codes.sym[sym].len);
}

const CodeRange &find_range(const CodeRange *table, int n, unsigned value) {
    int lo = 0, hi = n - 1; // the last entry whose base is <= value
    while (lo < hi) {
        int mid = (lo + hi + 1) / 2;
        if (table[mid].base <= value)
            lo = mid;
        else
            hi = mid - 1;
    }
    return table[lo];
}

void out_match_piece(ZlibCompressor *c, unsigned len, unsigned dist) {
    const CodeRange &l = find_range(lencodes, NLENCODES, len);
    out_fixed_sym(c, l.code);
    if (l.extra)
        outbits(c, len - l.base, l.extra);
    const CodeRange &d = find_range(distcodes, NDISTCODES, dist);
    outbits(c, fixed_codes.dist[d.code].bits, 5);
    if (d.extra)
        outbits(c, dist - d.base, d.extra);
}

void out_match(ZlibCompressor *c, size_t len, int dist) {
    while (len > 0) {
        // Keep the last piece at least 3 long: 259 goes as 256 + 3.
        size_t piece = len > MAXPIECE + 2 ? MAXPIECE : len > MAXPIECE ? len - 3 : len;
        out_match_piece(c, unsigned(piece), unsigned(dist));
        len -= piece;
    }
}

void out_block_start(ZlibCompressor *c) { outbits(c, 2, 3); } // not final, fixed codes
void out_block_end(ZlibCompressor *c) { outbits(c, 0, 7); }

// Greedy with one deferred match: a match is held back one byte in case
// the next position offers a clearly longer one.
void lz77_compress(ZlibCompressor *c, const unsigned char *in, size_t len) {
    lz77_enter_pending(c, in, len);

    bool deferred = false;
    size_t dlen = 0;
    int ddist = 0;
    unsigned char dbyte = 0;
    size_t pos = 0;
    while (pos < len) {
        size_t mlen;
        int mdist;
        bool found = lz77_find(c, in, len, pos, deferred ? dlen + 1 : 0, &mlen, &mdist);
        if (deferred && found) { // longer than dlen + 1
            out_fixed_sym(c, dbyte);
            dlen = mlen, ddist = mdist, dbyte = in[pos];
            lz77_advance(c, in, len, pos, 1);
            pos++;
        } else if (deferred) {
            out_match(c, dlen, ddist);
            lz77_advance(c, in, len, pos, dlen - 1);
            pos += dlen - 1;
            deferred = false;
        } else if (found) {
            deferred = true;
            dlen = mlen, ddist = mdist, dbyte = in[pos];
            lz77_advance(c, in, len, pos, 1);
            pos++;
        } else {
            out_fixed_sym(c, in[pos]);
            lz77_advance(c, in, len, pos, 1);
            pos++;
        }
    }
    // A deferred match reaches exactly to the end of the input at most.
    if (deferred)
        out_match(c, dlen, ddist);
}

ZlibCompressor *as_zlib(ssh_compressor *comp) {
    vn_assert(comp->vt == &ssh_zlib);
    return static_cast<ZlibCompressor *>(comp);
}

} // namespace

ssh_compressor *zlib_compress_init() {
    ZlibCompressor *c = new (snew<ZlibCompressor>()) ZlibCompressor;
    c->vt = &ssh_zlib;
    for (WindowEntry &e : c->win)
        e = WindowEntry{-1, -1, -1};
    memset(c->data, 0, sizeof(c->data));
    c->winpos = 0;
    for (int16_t &h : c->hashtab)
        h = -1;
    c->npending = 0;
    c->out = nullptr;
    c->outlen = c->outsize = 0;
    c->outbits = 0;
    c->noutbits = 0;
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
    // No code costs more than 9 bits a byte (a literal; every match piece
    // covers at least 3 bytes in at most 25 bits), plus header and flush.
    strbuf_ptr out(strbuf_new_nm());
    c->outsize = block.len + block.len / 8 + minlen + 16;
    c->out = static_cast<unsigned char *>(strbuf_append(out.get(), c->outsize));
    c->outlen = 0;

    if (c->firstblock) {
        outbits(c, 0x78, 8); // deflate, 32 KiB window
        outbits(c, 0x9C, 8); // default level, check bits
        out_block_start(c);
        c->firstblock = false;
    }

    lz77_compress(c, static_cast<const unsigned char *>(block.ptr), block.len);

    // Partial flush: close the block, add an empty one so the peer's
    // decoder has seen every real code in whole bytes, reopen.
    out_block_end(c);
    out_block_start(c);
    out_block_end(c);
    out_block_start(c);
    while (c->outlen < minlen) {
        out_block_end(c);
        out_block_start(c);
    }

    strbuf_shrink_to(out.get(), c->outlen);
    c->out = nullptr;
    return out;
}
