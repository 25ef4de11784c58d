// The settings' own text encodings: algorithm preference lists, the
// escaped key=value maps, and the tables they are read against.
#include "runtime/settings_codec.h"

#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "protocol/settings_keywords.h"

#include "runtime/memory.h"

// Each row holds a name, its id, the id of its anchor (-1 for none) and a side: +1 puts it after
// the anchor or at the front of the list, -1 before the anchor or at the end. An empty preference
// text yields the ids 3, 6, 7, 1, 0, 4, 2, 5.
constexpr keyvalwhere ciphernames[8] = {
    {"aes", 3, -1, -1},      {"chacha20", 6, 3, +1}, {"aesgcm", 7, 6, +1},
    {"3des", 1, -1, -1},     {"WARN", 0, -1, -1},    {"des", 4, -1, -1},
    {"blowfish", 2, -1, -1}, {"arcfour", 5, -1, -1},
};

// Ids 1 and 8 hang on id 0, whose row comes last, so prefs_from_text needs a second walk to place
// them. An empty text gives 9, 10, 11, 12, 7, 4, 5, 6, 3, 2, 8, 0, 1.
constexpr keyvalwhere kexnames[13] = {
    {"ntru-curve25519", 10, -1, +1},  {"mlkem-curve25519", 11, 10, +1},
    {"mlkem-nist", 12, 11, +1},       {"ecdh", 9, -1, +1},
    {"dh-gex-sha1", 7, -1, -1},       {"dh-group14-sha1", 2, -1, -1},
    {"dh-group1-sha1", 1, 0, +1},     {"rsa", 8, 0, -1},
    {"dh-group15-sha512", 3, 2, -1},  {"dh-group16-sha512", 4, 3, -1},
    {"dh-group17-sha512", 5, 4, +1},  {"dh-group18-sha512", 6, 5, +1},
    {"WARN", 0, -1, -1},
};

// Both +1 rows go to the very front, so the later one leads: an empty text gives 5, 4, 3, 2, 1, 0.
constexpr keyvalwhere hknames[6] = {
    {"ed25519", 4, -1, +1}, {"ed448", 5, -1, +1}, {"ecdsa", 3, -1, -1},
    {"dsa", 2, -1, -1},     {"rsa", 1, -1, -1},   {"WARN", 0, -1, -1},
};

constexpr keyvalwhere gsslibkeywords[4] = {
    {"libgssapi", 0, -1, -1},
    {"libgssapi_krb5", 1, -1, -1},
    {"libgss", 2, -1, -1},
    {"custom", 3, -1, -1},
};

namespace {

// Every name of an algorithm list is a name of its default order, and the
// other way round: the order the application shows is what is negotiated.
constexpr bool same_names(const keyvalwhere *table, size_t n,
                          std::span<const std::string_view> order) {
    // Equal counts make a one-way search enough: if the table's names are distinct and each is
    // found, the order has no room for a name the table lacks.
    if (n != order.size())
        return false;
    for (size_t i = 0; i < n; i++) {
        bool found = false;
        for (std::string_view name : order)
            found |= name == table[i].s;
        if (!found)
            return false;
    }
    return true;
}
static_assert(same_names(ciphernames, std::size(ciphernames), vn_cipher_default_order()));
static_assert(same_names(kexnames, std::size(kexnames), vn_kex_default_order()));
static_assert(same_names(hknames, std::size(hknames), vn_hostkey_default_order()));

} // namespace

// The fixed size turns a surplus name into a compile error; a dropped one would leave a null
// pointer in the last slot.
const char *const ttymode_names[54] = {
    "INTR",   "QUIT",    "ERASE",  "KILL",   "EOF",    "EOL",    "EOL2",   "START",
    "STOP",   "SUSP",    "DSUSP",  "REPRINT", "WERASE", "LNEXT", "FLUSH",  "SWTCH",
    "STATUS", "DISCARD", "IGNPAR", "PARMRK", "INPCK",  "ISTRIP", "INLCR",  "IGNCR",
    "ICRNL",  "IUCLC",   "IXON",   "IXANY",  "IXOFF",  "IMAXBEL", "IUTF8", "ISIG",
    "ICANON", "XCASE",   "ECHO",   "ECHOE",  "ECHOK",  "ECHONL", "NOFLSH", "TOSTOP",
    "IEXTEN", "ECHOCTL", "ECHOKE", "PENDIN", "OPOST",  "OLCUC",  "ONLCR",  "OCRNL",
    "ONOCR",  "ONLRET",  "CS7",    "CS8",    "PARENB", "PARODD",
};

