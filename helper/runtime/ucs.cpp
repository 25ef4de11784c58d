// The helper's side of the character-set library: conversions between the
// locale's multibyte encoding, the font encoding or a library set and wide
// characters, the code page names, and the line code page tables.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "runtime/charset.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {
constexpr int CP_FONT = 0;
// A font byte travels as FONT_BASE plus its value, so 0x41 becomes 0xD841. The range
// 0xD800..0xD8FF lies among the surrogates, which Unicode never assigns to characters, so it
// cannot clash with real text.
constexpr wchar_t FONT_BASE = 0xD800;

// Appends the raw memory of one wchar_t, so lengths in the sink count bytes, not characters.
void put_wchar(BinarySink *bs, wchar_t wc) { put_data(bs, &wc, sizeof(wc)); }
} // namespace

bool BinarySink_put_mb_to_wc(BinarySink *bs, int codepage, const char *mbstr, int len) {
    if (codepage == CP_ACP) {
        mbstate_t state;
        // An all-zero mbstate_t is the initial shift state that mbrtowc must start from.
        memset(&state, 0, sizeof(state));
        while (len > 0) {
            wchar_t wc;
            size_t ret = mbrtowc(&wc, mbstr, size_t(len), &state);
            if (ret == size_t(-1) || ret == size_t(-2))
                break; // the rest is dropped
            // mbrtowc reports 0 for a NUL, which would never advance the loop. Counting it as one
            // byte lets embedded NULs through.
            if (ret == 0) {
                wc = 0;
                ret = 1;
            }
            put_wchar(bs, wc);
            mbstr += ret;
            len -= int(ret);
        }
    } else if (codepage == CP_FONT) {
        // Without the unsigned cast, a byte such as 0xE9 could be negative where char is signed
        // and land below FONT_BASE.
        for (int i = 0; i < len; i++)
            put_wchar(bs, wchar_t(FONT_BASE + static_cast<unsigned char>(mbstr[i])));
    } else {
        // One state for the whole call: a character may straddle two chunks.
        charset_state state = CHARSET_INIT_STATE;
        wchar_t out[1024];
        // charset_to_unicode moves mbstr and len forward itself, so the loop ends once the input
        // is used up, however many chunks that takes.
        while (len > 0) {
            int n = charset_to_unicode(&mbstr, &len, out, int(std::size(out)), codepage,
                                       &state, nullptr, 0);
            put_data(bs, out, size_t(n) * sizeof(wchar_t));
        }
    }
    return true;
}

bool BinarySink_put_wc_to_mb(BinarySink *bs, int codepage, const wchar_t *wcstr, int len,
                             const char *defchr) {
    // With a null defchr replaced here, the strlen calls below have a valid string in every
    // branch.
    if (!defchr)
        defchr = "";
    if (codepage == CP_ACP) {
        mbstate_t state;
        memset(&state, 0, sizeof(state));
        for (int i = 0; i < len; i++) {
            char buf[MB_LEN_MAX];
            size_t ret = wcrtomb(buf, wcstr[i], &state);
            if (ret == size_t(-1)) {
                put_data(bs, defchr, strlen(defchr));
                // wcrtomb leaves the state unspecified after a failure, so the next character has
                // to start from a fresh one.
                memset(&state, 0, sizeof(state));
            } else {
                put_data(bs, buf, ret);
            }
        }
    } else if (codepage == CP_FONT) {
        for (int i = 0; i < len; i++) {
            // Only the 256 values made by the opposite conversion map back: 0xD841 gives byte
            // 0x41, while a plain 0x41 gets defchr.
            if (wcstr[i] >= FONT_BASE && wcstr[i] < FONT_BASE + 0x100)
                put_byte(bs, static_cast<unsigned char>(wcstr[i] & 0xFF));
            else
                put_data(bs, defchr, strlen(defchr));
        }
    } else {
        charset_state state = CHARSET_INIT_STATE;
        char out[2048];
        int deflen = int(strlen(defchr));
        while (len > 0) {
            int n = charset_from_unicode(&wcstr, &len, out, int(std::size(out)), codepage,
                                         &state, defchr, deflen);
            put_data(bs, out, size_t(n));
        }
    }
    return true;
}

// The length stored in outlen_p counts wide characters and leaves out the terminator, which is why
// it is read before that is appended. len must fit in an int.
wchar_t *dup_mb_to_wc_c(int codepage, const char *string, size_t len, size_t *outlen_p) {
    strbuf *sb = strbuf_new();
    put_mb_to_wc(sb, codepage, string, int(len));
    if (outlen_p)
        *outlen_p = sb->len / sizeof(wchar_t);
    // A wide string needs a terminator of full wchar_t size; a single zero byte would not end it.
    put_wchar(sb, 0);
    return reinterpret_cast<wchar_t *>(strbuf_to_str(sb));
}

wchar_t *dup_mb_to_wc(int codepage, const char *string) {
    return dup_mb_to_wc_c(codepage, string, strlen(string), nullptr);
}

