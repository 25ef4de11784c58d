// The decompressing half: a resumable inflater for any RFC 1951 block type,
// fed one packet at a time.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "runtime/memory.h"
#include "ssh/zlib.h"
#include "ssh/zlib_tables.h"

using namespace zlib_tables;

namespace {

// Turns a compressed stream into plaintext across calls, keeping the parser's position, unread
// bits and the last 32768 output bytes in one ZlibDecompressor. zlib_decompress_init builds the
// fixed code tables; zlib_decompress_block then lends an output buffer to inflate_run, which moves
// input into a bit accumulator and steps a state machine until the input runs out or proves
// invalid. huff_build makes the tables huff_read decodes with, and emit_bytes and emit_copy write
// to both the output and the window. Packets must arrive in stream order, since matches and codes
// may reach back into earlier ones.
constexpr int WINSIZE = 32768;
constexpr int MAXCODELEN = 15;
constexpr int FIRSTLEVEL_MAXBITS = 9;
constexpr int NLITSYMS_MAX = 286;  // most literal/length codes a block may declare
constexpr int NDISTSYMS_MAX = 30;  // most distance codes a block may declare
constexpr int NLENLENSYMS = 19;

struct HuffTable;

// With sub set, a slot sends the reader on to a second level; the pointer does not own that table,
// the next_sub chain does.
struct HuffEntry {
    int16_t nbits; // bits this code takes, counted from the first level
    int16_t sym;   // -1: no code (or see sub)
    HuffTable *sub;
};

struct HuffTable {
    int bits; // index width of this level
    // The codes follow the compressed data, so the entries are wiped.
    secure_vector<HuffEntry> table;
    // The sub-tables, each owning the next: no allocation beyond the tables.
    std::unique_ptr<HuffTable> next_sub;
};
using HuffTablePtr = std::unique_ptr<HuffTable>;

// Slots start out invalid. nbits_invalid is how many real bits must be held before huff_read may
// call the pattern garbage instead of asking for more.
HuffTablePtr huff_alloc(int bits, int nbits_invalid) {
    auto t = std::make_unique<HuffTable>();
    t->bits = bits;
    t->table.assign(size_t(1) << bits, HuffEntry{int16_t(nbits_invalid), -1, nullptr});
    return t;
}

// Builds a two-level lookup for a canonical code (RFC 1951 3.2.2). An
// over-subscribed set of lengths has no such code and is refused; an
// incomplete one is fine, its unused patterns decode as invalid.
HuffTablePtr huff_build(const unsigned char *lengths, int nsyms) {
    int count[MAXCODELEN + 1] = {};
    int maxlen = 0;
    for (int i = 0; i < nsyms; i++) {
        count[lengths[i]]++;
        if (lengths[i] > maxlen)
            maxlen = lengths[i];
    }
    // Code space still free at each length: it doubles with every added bit and loses one per
    // code. The static literal set leaves 128 - 24 = 104 at length 7, 208 - 152 = 56 at length 8
    // and 112 - 112 = 0 at length 9. Below zero, codes would overlap and overwrite each other's
    // slots.
    long left = 1;
    for (int len = 1; len <= MAXCODELEN; len++) {
        left = (left << 1) - count[len];
        if (left < 0)
            return nullptr;
    }

    // First code value of each length. Symbols of length 0 must not shift the codes, so count[0]
    // is cleared. With 24 codes of 7 bits and 152 of 8, the 8-bit codes start at (0 + 24) << 1 =
    // 48 and the 9-bit ones at (48 + 152) << 1 = 400.
    int next_code[MAXCODELEN + 2] = {};
    int code = 0;
    count[0] = 0;
    for (int len = 1; len <= MAXCODELEN; len++) {
        code = (code + count[len - 1]) << 1;
        next_code[len] = code;
    }

    int k = maxlen < 1 ? 1 : maxlen > FIRSTLEVEL_MAXBITS ? FIRSTLEVEL_MAXBITS : maxlen;
    HuffTablePtr t = huff_alloc(k, k);
    const uint32_t kmask = (1u << k) - 1;

    // Longer codes share a first-level entry per k-bit prefix; size each
    // sub-table for the longest code under its prefix.
    int subbits[1 << FIRSTLEVEL_MAXBITS] = {};
    uint32_t codes[NLITSYMS_MAX + 2];
    vn_assert(nsyms <= NLITSYMS_MAX + 2);
    for (int i = 0; i < nsyms; i++) {
        int len = lengths[i];
        if (!len)
            continue;
        // Handing out codes in symbol order gives the canonical assignment, and the reversal puts
        // the first bit sent at bit 0, as in the accumulator. Entries for length 0 stay unset, so
        // the fill loop must skip the same symbols.
        codes[i] = bitrev(uint32_t(next_code[len]++), len);
        if (len > k) {
            uint32_t prefix = codes[i] & kmask;
            if (len - k > subbits[prefix])
                subbits[prefix] = len - k;
        }
    }
    std::unique_ptr<HuffTable> *tail = &t->next_sub;
    for (uint32_t p = 0; p <= kmask; p++) {
        if (subbits[p]) {
            vn_assert(subbits[p] <= MAXCODELEN - FIRSTLEVEL_MAXBITS);
            *tail = huff_alloc(subbits[p], k + subbits[p]);
            t->table[p].sub = tail->get();
            tail = &(*tail)->next_sub;
            t->table[p].nbits = int16_t(k);
        }
    }
    for (int i = 0; i < nsyms; i++) {
        int len = lengths[i];
        if (!len)
            continue;
        HuffTable *dest = t.get();
        uint32_t idx = codes[i];
        int width = len;
        if (len > k) {
            dest = t->table[codes[i] & kmask].sub;
            idx >>= k;
            width = len - k;
        }
        // The index bits above a code belong to whatever follows it, so the entry is repeated for
        // each value they can take. A 3-bit code in a 9-bit table steps by 8 and fills 64 slots.
        // The stored length includes the first-level bits, because huff_read removes the whole
        // code at once.
        for (uint32_t j = idx; j < (1u << dest->bits); j += 1u << width)
            dest->table[j] = HuffEntry{int16_t(len), int16_t(i), nullptr};
    }
    return t;
}

// The field to be read next. A field is taken from the accumulator whole or not at all, so a
// packet may end at any point and the next call resumes at the same step.
enum class State {
    START,
    OUTSIDEBLK,
    TREES_HDR,
    TREES_LENLEN,
    TREES_LEN,
    TREES_LENREP,
    INBLK,
    GOTLENSYM,
    GOTLEN,
    GOTDISTSYM,
    UNCOMP_LEN,
    UNCOMP_NLEN,
    UNCOMP_DATA,
};

struct ZlibDecompressor : ssh_decompressor {
    HuffTablePtr staticlentable, staticdisttable;
    HuffTablePtr dynlentable, dyndisttable, lenlentable;
    const HuffTable *currlentable, *currdisttable; // the static or the dynamic ones
    State state;
    int nlen, ndist, nlenlen;
    int lenptr;
    int lenrep_sym; // 16, 17 or 18 while reading its extra bits
    unsigned char lenlen[NLENLENSYMS];
    // The distance lengths follow directly after the nlen literal/length ones, as one run, because
    // a repeat may cross from the first set into the second.
    unsigned char lengths[NLITSYMS_MAX + NDISTSYMS_MAX];
    int len;   // match length, or bytes left of a stored block
    int sym;
    // Unread input, next bit at bit 0, nbits of them valid. Bits above nbits are zero, which the
    // OR in the refill depends on.
    uint32_t bits;
    int nbits;
    unsigned char window[WINSIZE];
    int winpos;
    int winfill; // bytes of history a distance may reach: at most WINSIZE
    size_t max_output;
    strbuf *outbuf;
};

// Runs at the end of a Huffman block of either kind. The current pointers are cleared too, so they
// cannot dangle; the static tables stay for later blocks.
void drop_dynamic_tables(ZlibDecompressor *d) {
    d->dynlentable.reset();
    d->dyndisttable.reset();
    d->currlentable = d->currdisttable = nullptr;
    d->lenlentable.reset();
}

// Result of reading a code: a symbol, not enough bits yet, or garbage.
enum class Decode { OK, MORE, BAD };

// Takes bits only on OK, so after MORE the same read can be repeated with more input. The index
// may hold zero padding above nbits, so a slot counts only once nbits covers its length: a 3-bit
// slot found with 2 bits held gives MORE. That test must come before the one on sym, or padding
// could pass for a bad code.
Decode huff_read(ZlibDecompressor *d, const HuffTable *t, int *sym) {
    const HuffEntry *e = &t->table[d->bits & ((1u << t->bits) - 1)];
    if (e->sub) {
        if (d->nbits < t->bits)
            return Decode::MORE;
        const HuffTable *s = e->sub;
        e = &s->table[(d->bits >> t->bits) & ((1u << s->bits) - 1)];
    }
    if (e->nbits > d->nbits)
        return Decode::MORE;
    if (e->sym < 0)
        return Decode::BAD;
    *sym = e->sym;
    d->bits >>= e->nbits;
    d->nbits -= e->nbits;
    return Decode::OK;
}

// The caller must have checked that n bits are held, or nbits goes negative. n may be 0, as for
// symbols without extra bits, and gives 0.
uint32_t take_bits(ZlibDecompressor *d, int n) {
    uint32_t v = d->bits & ((1u << n) - 1);
    d->bits >>= n;
    d->nbits -= n;
    return v;
}

// Refuses before writing anything. The subtraction cannot wrap, since both emitters keep the
// output at or below max_output.
bool emit_bytes(ZlibDecompressor *d, const unsigned char *p, size_t n) {
    if (n > d->max_output - d->outbuf->len)
        return false;
    memcpy(strbuf_append(d->outbuf, n), p, n);
    for (size_t i = 0; i < n; i++) {
        d->window[d->winpos] = p[i];
        d->winpos = (d->winpos + 1) & (WINSIZE - 1);
    }
    d->winfill = d->winfill + n >= WINSIZE ? WINSIZE : d->winfill + int(n);
    return true;
}

// Goes byte by byte because a match may overlap its own output: with dist 1 and len 5, each pass
// reads the byte just written and repeats it. The caller must have checked dist against winfill.
bool emit_copy(ZlibDecompressor *d, int len, int dist) {
    if (size_t(len) > d->max_output - d->outbuf->len)
        return false;
    unsigned char *dst = static_cast<unsigned char *>(strbuf_append(d->outbuf, size_t(len)));
    for (int i = 0; i < len; i++) {
        // The mask wraps negative differences too: winpos 10 and dist 20 give 32758. A dist of
        // 32768 lands on winpos itself, the oldest byte, read just before it is overwritten.
        unsigned char b = d->window[(d->winpos - dist) & (WINSIZE - 1)];
        dst[i] = b;
        d->window[d->winpos] = b;
        d->winpos = (d->winpos + 1) & (WINSIZE - 1);
    }
    d->winfill = d->winfill + len >= WINSIZE ? WINSIZE : d->winfill + len;
    return true;
}

const unsigned char lenlen_order[NLENLENSYMS] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

// Runs the state machine over the input. Returns false on invalid data;
// true when it stopped for want of input.
bool inflate_run(ZlibDecompressor *d, const unsigned char *in, size_t inlen) {
    for (;;) {
        if (d->state == State::UNCOMP_DATA) {
            // The accumulator holds whole bytes here; past them copy
            // straight from the input.
            while (d->len > 0 && d->nbits >= 8) {
                unsigned char b = (unsigned char)take_bits(d, 8);
                if (!emit_bytes(d, &b, 1))
                    return false;
                d->len--;
            }
            // Stream order holds because the accumulator is empty whenever this copies something:
            // the loop above ends either with no byte left in it or with d->len at 0, which makes
            // n zero.
            size_t n = inlen < size_t(d->len) ? inlen : size_t(d->len);
            if (n > 0) {
                if (!emit_bytes(d, in, n))
                    return false;
                in += n, inlen -= n;
                d->len -= int(n);
            }
            if (d->len > 0)
                return true;
            d->state = State::OUTSIDEBLK;
        }

        // Stops with 24 to 31 bits held, so a whole byte always fits, and the largest field below
        // needs 16. A state can therefore run short only when the input is used up, and returning
        // true loses no bytes.
        while (d->nbits < 24 && inlen > 0) {
            d->bits |= uint32_t(*in++) << d->nbits;
            d->nbits += 8;
            inlen--;
        }

        Decode r;
        switch (d->state) {
        case State::START: {
            if (d->nbits < 16)
                return true;
            // Read big-endian, the pair must be a multiple of 31: 0x78 0x9C is 30876 = 996 * 31.
            // The method must be deflate, with no preset dictionary and a window of at most 32768
            // bytes.
            unsigned cmf = d->bits & 0xFF, flg = (d->bits >> 8) & 0xFF;
            take_bits(d, 16);
            if ((cmf * 256 + flg) % 31 != 0 || (cmf & 0x0F) != 8 || (flg & 0x20) != 0 ||
                (cmf >> 4) > 7)
                return false;
            d->state = State::OUTSIDEBLK;
            break;
        }
        case State::OUTSIDEBLK: {
            if (d->nbits < 3)
                return true;
            take_bits(d, 1); // the final-block flag: the SSH stream never ends
            unsigned type = take_bits(d, 2);
            if (type == 0) {
                // Stored data starts on a byte boundary. Input enters eight bits at a time, so
                // nbits mod 8 is the rest of the current byte: of 13 bits held, 5 are dropped.
                take_bits(d, d->nbits & 7);
                d->state = State::UNCOMP_LEN;
            } else if (type == 1) {
                d->currlentable = d->staticlentable.get();
                d->currdisttable = d->staticdisttable.get();
                d->state = State::INBLK;
            } else if (type == 2) {
                d->state = State::TREES_HDR;
            } else {
                return false;
            }
            break;
        }
        case State::TREES_HDR:
            if (d->nbits < 14)
                return true;
            d->nlen = 257 + int(take_bits(d, 5));
            d->ndist = 1 + int(take_bits(d, 5));
            d->nlenlen = 4 + int(take_bits(d, 4));
            // The fields can encode up to 288 and 32, more than lengths has room for, so this
            // check keeps later writes in bounds. nlenlen needs none: 4 + 15 is exactly
            // NLENLENSYMS.
            if (d->nlen > NLITSYMS_MAX || d->ndist > NDISTSYMS_MAX)
                return false;
            memset(d->lenlen, 0, sizeof(d->lenlen));
            d->lenptr = 0;
            d->state = State::TREES_LENLEN;
            break;
        case State::TREES_LENLEN:
            if (d->nbits < 3)
                return true;
            while (d->lenptr < d->nlenlen && d->nbits >= 3)
                d->lenlen[lenlen_order[d->lenptr++]] = (unsigned char)take_bits(d, 3);
            if (d->lenptr == d->nlenlen) {
                d->lenlentable = huff_build(d->lenlen, NLENLENSYMS);
                if (!d->lenlentable)
                    return false;
                d->lenptr = 0;
                d->state = State::TREES_LEN;
            }
            break;
        case State::TREES_LEN: {
            if (d->lenptr >= d->nlen + d->ndist) {
                d->dynlentable = huff_build(d->lengths, d->nlen);
                d->dyndisttable = huff_build(d->lengths + d->nlen, d->ndist);
                d->currlentable = d->dynlentable.get();
                d->currdisttable = d->dyndisttable.get();
                d->lenlentable.reset();
                if (!d->currlentable || !d->currdisttable)
                    return false;
                d->state = State::INBLK;
                break;
            }
            int sym;
            r = huff_read(d, d->lenlentable.get(), &sym);
            if (r == Decode::MORE)
                return true;
            if (r == Decode::BAD)
                return false;
            if (sym < 16) {
                d->lengths[d->lenptr++] = (unsigned char)sym;
            } else {
                d->lenrep_sym = sym;
                d->state = State::TREES_LENREP;
            }
            break;
        }
        case State::TREES_LENREP: {
            static const int extra[3] = {2, 3, 7}, base[3] = {3, 3, 11};
            // Symbol 16 repeats the previous length 3 to 6 times; 17 and 18 write 3 to 10 and 11
            // to 138 zeros. Extra bits of 5 after symbol 18 make a run of 16. The bound on lenptr
            // keeps a run inside the declared total.
            int i = d->lenrep_sym - 16;
            if (d->nbits < extra[i])
                return true;
            int rep = base[i] + int(take_bits(d, extra[i]));
            unsigned char value = 0;
            if (d->lenrep_sym == 16 && d->lenptr > 0)
                value = d->lengths[d->lenptr - 1];
            int total = d->nlen + d->ndist;
            while (rep-- > 0 && d->lenptr < total)
                d->lengths[d->lenptr++] = value;
            d->state = State::TREES_LEN;
            break;
        }
        case State::INBLK: {
            int sym;
            r = huff_read(d, d->currlentable, &sym);
            if (r == Decode::MORE)
                return true;
            if (r == Decode::BAD)
                return false;
            if (sym < 256) {
                unsigned char b = (unsigned char)sym;
                if (!emit_bytes(d, &b, 1))
                    return false;
            } else if (sym == 256) {
                drop_dynamic_tables(d);
                d->state = State::OUTSIDEBLK;
            } else if (sym - 257 < NLENCODES) {
                d->sym = sym - 257;
                d->state = State::GOTLENSYM;
            } else {
                return false;
            }
            break;
        }
        case State::GOTLENSYM: {
            const CodeRange &rg = lencodes[d->sym];
            if (d->nbits < rg.extra)
                return true;
            d->len = rg.base + int(take_bits(d, rg.extra));
            d->state = State::GOTLEN;
            break;
        }
        case State::GOTLEN: {
            int sym;
            r = huff_read(d, d->currdisttable, &sym);
            if (r == Decode::MORE)
                return true;
            // The static distance code has 32 symbols but distcodes has 30 entries, so 30 and 31
            // must be stopped before they index it.
            if (r == Decode::BAD || sym >= NDISTCODES)
                return false;
            d->sym = sym;
            d->state = State::GOTDISTSYM;
            break;
        }
        case State::GOTDISTSYM: {
            const CodeRange &rg = distcodes[d->sym];
            if (d->nbits < rg.extra)
                return true;
            int dist = rg.base + int(take_bits(d, rg.extra));
            // Nothing lies before the start of the stream.
            if (dist > d->winfill)
                return false;
            if (!emit_copy(d, d->len, dist))
                return false;
            d->state = State::INBLK;
            break;
        }
        case State::UNCOMP_LEN:
            if (d->nbits < 16)
                return true;
            d->len = int(take_bits(d, 16));
            d->state = State::UNCOMP_NLEN;
            break;
        case State::UNCOMP_NLEN:
            if (d->nbits < 16)
                return true;
            if (take_bits(d, 16) != (~unsigned(d->len) & 0xFFFF))
                return false;
            d->state = d->len ? State::UNCOMP_DATA : State::OUTSIDEBLK;
            break;
        case State::UNCOMP_DATA:
            vn_unreachable("stored data is handled before the refill");
        }
    }
}

ZlibDecompressor *as_zlib(ssh_decompressor *decomp) {
    vn_assert(decomp->vt == &ssh_zlib);
    return static_cast<ZlibDecompressor *>(decomp);
}

} // namespace

