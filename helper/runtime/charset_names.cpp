// Character-set names: the local names (also the code page list), the MIME
// names and the X font encoding names.
#include <cstring>

#include "runtime/charset.h"

namespace {

// Translates between character-set numbers and their local, MIME and X names by scanning three
// fixed tables from the top. Row order matters: the first row for a number supplies the name
// handed out, and the first matching name decides the number. A name that is not found gives
// CS_NONE, which is zero, so the local-name lookup can try the MIME names, then the X names, then
// its own table. A number that is not found gives null.
struct localenc_entry {
    int charset;
    const char *name;
    // False only hides the row from charset_localenc_nth; lookups by name or number still find it.
    bool listed;
};

// The code page list follows this order.
const localenc_entry localencs[] = {
    {CS_NONE, "<UNKNOWN>", false},
    {CS_UTF8, "UTF-8", true},
    {CS_ISO8859_1, "ISO-8859-1", true},
    {CS_ISO8859_1_X11, "ISO-8859-1 with X11 line drawing", false},
    {CS_ISO8859_2, "ISO-8859-2", true},
    {CS_ISO8859_3, "ISO-8859-3", true},
    {CS_ISO8859_4, "ISO-8859-4", true},
    {CS_ISO8859_5, "ISO-8859-5", true},
    {CS_ISO8859_6, "ISO-8859-6", true},
    {CS_ISO8859_7, "ISO-8859-7", true},
    {CS_ISO8859_8, "ISO-8859-8", true},
    {CS_ISO8859_9, "ISO-8859-9", true},
    {CS_ISO8859_10, "ISO-8859-10", true},
    {CS_ISO8859_11, "ISO-8859-11", true},
    {CS_ISO8859_13, "ISO-8859-13", true},
    {CS_ISO8859_14, "ISO-8859-14", true},
    {CS_ISO8859_15, "ISO-8859-15", true},
    {CS_ISO8859_16, "ISO-8859-16", true},
    {CS_CP437, "CP437", true},
    {CS_CP850, "CP850", true},
    {CS_CP852, "CP852", true},
    {CS_CP866, "CP866", true},
    {CS_CP1250, "CP1250", true},
    {CS_CP1251, "CP1251", true},
    {CS_CP1252, "CP1252", true},
    {CS_CP1253, "CP1253", true},
    {CS_CP1254, "CP1254", true},
    {CS_CP1255, "CP1255", true},
    {CS_CP1256, "CP1256", true},
    {CS_CP1257, "CP1257", true},
    {CS_CP1258, "CP1258", true},
    {CS_KOI8_R, "KOI8-R", true},
    {CS_KOI8_U, "KOI8-U", true},
    {CS_MAC_ROMAN, "Mac Roman", true},
    {CS_MAC_TURKISH, "Mac Turkish", true},
    {CS_MAC_CROATIAN, "Mac Croatian", true},
    {CS_MAC_ICELAND, "Mac Iceland", true},
    {CS_MAC_ROMANIAN, "Mac Romanian", true},
    {CS_MAC_GREEK, "Mac Greek", true},
    {CS_MAC_CYRILLIC, "Mac Cyrillic", true},
    {CS_MAC_THAI, "Mac Thai", true},
    {CS_MAC_CENTEURO, "Mac Centeuro", true},
    {CS_MAC_SYMBOL, "Mac Symbol", true},
    {CS_MAC_DINGBATS, "Mac Dingbats", true},
    {CS_MAC_ROMAN_OLD, "Mac Roman (old)", false},
    {CS_MAC_CROATIAN_OLD, "Mac Croatian (old)", false},
    {CS_MAC_ICELAND_OLD, "Mac Iceland (old)", false},
    {CS_MAC_ROMANIAN_OLD, "Mac Romanian (old)", false},
    {CS_MAC_GREEK_OLD, "Mac Greek (old)", false},
    {CS_MAC_CYRILLIC_OLD, "Mac Cyrillic (old)", false},
    {CS_MAC_UKRAINE, "Mac Ukraine", true},
    {CS_MAC_VT100, "Mac VT100", true},
    {CS_MAC_VT100_OLD, "Mac VT100 (old)", false},
    {CS_VISCII, "VISCII", true},
    {CS_HP_ROMAN8, "HP ROMAN8", true},
    {CS_DEC_MCS, "DEC MCS", true},
};

// One name for a set. Several rows may carry the same number, and then all are accepted as input
// but only the first is given as output.
struct named_set {
    const char *name;
    int charset;
};

// Keep the preferred name at the head of its group: CS_ISO8859_1 is written as "ISO-8859-1", while
// "latin1" and "l1" are only recognised. Not every set has a row; "macintosh" and "mac" belong to
// CS_MAC_ROMAN_OLD, so CS_MAC_ROMAN has no MIME name here.
const named_set mimeencs[] = {
    {"UTF-8", CS_UTF8},
    {"ISO-8859-1", CS_ISO8859_1}, {"iso-ir-100", CS_ISO8859_1},
    {"ISO_8859-1", CS_ISO8859_1}, {"ISO_8859-1:1987", CS_ISO8859_1},
    {"latin1", CS_ISO8859_1}, {"l1", CS_ISO8859_1}, {"IBM819", CS_ISO8859_1},
    {"CP819", CS_ISO8859_1}, {"csISOLatin1", CS_ISO8859_1},
    {"ISO-8859-2", CS_ISO8859_2}, {"ISO_8859-2:1987", CS_ISO8859_2},
    {"iso-ir-101", CS_ISO8859_2}, {"ISO_8859-2", CS_ISO8859_2},
    {"latin2", CS_ISO8859_2}, {"l2", CS_ISO8859_2}, {"csISOLatin2", CS_ISO8859_2},
    {"ISO-8859-3", CS_ISO8859_3}, {"ISO_8859-3:1988", CS_ISO8859_3},
    {"iso-ir-109", CS_ISO8859_3}, {"ISO_8859-3", CS_ISO8859_3},
    {"latin3", CS_ISO8859_3}, {"l3", CS_ISO8859_3}, {"csISOLatin3", CS_ISO8859_3},
    {"ISO-8859-4", CS_ISO8859_4}, {"ISO_8859-4:1988", CS_ISO8859_4},
    {"iso-ir-110", CS_ISO8859_4}, {"ISO_8859-4", CS_ISO8859_4},
    {"latin4", CS_ISO8859_4}, {"l4", CS_ISO8859_4}, {"csISOLatin4", CS_ISO8859_4},
    {"ISO-8859-5", CS_ISO8859_5}, {"ISO_8859-5:1988", CS_ISO8859_5},
    {"iso-ir-144", CS_ISO8859_5}, {"ISO_8859-5", CS_ISO8859_5},
    {"cyrillic", CS_ISO8859_5}, {"csISOLatinCyrillic", CS_ISO8859_5},
    {"ISO-8859-6", CS_ISO8859_6}, {"ISO_8859-6:1987", CS_ISO8859_6},
    {"iso-ir-127", CS_ISO8859_6}, {"ISO_8859-6", CS_ISO8859_6},
    {"ECMA-114", CS_ISO8859_6}, {"ASMO-708", CS_ISO8859_6},
    {"arabic", CS_ISO8859_6}, {"csISOLatinArabic", CS_ISO8859_6},
    {"ISO-8859-7", CS_ISO8859_7}, {"ISO_8859-7:1987", CS_ISO8859_7},
    {"iso-ir-126", CS_ISO8859_7}, {"ISO_8859-7", CS_ISO8859_7},
    {"ELOT_928", CS_ISO8859_7}, {"ECMA-118", CS_ISO8859_7}, {"greek", CS_ISO8859_7},
    {"greek8", CS_ISO8859_7}, {"csISOLatinGreek", CS_ISO8859_7},
    {"ISO-8859-8", CS_ISO8859_8}, {"ISO_8859-8:1988", CS_ISO8859_8},
    {"iso-ir-138", CS_ISO8859_8}, {"ISO_8859-8", CS_ISO8859_8},
    {"hebrew", CS_ISO8859_8}, {"csISOLatinHebrew", CS_ISO8859_8},
    {"ISO-8859-9", CS_ISO8859_9}, {"ISO_8859-9:1989", CS_ISO8859_9},
    {"iso-ir-148", CS_ISO8859_9}, {"ISO_8859-9", CS_ISO8859_9},
    {"latin5", CS_ISO8859_9}, {"l5", CS_ISO8859_9}, {"csISOLatin5", CS_ISO8859_9},
    {"ISO-8859-10", CS_ISO8859_10}, {"iso-ir-157", CS_ISO8859_10},
    {"l6", CS_ISO8859_10}, {"ISO_8859-10:1992", CS_ISO8859_10},
    {"csISOLatin6", CS_ISO8859_10}, {"latin6", CS_ISO8859_10},
    {"ISO-8859-13", CS_ISO8859_13},
    {"ISO-8859-14", CS_ISO8859_14}, {"iso-ir-199", CS_ISO8859_14},
    {"ISO_8859-14:1998", CS_ISO8859_14}, {"ISO_8859-14", CS_ISO8859_14},
    {"latin8", CS_ISO8859_14}, {"iso-celtic", CS_ISO8859_14}, {"l8", CS_ISO8859_14},
    {"ISO-8859-15", CS_ISO8859_15}, {"ISO_8859-15", CS_ISO8859_15},
    {"Latin-9", CS_ISO8859_15},
    {"ISO-8859-16", CS_ISO8859_16}, {"iso-ir-226", CS_ISO8859_16},
    {"ISO_8859-16", CS_ISO8859_16}, {"ISO_8859-16:2001", CS_ISO8859_16},
    {"latin10", CS_ISO8859_16}, {"l10", CS_ISO8859_16},
    {"IBM437", CS_CP437}, {"cp437", CS_CP437}, {"437", CS_CP437},
    {"csPC8CodePage437", CS_CP437},
    {"IBM850", CS_CP850}, {"cp850", CS_CP850}, {"850", CS_CP850},
    {"csPC850Multilingual", CS_CP850},
    {"IBM852", CS_CP852}, {"cp852", CS_CP852}, {"852", CS_CP852},
    {"csIBM852", CS_CP852},
    {"IBM866", CS_CP866}, {"cp866", CS_CP866}, {"866", CS_CP866},
    {"csIBM866", CS_CP866},
    {"windows-1250", CS_CP1250}, {"windows-1251", CS_CP1251},
    {"windows-1252", CS_CP1252}, {"windows-1253", CS_CP1253},
    {"windows-1254", CS_CP1254}, {"windows-1255", CS_CP1255},
    {"windows-1256", CS_CP1256}, {"windows-1257", CS_CP1257},
    {"windows-1258", CS_CP1258},
    {"KOI8-R", CS_KOI8_R}, {"csKOI8R", CS_KOI8_R},
    {"KOI8-U", CS_KOI8_U},
    {"macintosh", CS_MAC_ROMAN_OLD}, {"mac", CS_MAC_ROMAN_OLD},
    {"csMacintosh", CS_MAC_ROMAN_OLD},
    {"VISCII", CS_VISCII}, {"csVISCII", CS_VISCII},
    {"hp-roman8", CS_HP_ROMAN8}, {"roman8", CS_HP_ROMAN8}, {"r8", CS_HP_ROMAN8},
    {"csHPRoman8", CS_HP_ROMAN8},
    {"DEC-MCS", CS_DEC_MCS}, {"dec", CS_DEC_MCS}, {"csDECMCS", CS_DEC_MCS},
};

// The same first-row rule applies: CS_ISO8859_15 is given out as "iso8859-15", and "fcd8859-15" is
// only accepted. UTF-8 has no row, so asking for its X name gives null.
const named_set xencs[] = {
    {"iso8859-1", CS_ISO8859_1}, {"iso8859-2", CS_ISO8859_2},
    {"iso8859-3", CS_ISO8859_3}, {"iso8859-4", CS_ISO8859_4},
    {"iso8859-5", CS_ISO8859_5}, {"iso8859-6", CS_ISO8859_6},
    {"iso8859-7", CS_ISO8859_7}, {"iso8859-8", CS_ISO8859_8},
    {"iso8859-9", CS_ISO8859_9}, {"iso8859-10", CS_ISO8859_10},
    {"iso8859-13", CS_ISO8859_13}, {"iso8859-14", CS_ISO8859_14},
    {"iso8859-15", CS_ISO8859_15}, {"fcd8859-15", CS_ISO8859_15},
    {"iso8859-16", CS_ISO8859_16},
    {"ibm-cp437", CS_CP437}, {"ibm-cp850", CS_CP850}, {"ibm-cp852", CS_CP852},
    {"ibm-cp866", CS_CP866},
    {"microsoft-cp1250", CS_CP1250}, {"microsoft-cp1251", CS_CP1251},
    {"microsoft-cp1252", CS_CP1252}, {"microsoft-cp1253", CS_CP1253},
    {"microsoft-cp1254", CS_CP1254}, {"microsoft-cp1255", CS_CP1255},
    {"microsoft-cp1256", CS_CP1256}, {"microsoft-cp1257", CS_CP1257},
    {"microsoft-cp1258", CS_CP1258},
    {"koi8-r", CS_KOI8_R}, {"koi8-u", CS_KOI8_U},
    {"mac-roman", CS_MAC_ROMAN},
    {"viscii1.1-1", CS_VISCII}, {"viscii1-1", CS_VISCII},
    {"hp-roman8", CS_HP_ROMAN8},
};

// Names match ignoring ASCII case only, whatever the locale says.
bool ascii_caseless_eq(const char *a, const char *b) {
    // Both arguments must be non-null, zero-terminated strings, as they are read at once.
    for (;; a++, b++) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        // Adding 32 turns 'K' (75) into 'k' (107). Bytes outside A to Z, punctuation included,
        // must match exactly, so "iso-8859-1" equals "ISO-8859-1" but "iso8859-1" does not.
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        // When one string ends first, its zero differs from the other's byte and the loop stops
        // here, so neither string is read past its end. It also means that testing ca alone for
        // the end is enough below.
        if (ca != cb)
            return false;
        if (!ca)
            return true;
    }
}