// The fill loop ends only if the table's n ids are distinct and lie in 0 to 31, to fit the bit
// mask, and each chain of anchors leads to a row with anchor -1.
std::vector<int> prefs_from_text(const char *text, const keyvalwhere *table, size_t n) {
    std::vector<int> list;
    uint32_t seen = 0;
    auto have = [&](int id) { return (seen >> id) & 1; };

    for (const char *p = text; *p;) {
        size_t len = strcspn(p, ",");
        for (size_t i = 0; len && i < n; i++) {
            // The length test keeps "aes" from matching "aesgcm" and memcmp within the table's
            // name. Unknown names match no row and are dropped; spaces are not trimmed.
            if (strlen(table[i].s) == len && !memcmp(table[i].s, p, len)) {
                int id = table[i].v;
                if (id >= 0 && id < 32 && !have(id)) {
                    list.push_back(id);
                    seen |= 1U << id;
                }
                break;
            }
        }
        p += len;
        if (*p == ',')
            p++;
    }

    // Place what the text left out relative to its anchor; a row whose
    // anchor is not placed yet waits for a later walk.
    while (list.size() < n) {
        for (size_t i = 0; i < n; i++) {
            const keyvalwhere &row = table[i];
            if (have(row.v))
                continue;
            if (row.vrel == -1) {
                if (row.where > 0)
                    list.insert(list.begin(), row.v);
                else
                    list.push_back(row.v);
            } else if (have(row.vrel)) {
                size_t pos = 0;
                while (list[pos] != row.vrel)
                    pos++;
                list.insert(list.begin() + long(pos) + (row.where > 0 ? 1 : 0), row.v);
            } else {
                continue;
            }
            // Marking the row at once lets later rows of the same walk anchor to it: aes, chacha20
            // and aesgcm all land in the first walk.
            seen |= 1U << row.v;
        }
    }
    return list;
}

std::string prefs_to_text(const std::vector<int> &ids, const keyvalwhere *table, size_t n) {
    std::string out;
    for (int id : ids) {
        for (size_t i = 0; i < n; i++) {
            if (table[i].v == id) {
                if (!out.empty())
                    out += ',';
                out += table[i].s;
                break;
            }
        }
    }
    return out;
}

// The text "a\,b=c=d,,e" gives the pairs ("a,b", "c=d") and ("e", "").
std::vector<std::pair<std::string, std::string>> map_items_from_text(const char *text) {
    std::vector<std::pair<std::string, std::string>> items;
    const char *p = text;
    while (*p) {
        std::string key, cur;
        bool seen_eq = false, any = false;
        while (*p && *p != ',') {
            char c = *p++;
            any = true;
            if (c == '\\') {
                // A lone backslash at the end of the text is dropped, but the item it ends is
                // kept.
                if (!*p)
                    break;
                cur += *p++;
            } else if (c == '=' && !seen_eq) {
                // The key ends at the first unescaped "="; any later one
                // belongs to the value.
                key = cur;
                seen_eq = true;
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (*p == ',')
            p++;
        if (!any)
            continue; // an empty item (",,") names nothing
        // "k" and "k=" both read as key "k" with an empty value, so a null value written by
        // map_item_to_text comes back as an empty one.
        if (seen_eq)
            items.emplace_back(key, cur);
        else
            items.emplace_back(cur, std::string());
    }
    return items;
}

namespace {
void put_escaped(std::string &out, const char *s) {
    for (; *s; s++) {
        if (*s == ',' || *s == '=' || *s == '\\')
            out += '\\';
        out += *s;
    }
}
} // namespace

std::string map_item_to_text(const char *key, const char *value) {
    std::string out;
    put_escaped(out, key);
    if (value) {
        out += '=';
        put_escaped(out, value);
    }
    return out;
}

// "L80" gives 0, "4L80" gives 1, and "4" or an empty key gives npos. The letter itself is not
// checked.
size_t portfwd_kind_index(const char *key) {
    if (key[0] == '4' || key[0] == '6' || key[0] == 'A')
        return key[1] ? 1 : std::string::npos;
    return key[0] ? 0 : std::string::npos;
}
