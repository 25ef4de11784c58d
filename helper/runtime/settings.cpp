// Loading a Conf from settings text and saving it back.
#include "runtime/settings.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>

#include "protocol/settings_keywords.h"
#include "runtime/backend.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/settings_codec.h"

// ---------------------------------------------------------------- settings pairs

namespace {

// load_custom stores this in the Conf before it looks at the saved protocol, so it stands when
// that text names no known backend.
int default_protocol = PROT_SSH;

// Used in two cases: when the saved protocol is unknown, and when it is known but no port number
// was saved with it.
int default_port = 22;

} // namespace

// The set is built in an owning holder, so an early return on a bad pair frees what was gathered
// so far. An empty payload is no error: it gives an empty set, not null.
settings_r *settings_from_pairs(BinarySource *src, sfree_ptr<char> *error) {
    error->reset();
    settings_r_ptr h(new_settings_r());
    std::string previous;
    bool first = true;
    while (get_avail(src) > 0) {
        ptrlen key = get_string(src);
        ptrlen value = get_string(src);
        // The view carries its length, so a NUL inside the key can be found. Its comparison is by
        // unsigned byte, the order the map must have: "Z" (0x5A) comes before "a" (0x61), and
        // bytes from 0x80 up come after ASCII.
        std::string_view k(static_cast<const char *>(key.ptr), key.len);
        // The order of these tests matters. A cut-short pair is caught before its contents are
        // judged, and a key with a NUL before any message prints the key, since %.*s would stop at
        // the NUL.
        if (get_err(src))
            error->reset(dupstr("Settings refused: the settings map ends inside a pair"));
        else if (k.find('\0') != k.npos)
            error->reset(dupstr("Settings refused: a key holds a NUL"));
        else if (memchr(value.ptr, '\0', value.len))
            error->reset(dupprintf("Settings refused: the value of \"%.*s\" holds a NUL",
                                   PTRLEN_PRINTF(key)));
        else if (!first && k == previous)
            error->reset(
                dupprintf("Settings refused: duplicate key \"%.*s\"", PTRLEN_PRINTF(key)));
        else if (!first && k < previous)
            error->reset(dupprintf("Settings refused: key \"%.*s\" is out of ascending order",
                                   PTRLEN_PRINTF(key)));
        // Nothing is stored until the pair has passed all the tests above, and one failure rejects
        // the pairs already stored too.
        if (*error)
            return nullptr;
        settings_r_set(h.get(), key, value);
        previous.assign(k);
        // The flag is needed because previous starts out empty: without it, an empty first key
        // would be taken for a duplicate.
        first = false;
    }
    // Ownership passes to the caller here, who ends it with close_settings_r.
    return h.release();
}

// Both setters affect only loads that run afterwards; a Conf already filled keeps its values.
void settings_set_default_protocol(int protocol) { default_protocol = protocol; }
void settings_set_default_port(int port) { default_port = port; }

// ---------------------------------------------------------------- lookup

secret_str read_setting_s(settings_r *handle, const char *key) {
    // A key that is present with empty text gives an empty string, not null, so callers can tell
    // it from a missing key.
    const char *v = settings_r_lookup(handle, key);
    return secret_str(v ? dupstr(v) : nullptr);
}

// The readers below look values up in place (borrowed): read_setting_s is
// the one that hands out a copy.

int read_setting_i(settings_r *handle, const char *key, int defvalue) {
    // The default covers only a missing key. Text that is there goes through atoi, so "12abc"
    // reads as 12, while "abc" and the empty text read as 0.
    const char *text = settings_r_lookup(handle, key);
    return text ? atoi(text) : defvalue;
}

// The caller owns the result and frees it with filename_free. Null means the key is missing and
// lets the caller go on to the platform default.
Filename *read_setting_filename(settings_r *handle, const char *key) {
    const char *text = settings_r_lookup(handle, key);
    return text ? filename_from_str(text) : nullptr;
}

// Two spellings are tried: the key with "Name" added, then the bare key, whose text gets a
// "server:" prefix. For key "Font", a "FontName" entry wins; failing that, "Font" holding "fixed"
// gives "server:fixed". An empty bare entry counts as missing, but an empty "Name" entry is used
// as it stands.
FontSpec *read_setting_fontspec(settings_r *handle, const char *key) {
    if (const char *name = settings_r_lookup(handle, (std::string(key) + "Name").c_str()))
        return fontspec_new(name);
    const char *bare = settings_r_lookup(handle, key);
    if (bare && *bare)
        return fontspec_new((std::string("server:") + bare).c_str());
    return nullptr;
}

// ---------------------------------------------------------------- platform defaults

// The keyword table's defaults are this platform's already: nothing here
// overrides them.
secret_str platform_default_s(const char *) { return nullptr; }

