/*
 * Builds test data for the compression code and checks it from the outside: payloads generated
 * from a seed, chunk lists sent through Python's zlib, and deflate streams written and read one
 * bit at a time. Chunk lists travel to and from the Python process as length-prefixed records, so
 * chunk borders survive the trip in both directions. BitWriter and read_tokens share length_base
 * and dist_base, one turning lengths and distances into symbols and the other turning symbols
 * back. BitWriter keeps a partial byte between calls, so its calls must follow stream order and
 * end with take.
 */
#include "zlib_test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace zlib_test {

namespace {

// Frames a chunk as a four-byte big-endian length and then its bytes: a chunk of 258 bytes starts
// with 00 00 01 02. An empty chunk is still four zero bytes, so it isn't lost.
void put_chunk(std::string *s, const std::string &c) {
    uint32_t n = uint32_t(c.size());
    for (int i = 3; i >= 0; i--)
        s->push_back(char((n >> (8 * i)) & 0xFF));
    *s += c;
}

// Undoes put_chunk for a whole buffer. Chunks are appended to *out as they are found, so a false
// return can leave the earlier ones there. An empty buffer is valid and gives no chunks.
bool parse_chunks(const std::string &s, Chunks *out) {
    size_t pos = 0;
    while (pos < s.size()) {
        if (s.size() - pos < 4)
            return false;
        uint32_t n = 0;
        for (int i = 0; i < 4; i++)
            n = (n << 8) | (unsigned char)s[pos + i];
        pos += 4;
        // Comparing with the remaining size, not pos + n with the total, keeps a huge length from
        // overflowing the sum.
        if (s.size() - pos < n)
            return false;
        out->push_back(s.substr(pos, n));
        pos += n;
    }
    return true;
}

// RFC 1951 3.2.5, derived from the rule rather than copied: each group of
// four codes doubles the step.
unsigned length_base(unsigned sym, int *extra) {
    // The doubling rule would put 285 at 227 + 32 = 259, but the format gives it exactly 258 with
    // no extra bits.
    if (sym == 285) {
        *extra = 0;
        return 258;
    }
    // Adds up the spans of all lower symbols. For 266, symbols 257 to 264 add 8 and 265 adds 2, so
    // the base is 3 + 10 = 13, with (266 - 261) / 4 = 1 extra bit: lengths 13 and 14.
    unsigned base = 3;
    for (unsigned s = 257; s < sym; s++)
        base += 1u << (s < 265 ? 0 : (s - 261) / 4);
    *extra = sym < 265 ? 0 : int(sym - 261) / 4;
    return base;
}

// Same scheme for distances, with groups of two after the first four. Symbol 5 gives 1 + 4 + 2 = 7
// with one extra bit, so it covers 7 and 8.
unsigned dist_base(unsigned sym, int *extra) {
    unsigned base = 1;
    for (unsigned s = 0; s < sym; s++)
        base += 1u << (s < 4 ? 0 : (s - 2) / 2);
    *extra = sym < 4 ? 0 : int(sym - 2) / 2;
    return base;
}

} // namespace

bool python_available() { return access("/usr/bin/python3", X_OK) == 0; }

// popen gives a pipe in one direction only, so the input goes through a temporary file and the
// output comes back over the pipe. The shell splits args into words. *out is left alone until the
// process has succeeded.
bool python_zlib(const std::string &args, const Chunks &in, Chunks *out, std::string *err) {
    // mkstemp writes the chosen name over the X characters, so this must be a writable array.
    char inname[] = "/tmp/vendrel-zlib-in-XXXXXX";
    int fd = mkstemp(inname);
    if (fd < 0) {
        *err = "mkstemp failed";
        return false;
    }
    std::string blob;
    for (const std::string &c : in)
        put_chunk(&blob, c);
    size_t done = 0;
    // write may take fewer bytes than it was given, so the rest is offered again from where it
    // stopped.
    while (done < blob.size()) {
        ssize_t w = write(fd, blob.data() + done, blob.size() - done);
        if (w <= 0)
            break;
        done += size_t(w);
    }
    close(fd);

    std::string cmd = "/usr/bin/python3 " ZLIB_ORACLE_SCRIPT " " + args + " < " + inname;
    FILE *p = popen(cmd.c_str(), "r");
    std::string result;
    if (p) {
        char buf[65536];
        size_t n;
        // Reading to the end before pclose keeps the child from blocking on a full pipe.
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
            result.append(buf, n);
    }
    // pclose waits for the child, so the input file is removed only after its reader is gone. A
    // failed popen becomes -1 and takes the same error path as a bad exit status.
    int status = p ? pclose(p) : -1;
    unlink(inname);
    if (status != 0) {
        *err = "python zlib " + args + " failed (status " + std::to_string(status) + ")";
        return false;
    }
    out->clear();
    if (!parse_chunks(result, out)) {
        *err = "python zlib output malformed";
        return false;
    }
    return true;
}

