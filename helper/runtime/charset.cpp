// Character-set descriptors, the single-byte and UTF-8 readers and writers,
// and the two buffer conversions built on them.
#include "runtime/charset.h"

#include <array>

#include "runtime/defs.h"

namespace {

// Converts text between byte strings and Unicode one input character at a time. A set's number
// selects a descriptor holding a reader, a writer and their data; the single-byte sets share one
// pair of functions over tables built at compile time, while UTF-8 has its own pair. The
// conversion loops let the reader or writer emit into a small pending buffer, then copy that out
// whole or not at all. The UTF-8 reader keeps a partial sequence in the caller's state, so input
// may be split between calls.
constexpr unsigned short SBCS_NONE = 0xFFFF;

// Builds a set's data at compile time: the byte list sorted by code point is
// what the writer searches.
constexpr sbcs_data make_sbcs(const std::array<unsigned short, 256> &table) {
    sbcs_data d{};
    int n = 0;
    for (int b = 0; b < 256; b++) {
        // Stored before the check, so an unused byte keeps 0xFFFF here for read_sbcs to report,
        // and is only left out of the sorted list.
        d.sbcs2ucs[b] = table[b];
        if (table[b] == SBCS_NONE)
            continue;
        // Where two bytes share a code point the higher byte sorts first,
        // so the writer prefers it: in the line-drawing variant of Latin-1
        // that is the ordinary position, not the line-drawing copy.
        int i = n++;
        // Insertion sort. If bytes 0x05 and 0xB7 both held U+00B7, 0xB7 would come later, and >=
        // would shift 0x05 up and put 0xB7 ahead of it; a plain > would reverse that.
        while (i > 0 && table[d.ucs2sbcs[i - 1]] >= table[b]) {
            d.ucs2sbcs[i] = d.ucs2sbcs[i - 1];
            i--;
        }
        d.ucs2sbcs[i] = static_cast<unsigned char>(b);
    }
    // Entries of ucs2sbcs from here on are zero filler, so searches must stop at nvalid.
    d.nvalid = n;
    return d;
}

} // namespace

// The table arrives as __VA_ARGS__ because commas inside braces still split macro arguments. The
// extern declaration comes first since a const object at namespace scope would otherwise have
// internal linkage.
#define SBCS_TABLE(name, ...)                                                  \
    static constexpr sbcs_data sbcsdata_##name =                               \
        make_sbcs(std::array<unsigned short, 256> __VA_ARGS__);                \
    extern const charset_spec charset_CS_##name;                               \
    const charset_spec charset_CS_##name = {CS_##name, read_sbcs, write_sbcs,  \
                                            &sbcsdata_##name};
#include "runtime/sbcs_tables.inc"
#undef SBCS_TABLE

extern const charset_spec charset_CS_UTF8;
const charset_spec charset_CS_UTF8 = {CS_UTF8, read_utf8, write_utf8, nullptr};

// Indexed by set number, so the order must match the enum in charset.h exactly. Slot 0 is null
// because CS_NONE has no descriptor.
const charset_spec *const cs_table[CS_LIMIT] = {
    nullptr,
    &charset_CS_ISO8859_1, &charset_CS_ISO8859_1_X11, &charset_CS_ISO8859_2,
    &charset_CS_ISO8859_3, &charset_CS_ISO8859_4, &charset_CS_ISO8859_5,
    &charset_CS_ISO8859_6, &charset_CS_ISO8859_7, &charset_CS_ISO8859_8,
    &charset_CS_ISO8859_9, &charset_CS_ISO8859_10, &charset_CS_ISO8859_11,
    &charset_CS_ISO8859_13, &charset_CS_ISO8859_14, &charset_CS_ISO8859_15,
    &charset_CS_ISO8859_16,
    &charset_CS_CP437, &charset_CS_CP850, &charset_CS_CP852, &charset_CS_CP866,
    &charset_CS_CP1250, &charset_CS_CP1251, &charset_CS_CP1252, &charset_CS_CP1253,
    &charset_CS_CP1254, &charset_CS_CP1255, &charset_CS_CP1256, &charset_CS_CP1257,
    &charset_CS_CP1258,
    &charset_CS_KOI8_R, &charset_CS_KOI8_U,
    &charset_CS_MAC_ROMAN, &charset_CS_MAC_TURKISH, &charset_CS_MAC_CROATIAN,
    &charset_CS_MAC_ICELAND, &charset_CS_MAC_ROMANIAN, &charset_CS_MAC_GREEK,
    &charset_CS_MAC_CYRILLIC, &charset_CS_MAC_THAI, &charset_CS_MAC_CENTEURO,
    &charset_CS_MAC_SYMBOL, &charset_CS_MAC_DINGBATS,
    &charset_CS_MAC_ROMAN_OLD, &charset_CS_MAC_CROATIAN_OLD,
    &charset_CS_MAC_ICELAND_OLD, &charset_CS_MAC_ROMANIAN_OLD,
    &charset_CS_MAC_GREEK_OLD, &charset_CS_MAC_CYRILLIC_OLD,
    &charset_CS_MAC_UKRAINE, &charset_CS_MAC_VT100, &charset_CS_MAC_VT100_OLD,
    &charset_CS_VISCII, &charset_CS_HP_ROMAN8, &charset_CS_DEC_MCS,
    &charset_CS_UTF8,
};