// Unlike the wide version, the length reported here is in bytes.
char *dup_wc_to_mb_c(int codepage, const wchar_t *string, size_t len, const char *defchr,
                     size_t *outlen_p) {
    strbuf *sb = strbuf_new();
    put_wc_to_mb(sb, codepage, string, int(len), defchr);
    if (outlen_p)
        *outlen_p = sb->len;
    return strbuf_to_str(sb);
}

char *dup_wc_to_mb(int codepage, const wchar_t *string, const char *defchr) {
    return dup_wc_to_mb_c(codepage, string, wcslen(string), defchr, nullptr);
}

// A missing or empty name means UTF-8; any other goes to the library lookup, whose result is
// passed on unchanged.
int decode_codepage(const char *cp_name) {
    if (!cp_name || !*cp_name)
        return CS_UTF8;
    return charset_from_localenc(cp_name);
}

const char *cp_name(int codepage) {
    if (codepage == CS_NONE)
        return "Use font encoding";
    return charset_to_localenc(codepage);
}

// Callers count up from 0 until null. With three listed sets, 0 to 2 give their names, 3 the font
// entry and 4 null. The index > 0 test keeps the lookup from being asked for -1.
const char *cp_enumerate(int index) {
    int charset = charset_localenc_nth(index);
    if (charset == CS_NONE) {
        // The font encoding comes just after the last listed set.
        if (index > 0 && charset_localenc_nth(index - 1) != CS_NONE)
            return "Use font encoding";
        return nullptr;
    }
    return charset_to_localenc(charset);
}

bool is_dbcs_leadbyte(int, char) { return false; }

namespace {

// VT100 special graphics for bytes 0x60..0x7E; entry 31 stands for 0x5F.
const wchar_t unitab_xterm_std[32] = {
    0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1,
    0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA,
    0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534, 0x252C,
    0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7, 0x0020,
};

// The same drawn with plain characters, for fonts that lack the real ones.
const char unitab_xterm_poorman[33] = "*#****o~**+++++-----++++|****L. ";

// Converts one byte on its own. A result of any length but one character becomes U+FFFD, so every
// table slot gets a value.
wchar_t single_byte_entry(int codepage, unsigned char byte) {
    const char *p = reinterpret_cast<const char *>(&byte);
    int len = 1;
    wchar_t out[4];
    int n = charset_to_unicode(&p, &len, out, 4, codepage, nullptr, nullptr, 0);
    return n == 1 ? out[0] : 0xFFFD;
}

// The first variable that is set and not empty decides alone, in the locale's own order of
// precedence: LC_ALL=C gives false even when LANG names UTF-8.
bool locale_says_utf8() {
    for (const char *var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = getenv(var);
        if (value && *value)
            return strstr(value, "UTF-8") != nullptr;
    }
    return false;
}

// Covers C0, DEL and C1, plus the font-range forms of bytes 0x00..0x1F and 0x7F. Font bytes
// 0x80..0x9F are not counted as controls.
bool is_control(wchar_t wc) {
    return wc < 0x20 || (wc >= 0x7F && wc <= 0x9F) || (wc >= 0xD800 && wc <= 0xD81F) ||
           wc == 0xD87F;
}

} // namespace

// Settles the line code page first, since the line table depends on it and the xterm and control
// tables are derived from the line table. Returns true when line bytes are mapped straight to the
// font range.
bool init_ucs(unicode_data *ucsdata, const char *line_codepage, bool utf8_override,
              int font_charset, int vtmode) {
    ucsdata->font_codepage = -1;
    if (!line_codepage || !*line_codepage || (utf8_override && locale_says_utf8())) {
        ucsdata->line_codepage = CS_UTF8;
    } else {
        ucsdata->line_codepage = charset_from_localenc(line_codepage);
        // An unknown name falls back to the font's own set. That may be CS_NONE too, which selects
        // the raw font range below.
        if (ucsdata->line_codepage == CS_NONE)
            ucsdata->line_codepage = font_charset;
    }

    for (int b = 0; b < 256; b++) {
        ucsdata->unitab_line[b] = ucsdata->line_codepage == CS_NONE
            ? wchar_t(FONT_BASE + b)
            : single_byte_entry(ucsdata->line_codepage, static_cast<unsigned char>(b));
    }

    memcpy(ucsdata->unitab_xterm, ucsdata->unitab_line, sizeof(ucsdata->unitab_xterm));
    for (int b = 0x5F; b <= 0x7E; b++) {
        // Byte 0x71 gives entry 17, the horizontal line U+2500, or '-' in poor man's mode.
        int entry = b == 0x5F ? 31 : b - 0x60;
        ucsdata->unitab_xterm[b] = vtmode == VT_POORMAN
            ? wchar_t(unitab_xterm_poorman[entry])
            : unitab_xterm_std[entry];
    }

    for (int b = 0; b < 256; b++)
        ucsdata->unitab_scoacs[b] = single_byte_entry(CS_CP437, static_cast<unsigned char>(b));

    for (int b = 0; b < 256; b++)
        ucsdata->unitab_ctrl[b] =
            is_control(ucsdata->unitab_line[b]) ? static_cast<unsigned char>(b) : 0xFF;

    return ucsdata->line_codepage == CS_NONE;
}