// Handing the default back unchanged lets load_generic nest this call as the fallback argument of
// read_setting_i.
bool platform_default_b(const char *, bool def) { return def; }
int platform_default_i(const char *, int def) { return def; }

// load_generic has no table default of its own to pass for filenames, so the default is fetched
// here from the keyword row. A name without a row, or with a row of another type, gives an empty
// filename.
Filename *platform_default_filename(const char *name) {
    const VnSettingKeyword *row = vn_find_setting_keyword(name);
    return filename_from_str(row && row->type == VN_SETTING_FILENAME ? row->helperDefault.data()
                                                                     : "");
}

FontSpec *platform_default_fontspec(const char *) { return fontspec_new_default(); }

// ---------------------------------------------------------------- loading

namespace {

// Several functions below have a local variable of this same name, which hides this function
// inside them.
const char *kw(int key) { return conf_key_info[key].keyword; }

// Only for keys that have a row in the keyword table: a key without one stops at the assertion
// instead of yielding a null row.
const VnSettingKeyword &table_row(int key) {
    const VnSettingKeyword *row = vn_find_setting_key(key);
    vn_assert(row);
    return *row;
}

// A key's default as saved text, read as a number (booleans, integers,
// enum numbers, the saved forms of the custom integer keys).
int saved_default_i(int key) { return atoi(table_row(key).helperDefault.data()); }

// A setting's text by the lookup order, then the platform default, then
// the given fallback (which may be null).
// Wiped when it goes: the text may be a password (ProxyPassword).
secret_str text_or(settings_r *h, const char *key, const char *fallback) {
    // An empty text counts as found and ends the search, so the fallback does not replace a
    // setting that was deliberately saved empty.
    secret_str text = read_setting_s(h, key);
    if (!text)
        text = platform_default_s(key);
    if (!text && fallback)
        text.reset(dupstr(fallback));
    return text;
}

// Callers multiply in long long and narrow here, so a large setting saturates instead of
// overflowing. With a 32-bit int, 60 * 100000000 = 6000000000 becomes 2147483647.
int clamp_int(long long v) {
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// Handles settings with one value per key. Those with subkeys (maps, lists, colours) must be
// marked for custom loading, or the assertion below fires.
void load_generic(settings_r *h, Conf *conf, int key) {
    const ConfKeyInfo &info = conf_key_info[key];
    vn_assert(info.subkey_type == CONF_TYPE_NONE);
    const char *kw = info.keyword;
    switch (info.value_type) {
    case CONF_TYPE_BOOL:
        conf_set_bool(conf, key,
                      read_setting_i(h, kw, platform_default_b(kw, info.default_int)) != 0);
        break;
    case CONF_TYPE_INT:
        // Such a setting has one number in memory and another in saved text. The default is
        // therefore turned into its saved form first, so that it can stand in for the text, and
        // whatever was read is then mapped back.
        if (info.storage_enum) {
            int saved_default;
            bool ok = conf_enum_map_to_storage(info.storage_enum, info.default_int,
                                               &saved_default);
            vn_assert_msg(ok, "enum default has no saved form");
            int saved = read_setting_i(h, kw, platform_default_i(kw, saved_default));
            int value;
            // A saved number outside the mapping is replaced by the in-memory default, so no value
            // gets into the Conf that save_generic could not map back.
            if (!conf_enum_map_from_storage(info.storage_enum, saved, &value))
                value = info.default_int;
            conf_set_int(conf, key, value);
        } else {
            conf_set_int(conf, key, read_setting_i(h, kw, platform_default_i(kw, info.default_int)));
        }
        break;
    case CONF_TYPE_STR:
    case CONF_TYPE_STR_AMBI: {
        // ProxyPassword: only the settings object keeps it
        conf_set_str(conf, key, text_or(h, kw, info.default_str).get());
        break;
    }
    case CONF_TYPE_FILENAME: {
        // Whichever call made the object, it belongs to this block and is freed once it has been
        // handed to the Conf. The font case below works the same way.
        Filename *fn = read_setting_filename(h, kw);
        if (!fn)
            fn = platform_default_filename(kw);
        conf_set_filename(conf, key, fn);
        filename_free(fn);
        break;
    }
    case CONF_TYPE_FONT: {
        FontSpec *f = read_setting_fontspec(h, kw);
        if (!f)
            f = platform_default_fontspec(kw);
        conf_set_fontspec(conf, key, f);
        fontspec_free(f);
        break;
    }
    default:
        vn_unreachable("bad value type in settings table");
    }
}

// Puts the table default into a setting that has no saved form, so that a Conf loaded a second
// time does not keep the old value.
void load_not_saved(Conf *conf, int key) {
    const ConfKeyInfo &info = conf_key_info[key];
    // A setting with subkeys has no single default value, so its entries stay as they are.
    if (info.subkey_type != CONF_TYPE_NONE)
        return;
    switch (info.value_type) {
    case CONF_TYPE_BOOL:
        conf_set_bool(conf, key, info.default_int != 0);
        break;
    case CONF_TYPE_INT:
        // No enum mapping is needed, because the table default is already in its in-memory form.
        conf_set_int(conf, key, info.default_int);
        break;
    case CONF_TYPE_STR:
    case CONF_TYPE_STR_AMBI:
        conf_set_str(conf, key, info.default_str);
        break;
    default:
        vn_unreachable("bad value type for a setting that is not saved");
    }
}

void clear_str_map(Conf *conf, int key) {
    const char *sub;
    // Entry 0 is asked for each time: once it is deleted, the next one takes its place, until none
    // is left.
    while ((sub = conf_get_str_nthstrkey(conf, key, 0)) != nullptr) {
        // The key is copied first, so that the deletion does not work from a pointer to the very
        // entry it removes.
        std::string copy(sub);
        conf_del_str_str(conf, key, copy.c_str());
    }
}

// Returns whether the setting exists at all.
bool load_map(settings_r *h, Conf *conf, int key, bool portfwd) {
    // Clearing comes before the lookup, so a missing setting leaves an empty map and not entries
    // from an earlier load.
    clear_str_map(conf, key);
    secret_str text = text_or(h, kw(key), nullptr);
    // Only a missing setting gives false. Empty text still gives true, a difference that the
    // terminal modes in load_custom depend on.
    if (!text)
        return false;
    for (auto &[k, v] : map_items_from_text(text.get())) {
        // A blank host-key entry names no key: kept, it would match no key
        // and so fail every connection.
        if (key == CONF_SSHManualHostKeys && k.find_first_not_of(" \t") == std::string::npos)
            continue;
        // Position of the kind letter within the key, or npos for other maps. If it is 1, the key
        // "4D1080" is stored as "4L1080" with the value "D", and save_map turns it back when
        // saving.
        size_t kind = portfwd ? portfwd_kind_index(k.c_str()) : std::string::npos;
        if (kind != std::string::npos && k[kind] == 'D') {
            // Dynamic forwardings live in memory as L entries valued "D".
            k[kind] = 'L';
            conf_set_str_str(conf, key, k.c_str(), "D");
        } else {
            conf_set_str_str(conf, key, k.c_str(), v.c_str());
        }
    }
    return true;
}

// A list that names no order (absent or empty) takes the default order.
void load_prefs(settings_r *h, Conf *conf, int key, const keyvalwhere *table, size_t n) {
    // This lookup goes straight from the settings to the keyword table, without asking
    // platform_default_s.
    const char *text = settings_r_lookup(h, kw(key));
    std::vector<int> ids =
        prefs_from_text(text && *text ? text : table_row(key).helperDefault.data(), table, n);
    // Subkey i holds the id in place i of the order. save_prefs later reads places 0 to n - 1, so
    // it relies on one id being set for each table entry.
    for (size_t i = 0; i < ids.size(); i++)
        conf_set_int_int(conf, key, int(i), ids[i]);
}

// Red, green and blue for "Colour0" to "Colour21", used when the text for that number is missing
// or does not parse.
constexpr int colour_defaults[22][3] = {
    {187, 187, 187}, {255, 255, 255}, {0, 0, 0},     {85, 85, 85},    {0, 0, 0},
    {0, 255, 0},     {0, 0, 0},       {85, 85, 85},  {187, 0, 0},     {255, 85, 85},
    {0, 187, 0},     {85, 255, 85},   {187, 187, 0}, {255, 255, 85},  {0, 0, 187},
    {85, 85, 255},   {187, 0, 187},   {255, 85, 255}, {0, 187, 187},  {85, 255, 255},
    {187, 187, 187}, {255, 255, 255},
};

// Each row holds 32 consecutive entries of the 256: row 1 covers entries 32 to 63, so entry 48 is
// its value at position 16, a 2.
const char *const wordness_defaults[8] = {
    "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0",
    "0,1,2,1,1,1,1,1,1,1,1,1,1,2,2,2,2,2,2,2,2,2,2,2,2,2,1,1,1,1,1,1",
    "1,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,1,1,1,1,2",
    "1,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,1,1,1,1,1",
    "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1",
    "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1",
    "2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,1,2,2,2,2,2,2,2,2",
    "2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,1,2,2,2,2,2,2,2,2",
};

void load_colours(settings_r *h, Conf *conf) {
    for (int n = 0; n < 22; n++) {
        char kw[16];
        snprintf(kw, sizeof(kw), "Colour%d", n);
        // The null fallback leaves it to the parse below to choose the built-in colour. Text with
        // only two numbers, such as "10,20", takes that colour whole and is not mixed with it.
        secret_str text = text_or(h, kw, nullptr);
        int rgb[3];
        // Unparsable text takes the built-in colour, so every entry exists.
        if (!text || sscanf(text.get(), "%d,%d,%d", &rgb[0], &rgb[1], &rgb[2]) != 3)
            std::copy(colour_defaults[n], colour_defaults[n] + 3, rgb);
        // The colours lie flat, three subkeys apiece: "Colour2" fills subkeys 6, 7 and 8.
        // save_open_settings reads them back by the same sum.
        for (int c = 0; c < 3; c++)
            conf_set_int_int(conf, CONF_Colour, 3 * n + c, rgb[c]);
    }
}

void load_wordness(settings_r *h, Conf *conf) {
    for (int k = 0; k < 256; k += 32) {
        char kw[16];
        snprintf(kw, sizeof(kw), "Wordness%d", k);
        secret_str text = text_or(h, kw, wordness_defaults[k / 32]);
        const char *p = text.get();
        // Walks the text from comma to comma. When no comma is left the pointer turns null and the
        // remaining entries become 0, so "1,2" gives 1, 2 and then thirty zeros.
        for (int i = 0; i < 32; i++) {
            int v = 0;
            if (p) {
                v = atoi(p);
                p = strchr(p, ',');
                if (p)
                    p++;
            }
            conf_set_int_int(conf, CONF_Wordness, k + i, v);
        }
    }
}

// Splits one text into an action number and a custom name: "custom:foo" gives 3 and "foo". Text
// that is not recognised gives 0, which save_clipboard writes as "none"; a missing setting keeps
// the table default.
void load_clipboard(settings_r *h, Conf *conf, int key, int strkey) {
    // Emptied first, so that a name from an earlier load does not survive when the action is not a
    // custom one.
    conf_set_str(conf, strkey, "");
    const char *text = settings_r_lookup(h, kw(key));
    int value = conf_key_info[key].default_int;
    if (text) {
        if (!strcmp(text, "implicit"))
            value = 1;
        else if (!strcmp(text, "explicit"))
            value = 2;
        else if (strstartswith(text, "custom:")) {
            value = 3;
            conf_set_str(conf, strkey, text + 7);
        } else
            value = 0;
    }
    conf_set_int(conf, key, value);
}

// The default order with group exchange last, for servers whose group
// exchange is known to be broken.
std::string kex_default_without_gex() {
    // Each kept name brings its own comma, so the last name can simply be added. An order of a,
    // dh-gex-sha1, b becomes "a,b,dh-gex-sha1".
    std::string text;
    for (std::string_view name : vn_kex_default_order()) {
        if (name == "dh-gex-sha1")
            continue;
        text.append(name).append(",");
    }
    return text + "dh-gex-sha1";
}

void load_kex(settings_r *h, Conf *conf) {
    // The value 2 matters only when no order is saved or the saved one is empty; a user's own list
    // is not reordered because of it.
    int gexbug = read_setting_i(h, "BugDHGEx2", 0);
    // The two literal lists below must match the whole text exactly. A list that differs in a
    // single name is taken as the user's choice and used as written.
    const char *text = settings_r_lookup(h, kw(CONF_KEX));
    std::string use;
    if (!text || !*text)
        use = gexbug == 2 ? kex_default_without_gex() : std::string(VN_KEX_LIST.defaultText);
    else if (!strcmp(text, "dh-group14-sha1,dh-group1-sha1,rsa,WARN,dh-gex-sha1"))
        use = kex_default_without_gex(); // lists saved by much older versions
    else if (!strcmp(text, "dh-gex-sha1,dh-group14-sha1,dh-group1-sha1,rsa,WARN"))
        use = VN_KEX_LIST.defaultText;
    else
        use = text;
    std::vector<int> ids = prefs_from_text(use.c_str(), kexnames, std::size(kexnames));
    for (size_t i = 0; i < ids.size(); i++)
        conf_set_int_int(conf, CONF_KEX, int(i), ids[i]);
}

// Fills the settings whose saved form is not simply one value under one key: joined or split
// numbers, older key names, lists and maps.
void load_custom(settings_r *h, Conf *conf) {
    // Protocol and port
    conf_set_int(conf, CONF_Protocol, default_protocol);
    // Both defaults go in first, so an unknown protocol leaves a matching pair. A saved port is
    // read only beside a known protocol and is otherwise ignored.
    conf_set_int(conf, CONF_PortNumber, default_port);
    {
        secret_str proto = text_or(h, kw(CONF_Protocol), "default");
        if (const BackendVtable *vt = backend_vt_from_name(proto.get())) {
            conf_set_int(conf, CONF_Protocol, vt->protocol);
            conf_set_int(conf, CONF_PortNumber, read_setting_i(h, kw(CONF_PortNumber), default_port));
        }
    }

    // Minutes and seconds are saved under separate keys and joined here: 1 and 30 give 90. The sum
    // is made in long long and then clamped.
    conf_set_int(conf, CONF_PingInterval,
                 clamp_int(60LL * read_setting_i(h, kw(CONF_PingInterval),
                                                 saved_default_i(CONF_PingInterval)) +
                           read_setting_i(h, VN_SETTING_PING_SECONDS.data(), 0)));

    // A saved map may lack some modes, and each gap is filled with "N", or with "A" for IUTF8.
    // With no map saved at all, each mode gets "A". Either way, each name in ttymode_names ends up
    // with an entry.
    if (load_map(h, conf, CONF_TerminalModes, false)) {
        for (const char *mode : ttymode_names)
            if (!conf_get_str_str_opt(conf, CONF_TerminalModes, mode))
                conf_set_str_str(conf, CONF_TerminalModes, mode,
                                 strcmp(mode, "IUTF8") ? "N" : "A");
    } else {
        for (const char *mode : ttymode_names)
            conf_set_str_str(conf, CONF_TerminalModes, mode, "A");
    }

    {
        int value;
        // The fallback -1 is meant to fail the mapping, so that a missing ProxyMethod leads on to
        // the older "ProxyType" key.
        if (!conf_enum_map_from_storage(&conf_enum_proxy_type,
                                        read_setting_i(h, kw(CONF_ProxyMethod), -1), &value)) {
            if (conf_enum_map_from_storage(&conf_enum_old_proxy_type,
                                           read_setting_i(h, "ProxyType", 0), &value)) {
                // The older form kept the SOCKS version apart: a mapped 2 with version 4 becomes
                // 1, while a missing version counts as 5 and leaves it at 2.
                if (value == 2 && read_setting_i(h, "ProxySOCKSVersion", 5) == 4)
                    value = 1;
            } else {
                // Neither key gave a usable number. A value must be set here, since the failed
                // mappings cannot be relied on to have done so.
                value = 0;
            }
        }
        conf_set_int(conf, CONF_ProxyMethod, value);
    }

    // The result is not needed: a missing setting simply means an empty map.
    load_map(h, conf, CONF_Environment, false);
    conf_set_bool(conf, CONF_GssapiFwd, read_setting_i(h, kw(CONF_GssapiFwd), saved_default_i(CONF_GssapiFwd)) != 0);
    load_prefs(h, conf, CONF_Cipher, ciphernames, std::size(ciphernames));
    load_kex(h, conf);
    load_prefs(h, conf, CONF_HostKey, hknames, std::size(hknames));
    conf_set_int(conf, CONF_GssapiRekey, read_setting_i(h, kw(CONF_GssapiRekey), saved_default_i(CONF_GssapiRekey)));
    conf_set_bool(conf, CONF_AuthGSSAPI, read_setting_i(h, kw(CONF_AuthGSSAPI), saved_default_i(CONF_AuthGSSAPI)) != 0);
    conf_set_bool(conf, CONF_AuthGSSAPIKEX, read_setting_i(h, kw(CONF_AuthGSSAPIKEX), saved_default_i(CONF_AuthGSSAPIKEX)) != 0);
    load_prefs(h, conf, CONF_GSSLibs, gsslibkeywords, std::size(gsslibkeywords));
    {
        Filename *fn = read_setting_filename(h, kw(CONF_GSSCustom));
        if (!fn)
            fn = platform_default_filename(kw(CONF_GSSCustom));
        conf_set_filename(conf, CONF_GSSCustom, fn);
        filename_free(fn);
    }

    {
        int value;
        // Again -1 stands for a missing key. The older "NoRemoteQTitle" then decides: a saved 0
        // gives 2, while any other number, or no such key, gives 1.
        if (!conf_enum_map_from_storage(&conf_enum_remote_qtitle_action,
                                        read_setting_i(h, kw(CONF_RemoteQTitleAction), -1), &value))
            value = 1 + (read_setting_i(h, "NoRemoteQTitle", 1) == 0 ? 1 : 0);
        conf_set_int(conf, CONF_RemoteQTitleAction, value);
    }

    // The saved numbers are 1000 times those in memory. The division drops the rest, so a saved
    // 2500 loads as 2 and is written back as 2000.
    conf_set_int(conf, CONF_BellOverloadT, read_setting_i(h, kw(CONF_BellOverloadT), saved_default_i(CONF_BellOverloadT)) / 1000);
    conf_set_int(conf, CONF_BellOverloadS, read_setting_i(h, kw(CONF_BellOverloadS), saved_default_i(CONF_BellOverloadS)) / 1000);

    load_colours(h, conf);
    load_wordness(h, conf);
    load_clipboard(h, conf, CONF_MousePaste, CONF_MousePasteCustom);
    load_clipboard(h, conf, CONF_CtrlShiftIns, CONF_CtrlShiftInsCustom);
    load_clipboard(h, conf, CONF_CtrlShiftCV, CONF_CtrlShiftCVCustom);
    load_map(h, conf, CONF_PortForwardings, true);

    {
        int saved = read_setting_i(h, kw(CONF_BugHMAC2), saved_default_i(CONF_BugHMAC2));
        int value;
        // Only the three saved forms mean anything; other numbers keep the
        // default rather than an in-memory value that cannot be saved.
        if (!conf_enum_map_from_storage(&conf_enum_auto_off_on, saved, &value))
            value = 2;
        // Here saved is the number from the text and value the one in memory; the two zeros are
        // not the same form. The older "BuggyMAC" key is heeded only when the newer setting reads
        // as 0.
        if (saved == 0 && read_setting_i(h, "BuggyMAC", 0) == 1)
            value = 0;
        conf_set_int(conf, CONF_BugHMAC2, value);
    }

    load_map(h, conf, CONF_SSHManualHostKeys, false);
}

} // namespace

void load_open_settings(settings_r *handle, Conf *conf) {
    for (int key = 0; key < N_CONFIG_OPTIONS; key++) {
        const ConfKeyInfo &info = conf_key_info[key];
        // This test comes first, so a setting marked as not saved takes its default even if the
        // settings text has an entry for it.
        if (info.not_saved)
            load_not_saved(conf, key);
        else if (!info.load_custom)
            load_generic(handle, conf, key);
    }
    // Settings marked for custom loading were passed over in the loop, and this call has to fill
    // them in.
    load_custom(handle, conf);
}

// The load runs whether or not the section could be opened, with a null handle passed on in the
// latter case. The result says only whether it opened, not whether its values were valid.
bool load_settings(const char *section, Conf *conf) {
    settings_r_ptr h(open_settings_r(section));
    load_open_settings(h.get(), conf);
    return h != nullptr;
}

bool do_defaults(const char *section, Conf *conf) { return load_settings(section, conf); }

// ---------------------------------------------------------------- saving

namespace {

// UTF-8 text in the local multibyte encoding; characters with no local
// form are dropped.
std::string utf8_to_local(const char *s) {
    // Decodes one character at a time and re-encodes it with wcrtomb, so the result depends on the
    // current C locale.
    std::string out;
    // Kept across characters, because some multibyte encodings carry a shift state from one
    // character to the next.
    mbstate_t st{};
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        unsigned cp;
        int extra;
        if (*p < 0x80) {
            cp = *p;
            extra = 0;
        } else if ((*p & 0xE0) == 0xC0) {
            // The lead byte gives its low bits and the number of bytes to follow. For C3 A9, 0xC3
            // & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
            cp = *p & 0x1F;
            extra = 1;
        } else if ((*p & 0xF0) == 0xE0) {
            cp = *p & 0x0F;
            extra = 2;
        } else if ((*p & 0xF8) == 0xF0) {
            cp = *p & 0x07;
            extra = 3;
        } else {
            // A stray continuation byte or an impossible lead byte is dropped by itself, and
            // decoding goes on with the next byte.
            p++;
            continue;
        }
        p++;
        bool ok = true;
        for (int i = 0; i < extra; i++) {
            // The closing NUL fails this test too, so a sequence cut off at the end of the text
            // does not read past it.
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        // The byte that broke the sequence has not been consumed, so it is looked at again as the
        // start of a character.
        if (!ok)
            continue;
        char buf[MB_LEN_MAX];
        size_t n = wcrtomb(buf, wchar_t(cp), &st);
        if (n == size_t(-1)) {
            // A failed conversion leaves the state unspecified, so it must be reset before the
            // next call.
            st = mbstate_t{};
            continue;
        }
        out.append(buf, n);
    }
    return out;
}

void save_generic(settings_w *h, Conf *conf, int key) {
    const ConfKeyInfo &info = conf_key_info[key];
    vn_assert(info.subkey_type == CONF_TYPE_NONE);
    const char *kw = info.keyword;
    switch (info.value_type) {
    case CONF_TYPE_BOOL:
        write_setting_i(h, kw, conf_get_bool(conf, key) ? 1 : 0);
        break;
    case CONF_TYPE_INT: {
        int value = conf_get_int(conf, key);
        if (info.storage_enum) {
            int saved;
            // Stricter than loading, which falls back to a default: an in-memory value without a
            // saved form is a program error here and stops at the assertion.
            bool ok = conf_enum_map_to_storage(info.storage_enum, value, &saved);
            vn_assert_msg(ok, "setting value has no saved form");
            value = saved;
        }
        write_setting_i(h, kw, value);
        break;
    }
    case CONF_TYPE_STR:
        write_setting_s(h, kw, conf_get_str(conf, key));
        break;
    case CONF_TYPE_STR_AMBI: {
        bool utf8;
        // The call also reports whether the text is UTF-8. The saved text carries no such mark, so
        // UTF-8 is converted to the local encoding before it is written.
        const char *s = conf_get_str_ambi(conf, key, &utf8);
        if (utf8)
            write_setting_s(h, kw, utf8_to_local(s).c_str());
        else
            write_setting_s(h, kw, s);
        break;
    }
    case CONF_TYPE_FILENAME:
        write_setting_filename(h, kw, conf_get_filename(conf, key));
        break;
    case CONF_TYPE_FONT:
        write_setting_fontspec(h, kw, conf_get_fontspec(conf, key));
        break;
    default:
        vn_unreachable("bad value type in settings table");
    }
}

void save_map(settings_w *h, Conf *conf, int key, bool with_values, bool portfwd) {
    std::string text;
    const char *sub = nullptr;
    const char *value;
    bool first = true;
    // The key of the last entry goes in and the key of the next comes out through the same
    // variable; null at the start asks for the first entry.
    while ((value = conf_get_str_strs(conf, key, sub, &sub)) != nullptr) {
        if (!first)
            text += ',';
        first = false;
        std::string k(sub);
        const char *v = with_values ? value : nullptr;
        size_t kind = portfwd ? portfwd_kind_index(sub) : std::string::npos;
        // Undoes the change made by load_map: an L key valued "D" is written with the letter D and
        // an empty value, so the marker itself is not saved.
        if (kind != std::string::npos && k[kind] == 'L' && !strcmp(value, "D")) {
            k[kind] = 'D';
            v = "";
        }
        text += map_item_to_text(k.c_str(), v);
    }
    // An empty map is still written, as empty text. On loading, that keeps it apart from a setting
    // that was never saved.
    write_setting_s(h, kw(key), text.c_str());
}

void save_prefs(settings_w *h, Conf *conf, int key, const keyvalwhere *table, size_t n) {
    std::vector<int> ids;
    // Places 0 to n - 1 must all be set in the Conf, as load_prefs and load_kex set them from
    // their parsed lists.
    for (size_t i = 0; i < n; i++)
        ids.push_back(conf_get_int_int(conf, key, int(i)));
    write_setting_s(h, kw(key), prefs_to_text(ids, table, n).c_str());
}

// The reverse of load_clipboard. The custom name goes out only with action 3, and numbers other
// than 1 to 3 are written as "none".
void save_clipboard(settings_w *h, Conf *conf, int key, int strkey) {
    const char *kw = conf_key_info[key].keyword;
    switch (conf_get_int(conf, key)) {
    case 1:
        write_setting_s(h, kw, "implicit");
        break;
    case 2:
        write_setting_s(h, kw, "explicit");
        break;
    case 3: {
        write_setting_s(h, kw, (std::string("custom:") + conf_get_str(conf, strkey)).c_str());
        break;
    }
    default:
        write_setting_s(h, kw, "none");
    }
}

} // namespace

void save_open_settings(settings_w *h, Conf *conf) {
    for (int key = 0; key < N_CONFIG_OPTIONS; key++) {
        const ConfKeyInfo &info = conf_key_info[key];
        // Loading and saving have separate custom flags, so a setting can be read by special code
        // above and still be written by save_generic.
        if (!info.save_custom && !info.not_saved)
            save_generic(h, conf, key);
    }

    write_setting_i(h, "Present", 1);
    const BackendVtable *vt = backend_vt_from_proto(conf_get_int(conf, CONF_Protocol));
    // A protocol number without a backend is written as "raw", so the key still holds a name.
    write_setting_s(h, kw(CONF_Protocol), vt ? vt->id : "raw");
    int ping = conf_get_int(conf, CONF_PingInterval);
    // Splits what load_custom joins: 90 becomes 1 and 30. The quotient and remainder of a negative
    // number also add up to it again.
    write_setting_i(h, kw(CONF_PingInterval), ping / 60);
    write_setting_i(h, VN_SETTING_PING_SECONDS.data(), ping % 60);
    save_map(h, conf, CONF_TerminalModes, true, false);
    save_map(h, conf, CONF_Environment, true, false);
    write_setting_i(h, kw(CONF_GssapiFwd), conf_get_bool(conf, CONF_GssapiFwd));
    save_prefs(h, conf, CONF_Cipher, ciphernames, std::size(ciphernames));
    save_prefs(h, conf, CONF_KEX, kexnames, std::size(kexnames));
    save_prefs(h, conf, CONF_HostKey, hknames, std::size(hknames));
    write_setting_i(h, kw(CONF_GssapiRekey), conf_get_int(conf, CONF_GssapiRekey));
    write_setting_i(h, kw(CONF_AuthGSSAPI), conf_get_bool(conf, CONF_AuthGSSAPI));
    write_setting_i(h, kw(CONF_AuthGSSAPIKEX), conf_get_bool(conf, CONF_AuthGSSAPIKEX));
    save_prefs(h, conf, CONF_GSSLibs, gsslibkeywords, std::size(gsslibkeywords));
    write_setting_filename(h, kw(CONF_GSSCustom), conf_get_filename(conf, CONF_GSSCustom));
    // Back to the saved scale, computed in long long: with a 32-bit int, 3000000 would give
    // 3000000000 and is held at 2147483647.
    write_setting_i(h, kw(CONF_BellOverloadT), clamp_int(1000LL * conf_get_int(conf, CONF_BellOverloadT)));
    write_setting_i(h, kw(CONF_BellOverloadS), clamp_int(1000LL * conf_get_int(conf, CONF_BellOverloadS)));
    for (int n = 0; n < 22; n++) {
        // Three 32-bit numbers take at most 11 characters each, so with two commas and the closing
        // NUL 36 bytes are enough.
        char kw[16], text[48];
        snprintf(kw, sizeof(kw), "Colour%d", n);
        snprintf(text, sizeof(text), "%d,%d,%d", conf_get_int_int(conf, CONF_Colour, 3 * n),
                 conf_get_int_int(conf, CONF_Colour, 3 * n + 1),
                 conf_get_int_int(conf, CONF_Colour, 3 * n + 2));
        write_setting_s(h, kw, text);
    }
    for (int k = 0; k < 256; k += 32) {
        char kw[16];
        snprintf(kw, sizeof(kw), "Wordness%d", k);
        std::string text;
        for (int i = 0; i < 32; i++) {
            // Commas go between values only, giving 32 values and 31 commas, the form
            // load_wordness walks through.
            if (i)
                text += ',';
            text += std::to_string(conf_get_int_int(conf, CONF_Wordness, k + i));
        }
        write_setting_s(h, kw, text.c_str());
    }
    save_clipboard(h, conf, CONF_MousePaste, CONF_MousePasteCustom);
    save_clipboard(h, conf, CONF_CtrlShiftIns, CONF_CtrlShiftInsCustom);
    save_clipboard(h, conf, CONF_CtrlShiftCV, CONF_CtrlShiftCVCustom);
    save_map(h, conf, CONF_PortForwardings, true, true);
    // Host keys are written without values, since the key text alone is the entry.
    save_map(h, conf, CONF_SSHManualHostKeys, false, false);
}

sfree_ptr<char> save_settings(const char *section, Conf *conf) {
    sfree_ptr<char> err;
    settings_w_ptr h(open_settings_w(section, &err));
    // Failing to open is the one error reported here, with the text the opening call put in err;
    // null after that point means the settings were written.
    if (!h)
        return err;
    save_open_settings(h.get(), conf);
    return nullptr;
}

// ---------------------------------------------------------------- misc

sfree_ptr<char> get_remote_username(Conf *conf) {
    // The configured name comes first, then the local user's if that option is on. An empty
    // configured name counts as none.
    const char *user = conf_get_str_ambi(conf, CONF_UserName, nullptr);
    if (*user)
        return sfree_ptr<char>(dupstr(user));
    if (conf_get_bool(conf, CONF_UserNameFromEnvironment))
        return get_username();
    return nullptr;
}

void get_sesslist(sesslist *list, bool allocate) {
    // The old contents are dropped before anything else, so the list can be refilled, and a call
    // with allocate false does nothing more than release it.
    list->sessions = nullptr;
    list->nsessions = 0;
    list->pointers.clear();
    list->names.clear();
    if (!allocate)
        return;
    std::vector<std::string> &names = list->names;
    settings_e_ptr e(enum_settings_start());
    strbuf_ptr sb = strbuf_make();
    while (enum_settings_next(e.get(), sb.get())) {
        // Skipped here and put in at the front after sorting, so the name appears once whether or
        // not such a section has been saved.
        if (strcmp(sb->s, "Default Settings"))
            names.emplace_back(sb->s, sb->len);
        // The same buffer serves each name, so it is emptied before the next one is fetched.
        strbuf_shrink_to(sb.get(), 0);
    }
    e.reset();
    std::sort(names.begin(), names.end(),
              [](const std::string &a, const std::string &b) { return strcmp(a.c_str(), b.c_str()) < 0; });
    // Inserted after the sort, which would otherwise move it in among the other names.
    names.insert(names.begin(), "Default Settings");

    // The pointers are taken only once names is complete. A later insert or sort could move the
    // strings and leave them dangling.
    for (const std::string &n : names)
        list->pointers.push_back(n.c_str());
    // This points into the list's own vector, so a copied sesslist would still refer to the
    // storage of the one it was copied from.
    list->sessions = list->pointers.data();
    list->nsessions = int(names.size());
}