std::string text_payload(uint32_t seed, size_t len) {
    static const char *const words[] = {
        "the",     "session", "engine", "packet", "channel", "window", "data",  "host",
        "key",     "user",    "shell",  "ls -la", "drwxr-xr-x", "total", "\r\n", "root",
        "compression", "stream", "of",  "and",    "1024",    "Jan",   "  ",    "./src/",
    };
    // The standard fixes the mt19937 sequence but not the results of the library distributions;
    // taking a remainder keeps a seed's text the same everywhere.
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < len) {
        s += words[rng() % (sizeof(words) / sizeof(*words))];
        s += ' ';
    }
    // The last word usually overshoots, so the text is cut and may end in the middle of a word.
    s.resize(len);
    return s;
}

std::string random_payload(uint32_t seed, size_t len) {
    std::mt19937 rng(seed);
    std::string s(len, '\0');
    for (char &ch : s)
        ch = char(rng() & 0xFF);
    return s;
}

// Runs of 1 to 700 equal bytes drawn from just four values. The longer ones exceed deflate's
// 258-byte match limit, so one match can't cover them.
std::string runs_payload(uint32_t seed, size_t len) {
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < len)
        s.append(1 + rng() % 700, char(rng() % 4));
    s.resize(len);
    return s;
}

Chunks packet_stream(uint32_t seed, size_t npackets, size_t maxlen) {
    std::mt19937 rng(seed);
    Chunks out;
    for (size_t i = 0; i < npackets; i++) {
        // About a quarter of the packets get 0 to 7 bytes, whatever maxlen is; the others get 0 to
        // maxlen inclusive. Empty packets are therefore part of the mix.
        size_t len = rng() % 4 == 0 ? rng() % 8 : rng() % (maxlen + 1);
        switch (rng() % 4) {
        case 0: out.push_back(random_payload(rng(), len)); break;
        case 1: out.push_back(runs_payload(rng(), len)); break;
        default: out.push_back(text_payload(rng(), len)); break;
        }
    }
    return out;
}

std::string compress_one(ssh_compressor *c, const std::string &in, size_t minlen) {
    strbuf_ptr out = zlib_compress_block(c, make_ptrlen(in.data(), in.size()), minlen);
    // Built from pointer and length because compressed data can contain zero bytes.
    return std::string(out->s, out->len);
}

// *out is written only on success, so a refused chunk leaves the caller's old value in place.
bool decompress_one(ssh_decompressor *d, const std::string &in, std::string *out) {
    strbuf_ptr buf;
    if (!zlib_decompress_block(d, make_ptrlen(in.data(), in.size()), &buf))
        return false;
    *out = std::string(buf->s, buf->len);
    return true;
}

// acc_ holds the n_ bits (0 to 7) that don't yet fill a byte. After bits(5, 3) on a fresh writer
// acc_ is 5 and n_ is 3, and five more bits complete the byte. n may be 0, which fixed_match
// relies on for symbols without extra bits.
void BitWriter::bits(uint32_t value, int n) {
    for (int i = 0; i < n; i++) {
        acc_ |= ((value >> i) & 1) << n_;
        if (++n_ == 8) {
            out_.push_back(char(acc_));
            acc_ = 0;
            n_ = 0;
        }
    }
}

// Huffman codes go in from their top bit, the reverse of other fields, so each bit is sent as a
// field of its own.
void BitWriter::code(uint32_t code, int len) {
    for (int i = len - 1; i >= 0; i--)
        bits((code >> i) & 1, 1);
}

void BitWriter::align() {
    if (n_)
        bits(0, 8 - n_);
}

