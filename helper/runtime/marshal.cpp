/*
 * Writes numbers, strings and formatted text in a fixed byte layout, most significant byte first,
 * and reads them back. Writers pass their bytes to the write method of a BinarySink, so the same
 * code fills a stdio stream, a fixed buffer or another sink. Readers move a position through a
 * BinarySource and record the first failure in its err field, after which reads give zero or empty
 * results. A caller can thus read several fields and check err once at the end. Helpers for byte
 * views, which carry a length and need no NUL, complete the set.
 */
#include "marshal.h"

#include <algorithm>
#include <cstring>

#include "memory.h"
#include "misc.h"
#include "strbuf.h"

void BinarySink_put_data(BinarySink *bs, const void *data, size_t len) {
    bs->write(data, len);
}

void BinarySink_put_datapl(BinarySink *bs, ptrlen pl) { bs->write(pl.ptr, pl.len); }

// Works in chunks so that a small buffer serves any length: 40 bytes go out as 16, 16 and 8.
void BinarySink_put_padding(BinarySink *bs, size_t len, unsigned char padbyte) {
    unsigned char buf[16];
    memset(buf, padbyte, sizeof(buf));
    while (len > 0) {
        size_t n = std::min(len, sizeof(buf));
        bs->write(buf, n);
        len -= n;
    }
}

void BinarySink_put_byte(BinarySink *bs, unsigned char val) { bs->write(&val, 1); }

void BinarySink_put_bool(BinarySink *bs, bool val) { BinarySink_put_byte(bs, val ? 1 : 0); }

// Only the low 16 bits are kept: 0x12345 is written as the bytes 23 45.
void BinarySink_put_uint16(BinarySink *bs, unsigned long val) {
    unsigned char data[2];
    PUT_16BIT_MSB_FIRST(data, uint16_t(val));
    bs->write(data, sizeof(data));
}

void BinarySink_put_uint32(BinarySink *bs, unsigned long val) {
    unsigned char data[4];
    PUT_32BIT_MSB_FIRST(data, uint32_t(val));
    bs->write(data, sizeof(data));
}

void BinarySink_put_uint64(BinarySink *bs, uint64_t val) {
    unsigned char data[8];
    PUT_64BIT_MSB_FIRST(data, val);
    bs->write(data, sizeof(data));
}

void BinarySink_put_string(BinarySink *bs, const void *data, size_t len) {
    // BinarySink_put_uint32 would silently cut a larger length, leaving a prefix that does not
    // match the data. For scale, "abc" is written as 00 00 00 03 61 62 63.
    vn_assert_msg(uint64_t(len) < (uint64_t(1) << 32), "string too long for a 32-bit length");
    BinarySink_put_uint32(bs, len);
    bs->write(data, len);
}

void BinarySink_put_stringpl(BinarySink *bs, ptrlen pl) {
    BinarySink_put_string(bs, pl.ptr, pl.len);
}

void BinarySink_put_stringz(BinarySink *bs, const char *str) {
    BinarySink_put_string(bs, str, strlen(str));
}

// Frees buf after writing it, so the caller must not use it again.
void BinarySink_put_stringsb(BinarySink *bs, strbuf *buf) {
    BinarySink_put_string(bs, buf->s, buf->len);
    strbuf_free(buf);
}

void BinarySink_put_asciz(BinarySink *bs, const char *str) { bs->write(str, strlen(str) + 1); }

// The prefix is a single byte, so a string over 255 bytes returns false with nothing written.
bool BinarySink_put_pstring(BinarySink *bs, const char *str) {
    size_t len = strlen(str);
    if (len > 255)
        return false;
    BinarySink_put_byte(bs, static_cast<unsigned char>(len));
    bs->write(str, len);
    return true;
}

void BinarySink_put_fmtv(BinarySink *bs, const char *fmt, va_list ap) {
    va_list ap2;
    va_copy(ap2, ap);
    // A va_list cannot be walked twice, so each attempt gets its own copy: first the sink's own
    // formatter and then, if that returns false, a formatted string passed to write.
    bool done = bs->writefmtv(fmt, ap2);
    va_end(ap2);
    if (done)
        return;
    va_copy(ap2, ap);
    secret_str str(dupvprintf(fmt, ap2)); // the text may be a secret's
    va_end(ap2);
    bs->write(str.get(), strlen(str.get()));
}

void BinarySink_put_fmt(BinarySink *bs, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    BinarySink_put_fmtv(bs, fmt, ap);
    va_end(ap);
}