const charset_spec *charset_find_spec(int charset) {
    if (charset <= CS_NONE || charset >= CS_LIMIT)
        return nullptr;
    return cs_table[charset];
}

void read_sbcs(const charset_spec *spec, long input_chr, charset_state *,
               charset_emit_fn emit, void *emitctx) {
    const auto *sd = static_cast<const sbcs_data *>(spec->data);
    unsigned short cp = sd->sbcs2ucs[input_chr & 0xFF];
    // The unused-byte mark 0xFFFF becomes the negative value that emit takes as an error.
    emit(emitctx, cp == SBCS_NONE ? -1 : long(cp));
}

void write_sbcs(const charset_spec *spec, long input_chr, charset_state *,
                charset_emit_fn emit, void *emitctx) {
    const auto *sd = static_cast<const sbcs_data *>(spec->data);
    // The first entry not below the code point.
    int lo = 0, hi = sd->nvalid;
    // Entries before lo are below the target, those from hi on are not. With code points 0x41,
    // 0x42, 0xB7, 0xB7 and target 0xB7, mid 2 sets hi to 2, then mid 0 and so on move lo up to 2,
    // the first of the pair and so the preferred byte.
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (long(sd->sbcs2ucs[sd->ucs2sbcs[mid]]) < input_chr)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo equals nvalid when all entries are below the target, so the bound is tested before the
    // entry is read.
    if (lo < sd->nvalid && long(sd->sbcs2ucs[sd->ucs2sbcs[lo]]) == input_chr)
        emit(emitctx, sd->ucs2sbcs[lo]);
    else
        emit(emitctx, -1);
}

// UTF-8 reader state: the bits gathered in the low 32 bits, then the number
// of bytes the sequence needs and the number seen so far.
namespace {
// The counts sit in bits 32 to 39, so this layout needs a 64-bit unsigned long.
constexpr unsigned long U8_BITS = 0xFFFFFFFFUL;
// A need of 0 means no sequence is open, which is what the zero initial state gives.
inline unsigned long u8_need(unsigned long s) { return (s >> 32) & 0xF; }
inline unsigned long u8_seen(unsigned long s) { return (s >> 36) & 0xF; }
inline unsigned long u8_pack(unsigned long bits, unsigned long need, unsigned long seen) {
    return (bits & U8_BITS) | (need << 32) | (seen << 36);
}
} // namespace

