// The character-set library: byte strings in 55 character sets to and from
// Unicode, set lookup by local, MIME and X names, the locale's multibyte
// encoding, the line code page tables a terminal uses, and display widths.
#pragma once

#include <cstddef>
#include <cwchar>

#include "marshal.h"

// Character set numbers: 0 the font encoding, 1..54 single-byte sets, 55 UTF-8.
enum {
    CS_NONE = 0,
    CS_ISO8859_1, CS_ISO8859_1_X11, CS_ISO8859_2, CS_ISO8859_3, CS_ISO8859_4,
    CS_ISO8859_5, CS_ISO8859_6, CS_ISO8859_7, CS_ISO8859_8, CS_ISO8859_9,
    CS_ISO8859_10, CS_ISO8859_11, CS_ISO8859_13, CS_ISO8859_14, CS_ISO8859_15,
    CS_ISO8859_16,
    CS_CP437, CS_CP850, CS_CP852, CS_CP866,
    CS_CP1250, CS_CP1251, CS_CP1252, CS_CP1253, CS_CP1254, CS_CP1255,
    CS_CP1256, CS_CP1257, CS_CP1258,
    CS_KOI8_R, CS_KOI8_U,
    CS_MAC_ROMAN, CS_MAC_TURKISH, CS_MAC_CROATIAN, CS_MAC_ICELAND,
    CS_MAC_ROMANIAN, CS_MAC_GREEK, CS_MAC_CYRILLIC, CS_MAC_THAI,
    CS_MAC_CENTEURO, CS_MAC_SYMBOL, CS_MAC_DINGBATS,
    CS_MAC_ROMAN_OLD, CS_MAC_CROATIAN_OLD, CS_MAC_ICELAND_OLD,
    CS_MAC_ROMANIAN_OLD, CS_MAC_GREEK_OLD, CS_MAC_CYRILLIC_OLD,
    CS_MAC_UKRAINE, CS_MAC_VT100, CS_MAC_VT100_OLD,
    CS_VISCII, CS_HP_ROMAN8, CS_DEC_MCS,
    CS_UTF8,
    CS_LIMIT
};

// Code page value of the multibyte conversions meaning "the process locale".
constexpr int CP_ACP = 0xFFFF;

// Conversion state, one word per direction; zero is the initial state.
struct charset_state {
    unsigned long s0;
};
#define CHARSET_INIT_STATE {0}

// Where a reader or writer hands each result: a code point (reading) or a
// byte (writing); a negative value reports an error.
using charset_emit_fn = void (*)(void *ctx, long output);

struct charset_spec {
    int charset;
    void (*read)(const charset_spec *, long input_chr, charset_state *,
                 charset_emit_fn emit, void *emitctx);
    void (*write)(const charset_spec *, long input_chr, charset_state *,
                  charset_emit_fn emit, void *emitctx);
    const void *data;
};

// A single-byte set: byte to code point (0xFFFF: none), the valid bytes
// sorted by code point, and how many bytes are valid.
struct sbcs_data {
    unsigned short sbcs2ucs[256];
    unsigned char ucs2sbcs[256];
    int nvalid;
};

extern const charset_spec *const cs_table[CS_LIMIT];
const charset_spec *charset_find_spec(int charset);

void read_sbcs(const charset_spec *, long input_chr, charset_state *,
               charset_emit_fn emit, void *emitctx);
void write_sbcs(const charset_spec *, long input_chr, charset_state *,
                charset_emit_fn emit, void *emitctx);
void read_utf8(const charset_spec *, long input_chr, charset_state *,
               charset_emit_fn emit, void *emitctx);
void write_utf8(const charset_spec *, long input_chr, charset_state *,
                charset_emit_fn emit, void *emitctx);

// Both stop before the first input character whose result does not fit,
// leaving it unconsumed; *input and *inlen are advanced past what was used.
// Returns the number of outputs written.
int charset_to_unicode(const char **input, int *inlen, wchar_t *output, int outlen,
                       int charset, charset_state *state, const wchar_t *errstr,
                       int errlen);
int charset_from_unicode(const wchar_t **input, int *inlen, char *output, int outlen,
                         int charset, charset_state *state, const char *errstr,
                         int errlen);

const char *charset_to_localenc(int charset);
int charset_from_localenc(const char *name);
int charset_localenc_nth(int n);
const char *charset_to_mimeenc(int charset);
int charset_from_mimeenc(const char *name);
const char *charset_to_xenc(int charset);
int charset_from_xenc(const char *name);

// The helper's side: conversions into sinks, code page names, line tables.
bool BinarySink_put_mb_to_wc(BinarySink *bs, int codepage, const char *mbstr,
                             int len);
bool BinarySink_put_wc_to_mb(BinarySink *bs, int codepage, const wchar_t *wcstr,
                             int len, const char *defchr);
inline bool put_mb_to_wc(BinarySink *bs, int cp, const char *s, int len) {
    return BinarySink_put_mb_to_wc(bs, cp, s, len);
}
inline bool put_wc_to_mb(BinarySink *bs, int cp, const wchar_t *s, int len,
                         const char *defchr) {
    return BinarySink_put_wc_to_mb(bs, cp, s, len, defchr);
}

int decode_codepage(const char *cp_name);
const char *cp_name(int codepage);
const char *cp_enumerate(int index);
bool is_dbcs_leadbyte(int codepage, char byte);

struct unicode_data {
    int font_codepage;
    int line_codepage;
    wchar_t unitab_line[256];
    wchar_t unitab_xterm[256];
    wchar_t unitab_scoacs[256];
    unsigned char unitab_ctrl[256];
};
// Fills the tables; true when the line code page is the font encoding.
bool init_ucs(unicode_data *ucsdata, const char *line_codepage, bool utf8_override,
              int font_charset, int vtmode);
// The line-drawing mode that draws with plain ASCII characters.
constexpr int VT_POORMAN = 3;

int mk_wcwidth(unsigned int ucs);
int mk_wcswidth(const unsigned int *pwcs, size_t n);
int mk_wcwidth_cjk(unsigned int ucs);
int mk_wcswidth_cjk(const unsigned int *pwcs, size_t n);

// The generated width tables (ranges of code points), for checking.
struct wcwidth_interval {
    unsigned int first, last;
};
enum { WCWIDTH_ZERO, WCWIDTH_WIDE, WCWIDTH_AMBIGUOUS };
const wcwidth_interval *wcwidth_table(int which, size_t *count);