// Takes the table by reference so that its length N is deduced and the loop covers exactly its
// rows. The whole name must match; a prefix such as "ISO" finds nothing.
template <size_t N> int find_by_name(const named_set (&table)[N], const char *name) {
    for (const named_set &e : table)
        if (ascii_caseless_eq(e.name, name))
            return e.charset;
    return CS_NONE;
}

// Returns a pointer to the table's own string literal, which the caller must not free. Null means
// the set has no name of this kind, so the result needs a check before use.
template <size_t N> const char *first_name(const named_set (&table)[N], int charset) {
    for (const named_set &e : table)
        if (e.charset == charset)
            return e.name;
    return nullptr;
}

} // namespace

const char *charset_to_localenc(int charset) {
    // CS_NONE has a row too and yields "<UNKNOWN>", so null comes back only for numbers outside
    // the table, such as CS_LIMIT.
    for (const localenc_entry &e : localencs)
        if (e.charset == charset)
            return e.name;
    return nullptr;
}

int charset_from_localenc(const char *name) {
    // The result doubles as the test: CS_NONE is 0 and falls through to the next kind of name.
    // Thus "mac" stops here with CS_MAC_ROMAN_OLD, "mac-roman" is found among the X names as
    // CS_MAC_ROMAN, and "Mac Roman" reaches the local table.
    if (int cs = charset_from_mimeenc(name))
        return cs;
    if (int cs = charset_from_xenc(name))
        return cs;
    // Unlisted rows count here, so "Mac Roman (old)" is found. "<UNKNOWN>" matches its row but
    // returns CS_NONE, the same as no match.
    for (const localenc_entry &e : localencs)
        if (ascii_caseless_eq(e.name, name))
            return e.charset;
    return CS_NONE;
}

int charset_localenc_nth(int n) {
    // The && lets n drop only on listed rows. So 0 gives CS_UTF8, 1 gives CS_ISO8859_1, and 2
    // passes over the X11 line-drawing row to give CS_ISO8859_2. Moving a row or changing its flag
    // renumbers those after it.
    for (const localenc_entry &e : localencs)
        if (e.listed && n-- == 0)
            return e.charset;
    // Reached when n is past the last listed row, so a caller counting up from 0 can stop at
    // CS_NONE.
    return CS_NONE;
}

// The name may differ from the one looked up: "cp437" finds CS_CP437, which comes back as
// "IBM437".
const char *charset_to_mimeenc(int charset) { return first_name(mimeencs, charset); }
// Searches the MIME names alone, so "Mac Roman" gives CS_NONE here though charset_from_localenc
// knows it.
int charset_from_mimeenc(const char *name) { return find_by_name(mimeencs, name); }
const char *charset_to_xenc(int charset) { return first_name(xencs, charset); }
// Likewise confined to the X names: "UTF-8" gives CS_NONE.
int charset_from_xenc(const char *name) { return find_by_name(xencs, name); }
