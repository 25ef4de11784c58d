// Byte views, the one output interface (BinarySink) and the one input cursor
// (BinarySource) behind every binary format of the helpers. Integers are
// big-endian; strings are SSH strings (a 32-bit length, then the bytes).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "defs.h"

// strbuf and bufchain are used here only through pointers, so forward declarations are enough and
// this header does not need their definitions.
struct strbuf;
struct bufchain;

// A non-owning view of bytes.
struct ptrlen {
    // Nothing marks the end of the bytes, so code must go by len and never run strlen on ptr. The
    // view is good only while the memory behind it lives.
    const void *ptr;
    size_t len;
};
inline ptrlen make_ptrlen(const void *p, size_t len) { return ptrlen{p, len}; }
// Measures with strlen, so s must not be null and the terminator is left out: "abc" gives a len of
// 3.
inline ptrlen ptrlen_from_asciz(const char *s) { return ptrlen{s, strlen(s)}; }
ptrlen ptrlen_from_strbuf(const strbuf *sb);
// Pasting "" before s compiles only for a string literal, which keeps sizeof from measuring a
// pointer. The minus one drops the terminator, and zero bytes inside the literal still count.
#define PTRLEN_LITERAL(s) (ptrlen{"" s, sizeof(s) - 1})
// Expands to a bare brace list for initialising a ptrlen in a declaration, where the macro above
// yields an expression.
#define PTRLEN_DECL_LITERAL(s) {"" s, sizeof(s) - 1}
// For "%.*s" with a ptrlen argument.
#define PTRLEN_PRINTF(pl) string_length_for_printf((pl).len), (const char *)(pl).ptr
// Supplies the int that the precision in "%.*s" takes. PTRLEN_PRINTF expands its argument twice,
// so pass it an expression without side effects.
int string_length_for_printf(size_t len);

bool ptrlen_eq_string(ptrlen pl, const char *str);
bool ptrlen_eq_ptrlen(ptrlen a, ptrlen b);
int ptrlen_strcmp(ptrlen a, ptrlen b);
bool ptrlen_startswith(ptrlen whole, ptrlen prefix, ptrlen *tail);
bool ptrlen_endswith(ptrlen whole, ptrlen suffix, ptrlen *head);
bool ptrlen_contains(ptrlen pl, const char *set);
bool ptrlen_contains_only(ptrlen pl, const char *set);
ptrlen ptrlen_get_word(ptrlen *input, const char *separators);
char *mkstr(ptrlen pl);

// The output interface. A sink-bearing object derives from BinarySink and
// supplies write(); it may also supply a formatted write.
struct BinarySink {
    // Pure virtual, so a type cannot be a sink until it defines this. Code that holds only a
    // BinarySink pointer reaches the concrete sink through it.
    virtual void write(const void *data, size_t len) = 0;
    // Formatted write straight into the sink; returns false when the sink
    // has none, and the caller then formats into a temporary.
    virtual bool writefmtv(const char *fmt, va_list ap) {
        (void)fmt;
        (void)ap;
        // The default leaves ap unread, so the caller can still format from the same list.
        return false;
    }

  protected:
    BinarySink() = default;
    // Protected copying stops one sink from being assigned over another through base references,
    // while the concrete sinks stay copyable by their own type.
    BinarySink(const BinarySink &) = default;
    BinarySink &operator=(const BinarySink &) = default;
    // Protected and not virtual: a sink cannot be deleted through a BinarySink pointer, so it must
    // be destroyed as its concrete type.
    ~BinarySink() = default;
};