// Picks the shortest UTF-8 form by range. 0x20AC takes the three-byte branch and gives E2 82 AC:
// the top 4 bits, then two groups of 6.
void BinarySink_put_utf8_char(BinarySink *bs, unsigned val) {
    unsigned char buf[4];
    size_t n;
    if (val < 0x80) {
        buf[0] = static_cast<unsigned char>(val);
        n = 1;
    } else if (val < 0x800) {
        buf[0] = static_cast<unsigned char>(0xC0 | (val >> 6));
        buf[1] = static_cast<unsigned char>(0x80 | (val & 0x3F));
        n = 2;
    } else if (val <= 0xFFFF) {
        buf[0] = static_cast<unsigned char>(0xE0 | (val >> 12));
        buf[1] = static_cast<unsigned char>(0x80 | ((val >> 6) & 0x3F));
        buf[2] = static_cast<unsigned char>(0x80 | (val & 0x3F));
        n = 3;
    } else {
        vn_assert_msg(val <= 0x10FFFF, "code point out of Unicode range");
        buf[0] = static_cast<unsigned char>(0xF0 | (val >> 18));
        buf[1] = static_cast<unsigned char>(0x80 | ((val >> 12) & 0x3F));
        buf[2] = static_cast<unsigned char>(0x80 | ((val >> 6) & 0x3F));
        buf[3] = static_cast<unsigned char>(0x80 | (val & 0x3F));
        n = 4;
    }
    bs->write(buf, n);
}

void stdio_sink::write(const void *data, size_t len) {
    if (len)
        (void)fwrite(data, 1, len, fp);
}
void stdio_sink_init(stdio_sink *sink, FILE *fp) { sink->fp = fp; }

// Stores what fits and drops the rest: with space 4, a write of 6 bytes stores 4 and sets
// overflowed. The flag stays set until buffer_sink_init, so one check after the last write is
// enough.
void buffer_sink::write(const void *data, size_t len) {
    size_t n = std::min(len, space);
    if (n) {
        memcpy(out, data, n);
        out += n;
        space -= n;
    }
    if (n < len)
        overflowed = true;
}
void buffer_sink_init(buffer_sink *sink, void *buffer, size_t len) {
    sink->out = static_cast<char *>(buffer);
    sink->space = len;
    sink->overflowed = false;
}

// ---- Reading -------------------------------------------------------------

// Takes n bytes, or sets the out-of-data error and returns null.
static const unsigned char *take(BinarySource *src, size_t n) {
    // The first error sticks: nothing more is taken even when bytes remain, and pos moves only on
    // success. Comparing n with what is left, rather than adding it to pos, means a huge n cannot
    // wrap.
    if (src->err)
        return nullptr;
    if (get_avail(src) < n) {
        src->err = BSE_OUT_OF_DATA;
        return nullptr;
    }
    const unsigned char *p = static_cast<const unsigned char *>(get_ptr(src));
    src->pos += n;
    return p;
}

// The result points into the source's data without a copy, so it is valid only as long as that
// data. An empty view can be a failure or a zero length; err tells them apart.
ptrlen BinarySource_get_data(BinarySource *src, size_t len) {
    const unsigned char *p = take(src, len);
    return p ? make_ptrlen(p, len) : make_ptrlen("", 0);
}

unsigned char BinarySource_get_byte(BinarySource *src) {
    const unsigned char *p = take(src, 1);
    return p ? p[0] : 0;
}

bool BinarySource_get_bool(BinarySource *src) { return BinarySource_get_byte(src) != 0; }

unsigned BinarySource_get_uint16(BinarySource *src) {
    const unsigned char *p = take(src, 2);
    return p ? GET_16BIT_MSB_FIRST(p) : 0;
}

unsigned long BinarySource_get_uint32(BinarySource *src) {
    const unsigned char *p = take(src, 4);
    return p ? GET_32BIT_MSB_FIRST(p) : 0;
}

uint64_t BinarySource_get_uint64(BinarySource *src) {
    const unsigned char *p = take(src, 8);
    return p ? GET_64BIT_MSB_FIRST(p) : 0;
}

ptrlen BinarySource_get_string(BinarySource *src) {
    const unsigned char *lp = take(src, 4);
    if (!lp)
        return make_ptrlen("", 0);
    // If this length exceeds the data left, err is set with pos already past the 4 length bytes,
    // so a retry must rewind to the start of the field.
    size_t len = GET_32BIT_MSB_FIRST(lp);
    return BinarySource_get_data(src, len);
}

ptrlen BinarySource_get_pstring(BinarySource *src) {
    const unsigned char *lp = take(src, 1);
    if (!lp)
        return make_ptrlen("", 0);
    return BinarySource_get_data(src, lp[0]);
}

const char *BinarySource_get_asciz(BinarySource *src) {
    if (src->err)
        return "";
    const char *start = static_cast<const char *>(get_ptr(src));
    // The search is bounded by the data left. When a NUL is found, the bytes in place already form
    // a C string and no copy is needed.
    const void *nul = memchr(start, '\0', get_avail(src));
    if (!nul) {
        src->err = BSE_OUT_OF_DATA;
        return "";
    }
    src->pos += size_t(static_cast<const char *>(nul) - start) + 1;
    return start;
}

// A set is a C string, so a NUL byte in the data belongs to no set (strchr
// alone would find the set's own terminator and count it in every one).
static ptrlen get_run(BinarySource *src, const char *set, bool in_set) {
    const char *start = static_cast<const char *>(get_ptr(src));
    if (src->err)
        return make_ptrlen(start, 0);
    size_t avail = get_avail(src), n = 0;
    while (n < avail && (start[n] != '\0' && strchr(set, start[n]) != nullptr) == in_set)
        n++;
    src->pos += n;
    // At the end of the data the run might have gone on, so the error is set although the bytes
    // are still returned. For a set of digits, "42 x" gives "42" without an error, but "42" alone
    // gives "42" and BSE_OUT_OF_DATA.
    if (n == avail)
        src->err = BSE_OUT_OF_DATA;
    return make_ptrlen(start, n);
}