// Does not align first; a stored block's bytes need a call to align before them.
void BitWriter::byte(unsigned char b) { bits(b, 8); }

// The fixed code has four ranges, each consecutive from its own start. Literal 97 is 0x30 + 97 =
// 0x91 in 8 bits, and end-of-block, 256, is seven zero bits.
void BitWriter::fixed_symbol(unsigned sym) {
    if (sym < 144)
        code(0x30 + sym, 8);
    else if (sym < 256)
        code(0x190 + sym - 144, 9);
    else if (sym < 280)
        code(sym - 256, 7);
    else
        code(0xC0 + sym - 280, 8);
}

void BitWriter::fixed_literal(unsigned lit) { fixed_symbol(lit); }

// Picks the last symbol whose base doesn't exceed the value and sends the difference as extra
// bits. Length 14 at distance 8 becomes symbol 266 (base 13) plus a 1 bit, then distance symbol 5
// (base 7) plus a 1 bit.
void BitWriter::fixed_match(unsigned len, unsigned dist) {
    unsigned sym = 285;
    int extra = 0;
    for (unsigned s = 257; s <= 285; s++) {
        int e;
        if (length_base(s, &e) > len)
            break;
        sym = s;
    }
    unsigned base = length_base(sym, &extra);
    fixed_symbol(sym);
    bits(len - base, extra);
    unsigned dsym = 0;
    for (unsigned s = 0; s < 30; s++) {
        int e;
        if (dist_base(s, &e) > dist)
            break;
        dsym = s;
    }
    base = dist_base(dsym, &extra);
    code(dsym, 5);
    bits(dist - base, extra);
}

// Pads the last byte with zero bits. The swap empties out_, so the writer can start another
// stream.
std::string BitWriter::take() {
    align();
    std::string s;
    s.swap(out_);
    return s;
}

namespace {

// A canonical Huffman code by its lengths, decoded a bit at a time (RFC
// 1951 3.2.2): the codes of each length are consecutive, in symbol order.
struct Huffman {
    int count[16] = {};
    std::vector<int> symbols;
    // Counts add up, so call it once on a fresh object, with lengths from 0 to 15. Incomplete
    // codes are accepted; the fixed distance code uses only 30 of its 32 places.
    bool build(const std::vector<int> &lengths) {
        for (int l : lengths)
            count[l]++;
        // Length 0 means the symbol is unused, so it must take no code space.
        count[0] = 0;
        int left = 1; // codes still free at the current length
        for (int l = 1; l < 16; l++) {
            left = left * 2 - count[l];
            if (left < 0)
                return false; // oversubscribed
        }
        for (int l = 1; l < 16; l++)
            for (size_t s = 0; s < lengths.size(); s++)
                if (lengths[s] == l)
                    symbols.push_back(int(s));
        return true;
    }
};

} // namespace