void read_utf8(const charset_spec *, long input_chr, charset_state *state,
               charset_emit_fn emit, void *emitctx) {
    unsigned long c = static_cast<unsigned long>(input_chr) & 0xFF;
    unsigned long s = state->s0;

    if (c >= 0x80 && c < 0xC0) {
        if (!u8_need(s)) {
            emit(emitctx, -1);
            return;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        unsigned long bits = ((s & U8_BITS) << 6) | (c & 0x3F);
        unsigned long need = u8_need(s), seen = u8_seen(s) + 1;
        if (seen < need) {
            state->s0 = u8_pack(bits, need, seen);
            return;
        }
        state->s0 = 0;
        // Smallest code point that warrants each length, indexed by need. C0 80 gathers 0, below
        // 0x80, so the overlong form gives one error once its last byte is in.
        static const unsigned long min_for_length[7] = {
            0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
        if ((bits >= 0xD800 && bits <= 0xDFFF) || bits == 0xFFFE || bits == 0xFFFF ||
            bits < min_for_length[need])
            emit(emitctx, -1);
        else
            emit(emitctx, long(bits));
        return;
    }

    // Anything else ends a partial sequence.
    if (u8_need(s)) {
        // One byte can yield two results here: E2 followed by 0x41 emits -1, then 0x41. The state
        // is cleared first because the ASCII branch below does not touch it.
        state->s0 = 0;
        emit(emitctx, -1);
    }
    if (c < 0x80) {
        emit(emitctx, long(c));
    } else if (c >= 0xFE) {
        emit(emitctx, -1);
    } else {
        unsigned long need, bits;
        if (c < 0xE0) { need = 2; bits = c & 0x1F; }
        else if (c < 0xF0) { need = 3; bits = c & 0x0F; }
        else if (c < 0xF8) { need = 4; bits = c & 0x07; }
        else if (c < 0xFC) { need = 5; bits = c & 0x03; }
        else { need = 6; bits = c & 0x01; }
        // A lead byte emits nothing; 0xE2 stores bits 2, need 3, seen 1.
        state->s0 = u8_pack(bits, need, 1);
    }
}

void write_utf8(const charset_spec *, long input_chr, charset_state *,
                charset_emit_fn emit, void *emitctx) {
    if (input_chr < 0 || input_chr > 0x7FFFFFFFL ||
        (input_chr >= 0xD800 && input_chr <= 0xDFFF) || input_chr == 0xFFFE ||
        input_chr == 0xFFFF) {
        emit(emitctx, -1);
        return;
    }
    unsigned long c = static_cast<unsigned long>(input_chr);
    if (c < 0x80) {
        emit(emitctx, long(c));
        return;
    }
    int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    static const unsigned char lead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    // The length chosen above ensures the remaining top bits fit beside the marker. For 0x20AC, n
    // is 3 and 0xE0 | 2 gives 0xE2; the loop then adds 0x82 and 0xAC.
    emit(emitctx, long(lead[n] | (c >> (6 * (n - 1)))));
    for (int i = n - 2; i >= 0; i--)
        emit(emitctx, long(0x80 | ((c >> (6 * i)) & 0x3F)));
}

namespace {

// One input character's results, gathered before they are committed, so a
// result that does not fit leaves the input and the state untouched. An
// error is kept as -1 and becomes the error text when copied out.
struct pending_out {
    // Six bytes from write_utf8 is the largest result, so eight slots are enough; a longer one
    // would trip the assertion in collect.
    long item[8];
    int n = 0;
};

void collect(void *vctx, long output) {
    auto *p = static_cast<pending_out *>(vctx);
    vn_assert(p->n < 8);
    p->item[p->n++] = output;
}

// Adds up the full cost before writing, so a result is never split: with 2 of 4 places used, a
// three-byte result returns false and writes nothing. A result that costs nothing succeeds even
// when the output is full. Errors become err if given, else the fallback, else nothing.
template <typename T>
bool commit(const pending_out &p, T *output, int outlen, int *written, const T *err,
            int errlen, bool have_fallback, T fallback) {
    int need = 0;
    for (int i = 0; i < p.n; i++)
        need += p.item[i] >= 0 ? 1 : err ? errlen : have_fallback ? 1 : 0;
    if (*written + need > outlen)
        return false;
    for (int i = 0; i < p.n; i++) {
        if (p.item[i] >= 0) {
            output[(*written)++] = static_cast<T>(p.item[i]);
        } else if (err) {
            for (int j = 0; j < errlen; j++)
                output[(*written)++] = err[j];
        } else if (have_fallback) {
            output[(*written)++] = fallback;
        }
    }
    return true;
}

} // namespace

int charset_to_unicode(const char **input, int *inlen, wchar_t *output, int outlen,
                       int charset, charset_state *state, const wchar_t *errstr,
                       int errlen) {
    const charset_spec *spec = charset_find_spec(charset);
    vn_assert_msg(spec, "charset_to_unicode with an unknown character set");
    // Used when the caller passes no state; a sequence split between two calls joins up only if
    // the caller supplies its own.
    charset_state localstate = CHARSET_INIT_STATE;
    if (!state)
        state = &localstate;

    int written = 0;
    while (*inlen > 0) {
        pending_out p;
        // Copied before the read, which may change the state. Restoring it when the output is full
        // lets the next call read the same byte again with the same result.
        charset_state saved = *state;
        spec->read(spec, static_cast<unsigned char>(**input), state, collect, &p);
        if (!commit<wchar_t>(p, output, outlen, &written, errstr, errlen, true, 0xFFFD)) {
            *state = saved;
            break;
        }
        (*input)++;
        (*inlen)--;
    }
    return written;
}

int charset_from_unicode(const wchar_t **input, int *inlen, char *output, int outlen,
                         int charset, charset_state *state, const char *errstr,
                         int errlen) {
    const charset_spec *spec = charset_find_spec(charset);
    vn_assert_msg(spec, "charset_from_unicode with an unknown character set");
    charset_state localstate = CHARSET_INIT_STATE;
    if (!state)
        state = &localstate;

    int written = 0;
    while (*inlen > 0) {
        pending_out p;
        charset_state saved = *state;
        // Going through unsigned int keeps a negative wchar_t from being sign-extended into a
        // wider long.
        long c = static_cast<long>(static_cast<unsigned int>(**input));
        spec->write(spec, c, state, collect, &p);
        // With no fallback and a null errstr, a character the set lacks is consumed and leaves no
        // output.
        if (!commit<char>(p, output, outlen, &written, errstr, errlen, false, 0)) {
            *state = saved;
            break;
        }
        (*input)++;
        (*inlen)--;
    }
    return written;
}