ptrlen BinarySource_get_chars(BinarySource *src, const char *set) {
    return get_run(src, set, true);
}

ptrlen BinarySource_get_nonchars(BinarySource *src, const char *set) {
    return get_run(src, set, false);
}

// An unterminated last line is returned without an error, so a reading loop must test the bytes
// left, not err. From "ab\r\ncd" the first call gives "ab" and moves 4 bytes, the second gives
// "cd".
ptrlen BinarySource_get_chomped_line(BinarySource *src) {
    const char *start = static_cast<const char *>(get_ptr(src));
    if (src->err)
        return make_ptrlen(start, 0);
    size_t avail = get_avail(src);
    const char *nl = static_cast<const char *>(memchr(start, '\n', avail));
    size_t linelen, consumed;
    if (nl) {
        linelen = size_t(nl - start);
        consumed = linelen + 1;
    } else {
        linelen = consumed = avail;
    }
    src->pos += consumed;
    if (nl && linelen > 0 && start[linelen - 1] == '\r')
        linelen--;
    return make_ptrlen(start, linelen);
}

// Clears an earlier error, so reading can resume from a saved position. A pos equal to len is
// valid; a larger one lands at the end with the error set.
void BinarySource_REWIND_TO__(BinarySource *src, size_t pos) {
    if (pos <= src->len) {
        src->pos = pos;
        src->err = BSE_NO_ERROR;
    } else {
        src->pos = src->len;
        src->err = BSE_OUT_OF_DATA;
    }
}

// ---- Byte views ----------------------------------------------------------

bool ptrlen_eq_string(ptrlen pl, const char *str) {
    size_t len = strlen(str);
    return pl.len == len && !memcmp(pl.ptr, str, len);
}

bool ptrlen_eq_ptrlen(ptrlen a, ptrlen b) {
    return a.len == b.len && (a.len == 0 || !memcmp(a.ptr, b.ptr, a.len));
}

// Bytes compare as unsigned values, and a prefix sorts first: "ab" comes before "abc".
int ptrlen_strcmp(ptrlen a, ptrlen b) {
    size_t n = std::min(a.len, b.len);
    if (n) {
        int c = memcmp(a.ptr, b.ptr, n);
        if (c)
            return c;
    }
    return a.len < b.len ? -1 : a.len > b.len ? 1 : 0;
}

bool ptrlen_startswith(ptrlen whole, ptrlen prefix, ptrlen *tail) {
    // A null tail is allowed, and a failed match leaves *tail unchanged. On success it points into
    // whole, with no copy made.
    if (whole.len >= prefix.len && (prefix.len == 0 || !memcmp(whole.ptr, prefix.ptr, prefix.len))) {
        if (tail)
            *tail = make_ptrlen(static_cast<const char *>(whole.ptr) + prefix.len,
                                whole.len - prefix.len);
        return true;
    }
    return false;
}

bool ptrlen_endswith(ptrlen whole, ptrlen suffix, ptrlen *head) {
    if (whole.len >= suffix.len &&
        (suffix.len == 0 ||
         !memcmp(static_cast<const char *>(whole.ptr) + (whole.len - suffix.len), suffix.ptr,
                 suffix.len))) {
        if (head)
            *head = make_ptrlen(whole.ptr, whole.len - suffix.len);
        return true;
    }
    return false;
}

bool ptrlen_contains(ptrlen pl, const char *set) {
    const char *p = static_cast<const char *>(pl.ptr);
    for (size_t i = 0; i < pl.len; i++)
        if (strchr(set, p[i]))
            return true;
    return false;
}

bool ptrlen_contains_only(ptrlen pl, const char *set) {
    const char *p = static_cast<const char *>(pl.ptr);
    for (size_t i = 0; i < pl.len; i++)
        if (!strchr(set, p[i]))
            return false;
    return true;
}

// Skips leading separators and leaves input at the one after the word: "  ab cd" gives "ab" and
// leaves " cd". An empty word means none are left.
ptrlen ptrlen_get_word(ptrlen *input, const char *separators) {
    const char *p = static_cast<const char *>(input->ptr);
    const char *end = p + input->len;
    while (p < end && strchr(separators, *p))
        p++;
    const char *start = p;
    while (p < end && !strchr(separators, *p))
        p++;
    ptrlen word = make_ptrlen(start, size_t(p - start));
    *input = make_ptrlen(p, size_t(end - p));
    return word;
}

// The caller owns the copy. A NUL inside pl is copied too, so C string functions would see a
// shorter string.
char *mkstr(ptrlen pl) {
    char *s = snewn<char>(pl.len + 1);
    if (pl.len)
        memcpy(s, pl.ptr, pl.len);
    s[pl.len] = '\0';
    return s;
}