// Tokens are appended as they are decoded, so those before an error or a cut-off end remain in the
// vector.
bool read_tokens(const std::string &deflate, std::vector<Token> *tokens, std::string *kinds) {
    size_t bitpos = 0;
    const size_t nbits = deflate.size() * 8;
    auto bit = [&](uint32_t *v) {
        if (bitpos >= nbits)
            return false;
        *v = (unsigned char)deflate[bitpos / 8] >> (bitpos % 8) & 1;
        bitpos++;
        return true;
    };
    auto field = [&](int n, uint32_t *v) { // least significant bit first
        uint32_t r = 0, b;
        for (int i = 0; i < n; i++) {
            if (!bit(&b))
                return false;
            r |= b << i;
        }
        *v = r;
        return true;
    };
    // -1 at the end of the data, -2 for a code that is not in the table.
    auto decode = [&](const Huffman &h) {
        // first is the lowest code of the current length and index the position of its symbol.
        // With lengths 1, 2, 2 and bits 1, 0, the first bit matches nothing and moves index to 1
        // and first to 2; the second makes code 2, which selects symbols[1].
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; len++) {
            uint32_t b;
            if (!bit(&b))
                return -1;
            code |= int(b);
            int n = h.count[len];
            if (code - n < first)
                return h.symbols[size_t(index + code - first)];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        return -2;
    };
    // Symbols 286 and 287 never stand for a length but take up code space, so they must be in the
    // table; the symbol loop rejects them.
    std::vector<int> fixed_lengths(288), fixed_dist_lengths(30, 5);
    for (int i = 0; i < 288; i++)
        fixed_lengths[size_t(i)] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Huffman fixed_lit, fixed_dist;
    fixed_lit.build(fixed_lengths);
    fixed_dist.build(fixed_dist_lengths);

    for (;;) {
        uint32_t hdr;
        if (!field(3, &hdr))
            return true;
        if (hdr & 1)
            return false; // no final block in an endless stream
        Token eob;
        eob.end_of_block = true;
        if ((hdr >> 1) == 0) {
            if (kinds)
                *kinds += 's';
            // Stored data starts on a byte boundary: bit position 11 moves to 16, while 16 stays.
            bitpos = (bitpos + 7) / 8 * 8;
            uint32_t len, nlen;
            if (!field(16, &len) || !field(16, &nlen))
                return true;
            if ((len ^ 0xFFFF) != nlen)
                return false;
            for (uint32_t i = 0; i < len; i++) {
                uint32_t v;
                if (!field(8, &v))
                    return true;
                Token t;
                t.literal = int(v);
                tokens->push_back(t);
            }
            tokens->push_back(eob);
            continue;
        }
        if ((hdr >> 1) == 3)
            return false;
        // Declared outside the branch because lit and dist may point at them throughout the symbol
        // loop.
        Huffman dyn_lit, dyn_dist;
        const Huffman *lit = &fixed_lit, *dist = &fixed_dist;
        if ((hdr >> 1) == 2) {
            if (kinds)
                *kinds += 'd';
            uint32_t hlit, hdist, hclen;
            if (!field(5, &hlit) || !field(5, &hdist) || !field(4, &hclen))
                return true;
            static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                          11, 4, 12, 3, 13, 2, 14, 1, 15};
            // Only hclen + 4 lengths are sent, in the order above; the others stay 0, meaning
            // unused.
            std::vector<int> cl(19);
            for (uint32_t i = 0; i < hclen + 4; i++) {
                uint32_t v;
                if (!field(3, &v))
                    return true;
                cl[size_t(order[i])] = int(v);
            }
            Huffman clh;
            if (!clh.build(cl))
                return false;
            std::vector<int> lens;
            // Literal and distance lengths form one sequence, so a repeat may run from the first
            // table into the second. They are split only after the total has been checked.
            while (lens.size() < hlit + 257 + hdist + 1) {
                int sym = decode(clh);
                if (sym == -1)
                    return true;
                if (sym < 0)
                    return false;
                uint32_t rep = 0;
                if (sym < 16) {
                    lens.push_back(sym);
                } else if (sym == 16) {
                    if (lens.empty() || !field(2, &rep))
                        return false;
                    lens.insert(lens.end(), rep + 3, lens.back());
                } else {
                    if (!field(sym == 17 ? 3 : 7, &rep))
                        return true;
                    lens.insert(lens.end(), rep + (sym == 17 ? 3 : 11), 0);
                }
            }
            if (lens.size() != hlit + 257 + hdist + 1)
                return false; // a repeat ran past the end
            if (!dyn_lit.build(std::vector<int>(lens.begin(), lens.begin() + hlit + 257)) ||
                !dyn_dist.build(std::vector<int>(lens.begin() + hlit + 257, lens.end())))
                return false;
            lit = &dyn_lit;
            dist = &dyn_dist;
        } else if (kinds) {
            *kinds += 'f';
        }
        for (;;) {
            int sym = decode(*lit);
            if (sym == -1)
                return true;
            if (sym < 0 || sym > 285)
                return false;
            Token t;
            if (sym < 256) {
                t.literal = sym;
            } else if (sym == 256) {
                tokens->push_back(eob);
                break;
            } else {
                int extra;
                uint32_t v;
                // The order is fixed by the format: length symbol, its extra bits, distance
                // symbol, its extra bits.
                t.len = length_base(unsigned(sym), &extra);
                if (!field(extra, &v))
                    return true;
                t.len += v;
                int dsym = decode(*dist);
                if (dsym == -1)
                    return true;
                if (dsym < 0 || dsym >= 30)
                    return false;
                t.dist = dist_base(unsigned(dsym), &extra);
                if (!field(extra, &v))
                    return true;
                t.dist += v;
            }
            tokens->push_back(t);
        }
    }
}

} // namespace zlib_test