void BinarySink_put_data(BinarySink *bs, const void *data, size_t len);
void BinarySink_put_datapl(BinarySink *bs, ptrlen pl);
void BinarySink_put_padding(BinarySink *bs, size_t len, unsigned char padbyte);
void BinarySink_put_byte(BinarySink *bs, unsigned char val);
void BinarySink_put_bool(BinarySink *bs, bool val);
void BinarySink_put_uint16(BinarySink *bs, unsigned long val);
void BinarySink_put_uint32(BinarySink *bs, unsigned long val);
void BinarySink_put_uint64(BinarySink *bs, uint64_t val);
void BinarySink_put_string(BinarySink *bs, const void *data, size_t len);
void BinarySink_put_stringpl(BinarySink *bs, ptrlen pl);
void BinarySink_put_stringz(BinarySink *bs, const char *str);
void BinarySink_put_stringsb(BinarySink *bs, strbuf *buf); // frees buf
void BinarySink_put_asciz(BinarySink *bs, const char *str);
bool BinarySink_put_pstring(BinarySink *bs, const char *str);
// The 2 and 3 are one-based positions: fmt is the second parameter and the variable arguments
// start at the third.
void BinarySink_put_fmt(BinarySink *bs, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
void BinarySink_put_fmtv(BinarySink *bs, const char *fmt, va_list ap);
void BinarySink_put_utf8_char(BinarySink *bs, unsigned val);
void BinarySink_put_c_string_literal(BinarySink *bs, ptrlen str);

// Short forms used throughout the code.
inline void put_data(BinarySink *bs, const void *d, size_t n) { BinarySink_put_data(bs, d, n); }
inline void put_datapl(BinarySink *bs, ptrlen pl) { BinarySink_put_datapl(bs, pl); }
// Meant to be reached through put_datalit, which works out n from the literal.
inline void put_datalit_(BinarySink *bs, const char *s, size_t n) { BinarySink_put_data(bs, s, n); }
// Only a literal survives the "" paste, so sizeof sees the real array. The terminator is not
// written: a literal holding a backslash and an n puts two bytes.
#define put_datalit(bs, lit) put_datalit_((bs), "" lit, sizeof(lit) - 1)
inline void put_padding(BinarySink *bs, size_t n, unsigned char b) { BinarySink_put_padding(bs, n, b); }
inline void put_byte(BinarySink *bs, unsigned char v) { BinarySink_put_byte(bs, v); }
inline void put_bool(BinarySink *bs, bool v) { BinarySink_put_bool(bs, v); }
inline void put_uint16(BinarySink *bs, unsigned long v) { BinarySink_put_uint16(bs, v); }
inline void put_uint32(BinarySink *bs, unsigned long v) { BinarySink_put_uint32(bs, v); }
inline void put_uint64(BinarySink *bs, uint64_t v) { BinarySink_put_uint64(bs, v); }
inline void put_string(BinarySink *bs, const void *d, size_t n) { BinarySink_put_string(bs, d, n); }
inline void put_stringpl(BinarySink *bs, ptrlen pl) { BinarySink_put_stringpl(bs, pl); }
inline void put_stringz(BinarySink *bs, const char *s) { BinarySink_put_stringz(bs, s); }
inline void put_stringsb(BinarySink *bs, strbuf *sb) { BinarySink_put_stringsb(bs, sb); }
inline void put_asciz(BinarySink *bs, const char *s) { BinarySink_put_asciz(bs, s); }
inline bool put_pstring(BinarySink *bs, const char *s) { return BinarySink_put_pstring(bs, s); }
// A macro and not an inline wrapper, because a C-style variadic function cannot pass its own "..."
// on to another one.
#define put_fmt BinarySink_put_fmt
// ap must already be started, and the function that called va_start still has to call va_end.
inline void put_fmtv(BinarySink *bs, const char *f, va_list ap) { BinarySink_put_fmtv(bs, f, ap); }
inline void put_utf8_char(BinarySink *bs, unsigned v) { BinarySink_put_utf8_char(bs, v); }
inline void put_c_string_literal(BinarySink *bs, ptrlen s) { BinarySink_put_c_string_literal(bs, s); }

// Sinks over a bufchain, a stdio stream and a fixed memory area.
struct bufchain_sink final : BinarySink {
    // Borrowed: the struct has no destructor of its own, so the bufchain must outlive the sink and
    // is not released with it. It starts null, so set it before the first write.
    bufchain *ch = nullptr;
    void write(const void *data, size_t len) override;
};
void bufchain_sink_init(bufchain_sink *sink, bufchain *ch);

struct stdio_sink final : BinarySink {
    // Borrowed as well: destroying the sink does not close the stream. A sink on the stack for a
    // single call is enough, as in write_c_string_literal.
    FILE *fp = nullptr;
    void write(const void *data, size_t len) override;
};
void stdio_sink_init(stdio_sink *sink, FILE *fp);

struct buffer_sink final : BinarySink {
    // The area belongs to whoever supplied it and is not freed with the sink.
    char *out = nullptr;
    size_t space = 0;
    // write() returns nothing, so a lack of space has to be reported through state like this flag.
    bool overflowed = false;
    void write(const void *data, size_t len) override;
};
void buffer_sink_init(buffer_sink *sink, void *buffer, size_t len);

// The input cursor. Once err is set every read yields its empty value.
enum BinarySourceError : uint32_t { BSE_NO_ERROR = 0, BSE_OUT_OF_DATA = 1, BSE_INVALID = 2 };

// data stays at the start of the input while pos moves, so the unread part is len - pos bytes from
// data + pos, and pos must not exceed len. The cursor owns no memory; a copy has its own pos and
// err, so reading from the copy leaves the first one where it was.
struct BinarySource {
    const void *data = nullptr;
    size_t pos = 0;
    size_t len = 0;
    BinarySourceError err = BSE_NO_ERROR;

    BinarySource() = default;
    BinarySource(const void *d, size_t n) : data(d), len(n) {}
    // Explicit, so that a ptrlen passed by mistake does not silently become a new cursor at
    // position 0.
    explicit BinarySource(ptrlen pl) : data(pl.ptr), len(pl.len) {}
};
// Replaces the whole cursor: pos goes back to 0 and an earlier err is cleared together with the
// old range.
inline void BinarySource_init(BinarySource *src, const void *data, size_t len) {
    *src = BinarySource(data, len);
}
// The subtraction is unsigned, so it relies on pos <= len: len 10 and pos 4 give 6, but a pos past
// len would wrap to a huge count.
inline size_t get_avail(const BinarySource *src) { return src->len - src->pos; }
// The cast to a byte type is needed because void pointers have no arithmetic. At the end of the
// input the result points one past the last byte and must not be read.
inline const void *get_ptr(const BinarySource *src) {
    return static_cast<const unsigned char *>(src->data) + src->pos;
}
// Since reads after an error give empty values, a parser may read a run of fields and test this
// once, before it uses any of them.
inline bool get_err(const BinarySource *src) { return src->err != BSE_NO_ERROR; }

// A ptrlen owns nothing, so a caller that needs the bytes for longer than the memory behind them
// must copy them, here and for the other reads that return one.
ptrlen BinarySource_get_data(BinarySource *src, size_t len);
unsigned char BinarySource_get_byte(BinarySource *src);
bool BinarySource_get_bool(BinarySource *src);
unsigned BinarySource_get_uint16(BinarySource *src);
unsigned long BinarySource_get_uint32(BinarySource *src);
uint64_t BinarySource_get_uint64(BinarySource *src);
ptrlen BinarySource_get_string(BinarySource *src);
ptrlen BinarySource_get_pstring(BinarySource *src);
const char *BinarySource_get_asciz(BinarySource *src);
ptrlen BinarySource_get_chars(BinarySource *src, const char *set);
ptrlen BinarySource_get_nonchars(BinarySource *src, const char *set);
ptrlen BinarySource_get_chomped_line(BinarySource *src);
void BinarySource_REWIND_TO__(BinarySource *src, size_t pos);

inline ptrlen get_data(BinarySource *s, size_t n) { return BinarySource_get_data(s, n); }
inline unsigned char get_byte(BinarySource *s) { return BinarySource_get_byte(s); }
inline bool get_bool(BinarySource *s) { return BinarySource_get_bool(s); }
inline unsigned get_uint16(BinarySource *s) { return BinarySource_get_uint16(s); }
inline unsigned long get_uint32(BinarySource *s) { return BinarySource_get_uint32(s); }
inline uint64_t get_uint64(BinarySource *s) { return BinarySource_get_uint64(s); }
inline ptrlen get_string(BinarySource *s) { return BinarySource_get_string(s); }
inline ptrlen get_pstring(BinarySource *s) { return BinarySource_get_pstring(s); }
inline const char *get_asciz(BinarySource *s) { return BinarySource_get_asciz(s); }
inline ptrlen get_chars(BinarySource *s, const char *set) { return BinarySource_get_chars(s, set); }
inline ptrlen get_nonchars(BinarySource *s, const char *set) { return BinarySource_get_nonchars(s, set); }
inline ptrlen get_chomped_line(BinarySource *s) { return BinarySource_get_chomped_line(s); }
inline void get_rewind_to(BinarySource *s, size_t pos) { BinarySource_REWIND_TO__(s, pos); }

// Codecs over sinks and sources.
void base64_encode_atom(const unsigned char *data, int n, char *out);
int base64_decode_atom(const char *atom, unsigned char *out);
void base64_encode_bs(BinarySink *bs, ptrlen data, int cpl);
void base64_encode_fp(FILE *fp, ptrlen data, int cpl);
strbuf *base64_encode_sb(ptrlen data, int cpl);
void base64_decode_bs(BinarySink *bs, ptrlen data);
void base64_decode_fp(FILE *fp, ptrlen data);
strbuf *base64_decode_sb(ptrlen data);

void percent_encode_bs(BinarySink *bs, ptrlen data, const char *badchars);
void percent_encode_fp(FILE *fp, ptrlen data, const char *badchars);
strbuf *percent_encode_sb(ptrlen data, const char *badchars);
void percent_decode_bs(BinarySink *bs, ptrlen data);
void percent_decode_fp(FILE *fp, ptrlen data);
strbuf *percent_decode_sb(ptrlen data);

// The value of one hex digit of either case, or -1.
int hex_digit_value(unsigned char c);
unsigned long parse_blocksize(const char *bs);
char ctrlparse(const char *s, const char **next);

// Big-endian load/store helpers for fixed-width fields.
inline uint32_t GET_32BIT_MSB_FIRST(const void *vp) {
    // Going byte by byte makes the result independent of the host's byte order and lets vp be
    // unaligned.
    const unsigned char *p = static_cast<const unsigned char *>(vp);
    // Each byte is widened before its shift, because a promoted int would run into the sign bit
    // for a top byte of 0x80 or more. Bytes 00 00 01 02 give 258.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void PUT_32BIT_MSB_FIRST(void *vp, uint32_t v) {
    unsigned char *p = static_cast<unsigned char *>(vp);
    // Each cast keeps the low eight bits of the shifted value, so 0x01020304 is stored as 01 02 03
    // 04.
    p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline uint16_t GET_16BIT_MSB_FIRST(const void *vp) {
    const unsigned char *p = static_cast<const unsigned char *>(vp);
    // No widening is needed here: p[0] promotes to int and reaches at most 0xFF00 after the shift.
    // Bytes 12 34 give 0x1234.
    return uint16_t((p[0] << 8) | p[1]);
}
inline void PUT_16BIT_MSB_FIRST(void *vp, uint16_t v) {
    unsigned char *p = static_cast<unsigned char *>(vp);
    p[0] = uint8_t(v >> 8); p[1] = uint8_t(v);
}
inline uint64_t GET_64BIT_MSB_FIRST(const void *vp) {
    const unsigned char *p = static_cast<const unsigned char *>(vp);
    // The high half must become 64 bits wide first, since shifting a 32-bit value by 32 is
    // undefined.
    return (uint64_t(GET_32BIT_MSB_FIRST(p)) << 32) | GET_32BIT_MSB_FIRST(p + 4);
}
inline void PUT_64BIT_MSB_FIRST(void *vp, uint64_t v) {
    unsigned char *p = static_cast<unsigned char *>(vp);
    PUT_32BIT_MSB_FIRST(p, uint32_t(v >> 32)); PUT_32BIT_MSB_FIRST(p + 4, uint32_t(v));
}
inline uint32_t GET_32BIT_LSB_FIRST(const void *vp) {
    const unsigned char *p = static_cast<const unsigned char *>(vp);
    // The last byte is the most significant: 01 00 00 00 gives 1, where the big-endian load gives
    // 0x01000000.
    return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
inline void PUT_32BIT_LSB_FIRST(void *vp, uint32_t v) {
    unsigned char *p = static_cast<unsigned char *>(vp);
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline uint64_t GET_64BIT_LSB_FIRST(const void *vp) {
    const unsigned char *p = static_cast<const unsigned char *>(vp);
    // The high half lies in the later four bytes, so it is the load from p + 4 that gets shifted.
    return (uint64_t(GET_32BIT_LSB_FIRST(p + 4)) << 32) | GET_32BIT_LSB_FIRST(p);
}
inline void PUT_64BIT_LSB_FIRST(void *vp, uint64_t v) {
    unsigned char *p = static_cast<unsigned char *>(vp);
    // Must mirror the load above, low half first: the value 1 is stored as 01 and seven zero
    // bytes.
    PUT_32BIT_LSB_FIRST(p, uint32_t(v)); PUT_32BIT_LSB_FIRST(p + 4, uint32_t(v >> 32));
}
