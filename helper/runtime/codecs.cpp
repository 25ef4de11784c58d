// Small text codecs over sinks: base64, percent encoding, block-size
// parsing and caret notation for control characters.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "marshal.h"
#include "strbuf.h"

static const char base64_chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs one to three bytes into the top of a 24-bit word and cuts it into four 6-bit indexes, with
// '=' in place of the characters that have no input bits. n must be at least 1, because data[0] is
// read without a test, and out gets four characters with no terminator. The single byte 0x41 gives
// the word 0x410000, indexes 16 and 16, and so "QQ==".
void base64_encode_atom(const unsigned char *data, int n, char *out) {
    unsigned word = unsigned(data[0]) << 16;
    if (n > 1)
        word |= unsigned(data[1]) << 8;
    if (n > 2)
        word |= data[2];
    out[0] = base64_chars[(word >> 18) & 0x3F];
    out[1] = base64_chars[(word >> 12) & 0x3F];
    out[2] = n > 1 ? base64_chars[(word >> 6) & 0x3F] : '=';
    out[3] = n > 2 ? base64_chars[word & 0x3F] : '=';
}

// Padding (-1) and foreign characters (-2) stay distinct because the atom decoder accepts the
// first in its last two places and rejects the second anywhere.
static int base64_value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    if (c == '=')
        return -1;
    return -2;
}

// Returns the number of bytes written to out, 1 to 3, or 0 for a malformed atom, in which case out
// is untouched.
int base64_decode_atom(const char *atom, unsigned char *out) {
    int vals[4];
    for (int i = 0; i < 4; i++) {
        vals[i] = base64_value(atom[i]);
        if (vals[i] == -2)
            return 0;
    }
    if (vals[0] == -1 || vals[1] == -1)
        return 0;
    // Padding must run to the end of the atom, so "QQ=Q" is refused.
    if (vals[2] == -1 && vals[3] != -1)
        return 0;
    int len = vals[3] != -1 ? 3 : vals[2] != -1 ? 2 : 1;
    // The mask turns a padding value of -1 into 63. Those stray bits land only in the bytes that
    // len keeps from being written.
    unsigned word = (unsigned(vals[0]) << 18) | (unsigned(vals[1]) << 12) |
                    (unsigned(vals[2] & 0x3F) << 6) | unsigned(vals[3] & 0x3F);
    out[0] = static_cast<unsigned char>(word >> 16);
    if (len > 1)
        out[1] = static_cast<unsigned char>(word >> 8);
    if (len > 2)
        out[2] = static_cast<unsigned char>(word);
    return len;
}

// A cpl above 0 limits the characters per line; otherwise the text is one unbroken line with no
// newline. Empty input with a limit still yields a single newline.
void base64_encode_bs(BinarySink *bs, ptrlen input, int cpl) {
    const unsigned char *data = static_cast<const unsigned char *>(input.ptr);
    size_t len = input.len;
    int linelen = 0;
    while (len > 0) {
        int n = len > 3 ? 3 : int(len);
        char out[4];
        base64_encode_atom(data, n, out);
        data += n;
        len -= size_t(n);
        for (char c : out) {
            // Breaking before a character, not after one, means a line that is exactly full at the
            // end of the data gets only the final newline. A break may fall inside a group of
            // four.
            if (cpl > 0 && linelen >= cpl) {
                put_byte(bs, '\n');
                linelen = 0;
            }
            put_byte(bs, static_cast<unsigned char>(c));
            linelen++;
        }
    }
    if (cpl > 0)
        put_byte(bs, '\n');
}

void base64_encode_fp(FILE *fp, ptrlen data, int cpl) {
    stdio_sink ss;
    stdio_sink_init(&ss, fp);
    base64_encode_bs(&ss, data, cpl);
}

strbuf *base64_encode_sb(ptrlen data, int cpl) {
    strbuf *sb = strbuf_new_nm();
    base64_encode_bs(sb, data, cpl);
    return sb;
}

// Line breaks are skipped even inside an atom, and a short last atom is filled up with '='. A
// malformed atom adds no output and decoding goes on with the next one.
void base64_decode_bs(BinarySink *bs, ptrlen input) {
    const char *p = static_cast<const char *>(input.ptr);
    const char *end = p + input.len;
    while (p < end) {
        char atom[4];
        int n = 0;
        while (n < 4) {
            if (p == end) {
                // A newline at the end of the input starts one more atom, which is filled as
                // "====" and decodes to no bytes.
                atom[n++] = '=';
            } else if (*p == '\r' || *p == '\n') {
                p++;
            } else {
                atom[n++] = *p++;
            }
        }
        unsigned char out[3];
        int outlen = base64_decode_atom(atom, out);
        if (outlen > 0)
            put_data(bs, out, size_t(outlen));
        smemclr(out, sizeof(out));
        smemclr(atom, sizeof(atom));
    }
}