ssh_decompressor *zlib_decompress_init(size_t max_output) {
    // In a block of our own, so that all of it can be wiped when it goes.
    ZlibDecompressor *d =
        new (safemalloc(1, sizeof(ZlibDecompressor), 0)) ZlibDecompressor;
    d->vt = &ssh_zlib;

    // The fixed code lengths. Literal symbols 286 and 287 and distances 30 and 31 are refused when
    // decoded, but must be counted here for the other codes to get their right values.
    unsigned char lengths[288];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 256 - 144);
    memset(lengths + 256, 7, 280 - 256);
    memset(lengths + 280, 8, 288 - 280);
    d->staticlentable = huff_build(lengths, 288);
    memset(lengths, 5, 32);
    d->staticdisttable = huff_build(lengths, 32);
    vn_assert(d->staticlentable && d->staticdisttable);

    d->currlentable = d->currdisttable = nullptr;
    d->state = State::START;
    d->nlen = d->ndist = d->nlenlen = d->lenptr = 0;
    d->lenrep_sym = 0;
    memset(d->lenlen, 0, sizeof(d->lenlen));
    memset(d->lengths, 0, sizeof(d->lengths));
    d->len = d->sym = 0;
    d->bits = 0;
    d->nbits = 0;
    memset(d->window, 0, sizeof(d->window));
    d->winpos = 0;
    d->winfill = 0;
    d->max_output = max_output;
    d->outbuf = nullptr;
    return d;
}

// The destructor must run before the wipe, which erases the pointers it frees the tables through.
// The memory came from safemalloc, so it goes back through safefree, not delete.
void zlib_decompress_cleanup(ssh_decompressor *decomp) {
    ZlibDecompressor *d = as_zlib(decomp);
    d->~ZlibDecompressor(); // the tables
    // The window holds recent plaintext.
    smemclr(d, sizeof(*d));
    safefree(d);
}

// On success *out gets this block's plaintext, possibly empty; on failure partial output is
// dropped, and the parser stays where the error occurred. The buffer is new for each call, so
// max_output limits one block, not the stream.
bool zlib_decompress_block(ssh_decompressor *decomp, ptrlen block, strbuf_ptr *out) {
    ZlibDecompressor *d = as_zlib(decomp);
    strbuf_ptr buf(strbuf_new_nm());
    d->outbuf = buf.get();
    bool ok = inflate_run(d, static_cast<const unsigned char *>(block.ptr), block.len);
    d->outbuf = nullptr;
    if (ok)
        *out = std::move(buf);
    else
        out->reset();
    return ok;
}
