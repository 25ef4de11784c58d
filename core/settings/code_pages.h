// The code pages a session can talk in: the values of the LineCodePage
// setting, in the order the settings editor lists them, each with the IANA
// character-set name its text encoding is taken from. The terminal decodes
// and encodes a session's bytes by this table; a value it does not hold
// (the empty text, another spelling or case) means UTF-8.
#pragma once

#include <span>
#include <string_view>

namespace vendrel {

struct CodePage {
    std::string_view name;     // the LineCodePage value, also the editor's label
    std::string_view ianaName; // for QStringDecoder / QStringEncoder
};

inline constexpr CodePage kCodePages[] = {
    {"UTF-8", "utf-8"},
    {"ISO-8859-1", "iso-8859-1"},
    {"ISO-8859-2", "iso-8859-2"},
    {"ISO-8859-3", "iso-8859-3"},
    {"ISO-8859-4", "iso-8859-4"},
    {"ISO-8859-5", "iso-8859-5"},
    {"ISO-8859-6", "iso-8859-6"},
    {"ISO-8859-7", "iso-8859-7"},
    {"ISO-8859-8", "iso-8859-8"},
    {"ISO-8859-9", "iso-8859-9"},
    {"ISO-8859-10", "iso-8859-10"},
    {"ISO-8859-13", "iso-8859-13"},
    {"ISO-8859-15", "iso-8859-15"},
    {"ISO-8859-16", "iso-8859-16"},
    {"KOI8-R", "koi8-r"},
    {"KOI8-U", "koi8-u"},
    {"Win1250", "windows-1250"},
    {"Win1251", "windows-1251"},
    {"Win1252", "windows-1252"},
    {"Win1256", "windows-1256"},
    {"Win1257", "windows-1257"},
    {"Win1258", "windows-1258"},
    {"CP437", "ibm437"},
    {"CP850", "ibm850"},
    {"CP866", "ibm866"},
    {"MacRoman", "macintosh"},
};

constexpr std::span<const CodePage> codePages() { return kCodePages; }

// The row whose name equals `name` exactly, nullptr for none.
constexpr const CodePage *findCodePage(std::string_view name) {
    for (const CodePage &page : kCodePages)
        if (page.name == name)
            return &page;
    return nullptr;
}

} // namespace vendrel