void base64_decode_fp(FILE *fp, ptrlen data) {
    stdio_sink ss;
    stdio_sink_init(&ss, fp);
    base64_decode_bs(&ss, data);
}

strbuf *base64_decode_sb(ptrlen data) {
    strbuf *sb = strbuf_new_nm();
    base64_decode_bs(sb, data);
    return sb;
}

void percent_encode_bs(BinarySink *bs, ptrlen data, const char *badchars) {
    const unsigned char *p = static_cast<const unsigned char *>(data.ptr);
    for (size_t i = 0; i < data.len; i++) {
        unsigned char c = p[i];
        // badchars may be null; otherwise it lists further characters to escape, so a space in it
        // is written as "%20".
        if (c < 0x20 || c >= 0x80 || c == '%' || (badchars && c && strchr(badchars, c)))
            put_fmt(bs, "%%%02X", c);
        else
            put_byte(bs, c);
    }
}

void percent_encode_fp(FILE *fp, ptrlen data, const char *badchars) {
    stdio_sink ss;
    stdio_sink_init(&ss, fp);
    percent_encode_bs(&ss, data, badchars);
}

strbuf *percent_encode_sb(ptrlen data, const char *badchars) {
    strbuf *sb = strbuf_new();
    percent_encode_bs(sb, data, badchars);
    return sb;
}

int hex_digit_value(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void percent_decode_bs(BinarySink *bs, ptrlen data) {
    const unsigned char *p = static_cast<const unsigned char *>(data.ptr);
    for (size_t i = 0; i < data.len; i++) {
        // A '%' without two hex digits after it is copied as it stands, so decoding has no failure
        // result. "%41" gives 4 * 16 + 1 = 65, the letter A.
        if (p[i] == '%' && data.len - i >= 3) {
            int hi = hex_digit_value(p[i + 1]), lo = hex_digit_value(p[i + 2]);
            if (hi >= 0 && lo >= 0) {
                put_byte(bs, static_cast<unsigned char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        put_byte(bs, p[i]);
    }
}

void percent_decode_fp(FILE *fp, ptrlen data) {
    stdio_sink ss;
    stdio_sink_init(&ss, fp);
    percent_decode_bs(&ss, data);
}

strbuf *percent_decode_sb(ptrlen data) {
    strbuf *sb = strbuf_new();
    percent_decode_bs(sb, data);
    return sb;
}

// Reads a decimal number, optional white space and one binary suffix letter: "4 K" gives 4 << 10 =
// 4096. Text without leading digits gives 0, and whatever follows the suffix is ignored.
unsigned long parse_blocksize(const char *bs) {
    char *suf;
    unsigned long r = strtoul(bs, &suf, 10);
    while (*suf && isspace(static_cast<unsigned char>(*suf)))
        suf++;
    switch (*suf) {
    case 'k': case 'K': r <<= 10; break;
    case 'm': case 'M': r <<= 20; break;
    case 'g': case 'G': r <<= 30; break;
    default: break;
    }
    return r;
}

// A result of 0 is ambiguous, since "^@" yields it too (0x40 ^ 0x40). A null *next is what marks
// text that does not start with '^', or a malformed number.
char ctrlparse(const char *s, const char **next) {
    char c = 0;
    if (*s != '^') {
        *next = nullptr;
        return 0;
    }
    s++;
    if (*s == '\0') {
        *next = nullptr;
    } else if (*s == '<') {
        s++;
        char *end;
        // Base 0 lets strtol take decimal, hex and octal, so "^<27>", "^<0x1B>" and "^<033>" all
        // give 27.
        long v = strtol(s, &end, 0);
        if (end == s || *end != '>') {
            *next = nullptr;
            return 0;
        }
        c = static_cast<char>(v);
        *next = end + 1;
    } else if (*s >= 'a' && *s <= 'z') {
        // Lower case maps to the same codes as upper case: 'c' is 99 - 96 = 3, and 'C' is 67 ^ 64
        // = 3.
        c = static_cast<char>(*s - 96);
        *next = s + 1;
    } else if ((*s >= 0x40 && *s <= 0x5F) || *s == '?' || (*s & 0x80)) {
        // Flipping bit 6 also covers "^?", where 0x3F becomes 0x7F.
        c = static_cast<char>(*s ^ 0x40);
        *next = s + 1;
    } else if (*s == '~') {
        c = '^';
        *next = s + 1;
    }
    return c;
}
