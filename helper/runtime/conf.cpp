// The settings object: an ordered set of typed entries, keyed
// by key number and subkey, checked against conf_key_info on every access.
#include "runtime/conf.h"

#include <cstring>
#include <memory>
#include <set>

#include "runtime/memory.h"
#include "runtime/misc.h"

namespace {

// Serves both as a stored entry and as a search probe on the stack. Which subkey and value fields
// count is decided by the key's row in conf_key_info; the rest keep their defaults.
struct conf_entry {
    int key = 0;
    int subkey_int = 0;
    // The text compared: the entry's own copy, or a probe's borrowed key.
    const char *subkey_str = nullptr;
    sfree_ptr<char> subkey_owned;
    bool value_bool = false;
    int value_int = 0;
    secret_str value_str; // may hold a secret (ProxyPassword): wiped
    bool value_utf8 = false;
    filename_ptr value_fn;
    fontspec_ptr value_font;

    // The compared pointer must follow the owned copy, so a stored entry gets its string subkey
    // through here. Changing it once the entry is in the set would break the set's order.
    void set_subkey(const char *text) {
        subkey_owned.reset(dupstr(text));
        subkey_str = subkey_owned.get();
    }
};

// Neither lookup checks the range, so the key must already have passed check_key or the bound in
// conf_deserialise.
int subkey_type_of(int key) { return conf_key_info[key].subkey_type; }
int value_type_of(int key) { return conf_key_info[key].value_type; }

// Entries in order of key, then of subkey as the key's subkey type
// compares. A probe's null string subkey sorts below every subkey of its
// key, which is how iteration over one key starts.
int entry_cmp(const conf_entry *a, const conf_entry *b) {
    // Comparing keys first keeps all entries of one key next to each other, which the subkey
    // iteration relies on.
    if (a->key != b->key)
        return a->key < b->key ? -1 : 1;
    switch (subkey_type_of(a->key)) {
    case CONF_TYPE_NONE:
        return 0;
    case CONF_TYPE_INT:
        return a->subkey_int < b->subkey_int ? -1 : a->subkey_int > b->subkey_int ? 1 : 0;
    case CONF_TYPE_STR:
        // Settles every case with a null before strcmp, which must not be given one. Two nulls
        // compare equal.
        if (!a->subkey_str || !b->subkey_str)
            return !a->subkey_str ? (!b->subkey_str ? 0 : -1) : 1;
        return strcmp(a->subkey_str, b->subkey_str);
    default:
        vn_unreachable("Unsupported subkey type");
    }
}

using entry_ptr = std::unique_ptr<conf_entry>;

// Being transparent, it lets the set be searched with a plain conf_entry pointer. Without that a
// search would need an owning entry_ptr, which would try to delete a probe that lives on the
// stack.
struct entry_order {
    using is_transparent = void;
    static const conf_entry *ptr(const entry_ptr &e) { return e.get(); }
    static const conf_entry *ptr(const conf_entry *e) { return e; }
    template <typename A, typename B> bool operator()(const A &a, const B &b) const {
        return entry_cmp(ptr(a), ptr(b)) < 0;
    }
};

entry_ptr entry_new(int key) {
    auto e = std::make_unique<conf_entry>();
    e->key = key;
    return e;
}

// A deep copy: strings, file name and font are duplicated, so either entry can be destroyed
// without touching the other.
entry_ptr entry_copy(const conf_entry *src) {
    entry_ptr e = entry_new(src->key);
    e->subkey_int = src->subkey_int;
    if (src->subkey_str)
        e->set_subkey(src->subkey_str);
    e->value_bool = src->value_bool;
    e->value_int = src->value_int;
    if (src->value_str)
        e->value_str.reset(dupstr(src->value_str.get()));
    e->value_utf8 = src->value_utf8;
    if (src->value_fn)
        e->value_fn.reset(filename_copy(src->value_fn.get()));
    if (src->value_font)
        e->value_font.reset(fontspec_copy(src->value_font.get()));
    return e;
}

} // namespace

// Owns its entries. Each is a separate heap object, so a pointer into one stays valid while other
// entries come and go, and ends when its own entry is replaced, deleted or cleared.
struct Conf {
    std::set<entry_ptr, entry_order> entries;
};

namespace {

// A new entry replaces the one with its key and subkey.
void conf_insert(Conf *conf, entry_ptr e) {
    // std::set::insert keeps an equal element that is already there, so the old entry has to go
    // first or the new value would be dropped. Erasing it frees the strings that earlier getter
    // calls returned.
    auto it = conf->entries.find(e.get());
    if (it != conf->entries.end())
        conf->entries.erase(it);
    conf->entries.insert(std::move(e));
}

// Returns the entry, still owned by the set, or null when there is none. The probe only borrows
// subkey_str, which need not outlive the call.
conf_entry *find_entry(Conf *conf, int key, int subkey_int, const char *subkey_str) {
    conf_entry probe{};
    probe.key = key;
    probe.subkey_int = subkey_int;
    probe.subkey_str = subkey_str;
    auto it = conf->entries.find(&probe);
    return it == conf->entries.end() ? nullptr : it->get();
}

// For getters whose entry has to be present. The defaults in conf_key_info are not consulted here,
// so a key must have been set or loaded before it is read.
conf_entry *must_find(Conf *conf, int key, int subkey_int = 0, const char *subkey_str = nullptr) {
    conf_entry *e = find_entry(conf, key, subkey_int, subkey_str);
    vn_assert_msg(e, "conf entry must exist");
    return e;
}

// Has to come before the type assertions of a getter or setter, since those index conf_key_info
// with the key.
void check_key(int key) { vn_assert(key >= 0 && key < N_CONFIG_OPTIONS); }

} // namespace

Conf *conf_new() {
    return new Conf;
}

void conf_clear(Conf *conf) { conf->entries.clear(); }

void conf_free(Conf *conf) {
    if (!conf)
        return;
    delete conf;
}

// dest is emptied before src is read, so the two must be different objects.
void conf_copy_into(Conf *dest, Conf *src) {
    conf_clear(dest);
    // The source is walked in the set's own order, so each copy belongs at the end, and the hint
    // spares a search per entry.
    for (const entry_ptr &e : src->entries)
        dest->entries.insert(dest->entries.end(), entry_copy(e.get()));
}

Conf *conf_copy(Conf *conf) {
    Conf *copy = conf_new();
    conf_copy_into(copy, conf);
    return copy;
}

// The getters share one pattern: check the key's range, assert that the catalogue gives it this
// subkey and value type, then fetch the entry.
bool conf_get_bool(Conf *conf, int primary) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_BOOL);
    return must_find(conf, primary)->value_bool;
}

int conf_get_int(Conf *conf, int primary) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_INT);
    return must_find(conf, primary)->value_int;
}

int conf_get_int_int(Conf *conf, int primary, int subkey) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_INT);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_INT);
    return must_find(conf, primary, subkey)->value_int;
}

// The string still belongs to the entry. The caller must not free it, and must copy it if it is
// needed after the key is set again.
char *conf_get_str(Conf *conf, int primary) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_STR);
    return must_find(conf, primary)->value_str.get();
}

char *conf_get_utf8(Conf *conf, int primary) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_UTF8);
    return must_find(conf, primary)->value_str.get();
}

// Reads a string key of any of the three string types and reports its encoding; is_utf8 may be
// null if the caller does not need that.
char *conf_get_str_ambi(Conf *conf, int primary, bool *is_utf8) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    int vt = conf_key_info[primary].value_type;
    vn_assert(vt == CONF_TYPE_STR || vt == CONF_TYPE_UTF8 || vt == CONF_TYPE_STR_AMBI);
    conf_entry *e = must_find(conf, primary);
    // For STR and UTF8 keys the type alone gives the answer. Only a STR_AMBI key depends on the
    // flag stored by whichever setter was used last.
    if (is_utf8)
        *is_utf8 = vt == CONF_TYPE_UTF8 || (vt == CONF_TYPE_STR_AMBI && e->value_utf8);
    return e->value_str.get();
}

// Returns null for a missing subkey, which is a normal outcome here, whereas conf_get_str_str
// asserts on it.
char *conf_get_str_str_opt(Conf *conf, int primary, const char *subkey) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_STR);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_STR);
    conf_entry *e = find_entry(conf, primary, 0, subkey);
    return e ? e->value_str.get() : nullptr;
}

char *conf_get_str_str(Conf *conf, int primary, const char *subkey) {
    char *ret = conf_get_str_str_opt(conf, primary, subkey);
    vn_assert_msg(ret, "conf entry must exist");
    return ret;
}

// Steps through the subkeys of one key in strcmp order. A null subkey_in starts, and passing back
// the last *subkey_out goes on: with "a" and "b" stored, null gives "a", "a" gives "b", and "b"
// returns null. At the end *subkey_out is left unchanged. It points into its entry, so that entry
// must not be deleted or replaced before the next call unless the text was copied.
char *conf_get_str_strs(Conf *conf, int primary, const char *subkey_in,
                        const char **subkey_out) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_STR);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_STR);
    conf_entry probe{};
    probe.key = primary;
    probe.subkey_str = subkey_in;
    // upper_bound finds the first subkey strictly after the given one, so the given one need not
    // be present. The null probe sorts below the key's entries, so lower_bound lands on the first
    // of them.
    auto it = subkey_in ? conf->entries.upper_bound(&probe) : conf->entries.lower_bound(&probe);
    // Past the key's last subkey the iterator stands on the next key's entry, not necessarily at
    // the end of the set.
    if (it == conf->entries.end() || (*it)->key != primary)
        return nullptr;
    const conf_entry *e = it->get();
    *subkey_out = e->subkey_str;
    return e->value_str.get();
}

// Counts from 0 and walks from the key's first entry, so the cost grows with n. Deleting a subkey
// moves the later ones down by one.
const char *conf_get_str_nthstrkey(Conf *conf, int primary, int n) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_STR);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_STR);
    if (n < 0)
        return nullptr;
    conf_entry probe{};
    probe.key = primary;
    auto it = conf->entries.lower_bound(&probe);
    // Stopping at the key's last entry makes an n that is too large end in the null return below.
    for (int i = 0; i < n && it != conf->entries.end() && (*it)->key == primary; i++)
        ++it;
    if (it == conf->entries.end() || (*it)->key != primary)
        return nullptr;
    return (*it)->subkey_str;
}

Filename *conf_get_filename(Conf *conf, int primary) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_FILENAME);
    return must_find(conf, primary)->value_fn.get();
}

FontSpec *conf_get_fontspec(Conf *conf, int primary) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_FONT);
    return must_find(conf, primary)->value_font.get();
}

// The setters build a complete new entry and hand it to conf_insert, instead of changing the
// stored one in place.
void conf_set_bool(Conf *conf, int primary, bool value) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_BOOL);
    entry_ptr e = entry_new(primary);
    e->value_bool = value;
    conf_insert(conf, std::move(e));
}

void conf_set_int(Conf *conf, int primary, int value) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_INT);
    entry_ptr e = entry_new(primary);
    e->value_int = value;
    conf_insert(conf, std::move(e));
}

void conf_set_int_int(Conf *conf, int primary, int subkey, int value) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_INT);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_INT);
    entry_ptr e = entry_new(primary);
    e->subkey_int = subkey;
    e->value_int = value;
    conf_insert(conf, std::move(e));
}

namespace {
// The value is duplicated before conf_insert frees the old entry, so it may be the very string a
// getter returned for this key.
void set_plain_str(Conf *conf, int primary, const char *value, bool utf8) {
    entry_ptr e = entry_new(primary);
    e->value_str.reset(dupstr(value));
    e->value_utf8 = utf8;
    conf_insert(conf, std::move(e));
}
} // namespace

// Returns false, with conf unchanged, only for a UTF8 key. A key that is not a string at all fails
// the assertion instead.
bool conf_try_set_str(Conf *conf, int primary, const char *value) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    int vt = conf_key_info[primary].value_type;
    if (vt == CONF_TYPE_UTF8)
        return false;
    vn_assert(vt == CONF_TYPE_STR || vt == CONF_TYPE_STR_AMBI);
    set_plain_str(conf, primary, value, false);
    return true;
}

void conf_set_str(Conf *conf, int primary, const char *value) {
    bool success = conf_try_set_str(conf, primary, value);
    vn_assert_msg(success, "conf_set_str on CONF_TYPE_UTF8");
}

// The mirror of conf_try_set_str: a STR key refuses, and a STR_AMBI key accepts and is marked as
// UTF-8.
bool conf_try_set_utf8(Conf *conf, int primary, const char *value) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    int vt = conf_key_info[primary].value_type;
    if (vt == CONF_TYPE_STR)
        return false;
    vn_assert(vt == CONF_TYPE_UTF8 || vt == CONF_TYPE_STR_AMBI);
    set_plain_str(conf, primary, value, true);
    return true;
}

void conf_set_utf8(Conf *conf, int primary, const char *value) {
    bool success = conf_try_set_utf8(conf, primary, value);
    vn_assert_msg(success, "conf_set_utf8 on CONF_TYPE_STR");
}

void conf_set_str_str(Conf *conf, int primary, const char *subkey, const char *value) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_STR);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_STR);
    entry_ptr e = entry_new(primary);
    e->set_subkey(subkey);
    e->value_str.reset(dupstr(value));
    conf_insert(conf, std::move(e));
}

void conf_del_str_str(Conf *conf, int primary, const char *subkey) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_STR);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_STR);
    conf_entry *e = find_entry(conf, primary, 0, subkey);
    if (e) {
        // The set is searched again because erasing needs an iterator. The subkey may be the
        // entry's own text, as nothing reads it after the erase.
        conf->entries.erase(conf->entries.find(e));
    }
}

// Stores a copy, so the caller keeps ownership of value.
void conf_set_filename(Conf *conf, int primary, const Filename *value) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_FILENAME);
    entry_ptr e = entry_new(primary);
    e->value_fn.reset(filename_copy(value));
    conf_insert(conf, std::move(e));
}

void conf_set_fontspec(Conf *conf, int primary, const FontSpec *value) {
    check_key(primary);
    vn_assert(conf_key_info[primary].subkey_type == CONF_TYPE_NONE);
    vn_assert(conf_key_info[primary].value_type == CONF_TYPE_FONT);
    entry_ptr e = entry_new(primary);
    e->value_font.reset(fontspec_copy(value));
    conf_insert(conf, std::move(e));
}

// The protocol and the string chosen by it must both be set, because the getters assert that they
// are.
const char *conf_dest(Conf *conf) {
    if (conf_get_int(conf, CONF_Protocol) == PROT_SERIAL)
        return conf_get_str(conf, CONF_SerialLine);
    return conf_get_str(conf, CONF_HostName);
}

bool conf_launchable(Conf *conf) { return conf_dest(conf)[0] != '\0'; }

// Writes each entry as key number, subkey if the key has one, then value, with no type tags: an
// INT key without a subkey is just two uint32s. The reader works out the layout from
// conf_key_info, so both ends need the same catalogue and key numbering.
void conf_serialise(BinarySink *bs, Conf *conf) {
    for (const entry_ptr &owned : conf->entries) {
        const conf_entry *e = owned.get();
        put_uint32(bs, uint32_t(e->key));
        switch (subkey_type_of(e->key)) {
        case CONF_TYPE_INT:
            put_uint32(bs, uint32_t(e->subkey_int));
            break;
        case CONF_TYPE_STR:
            put_asciz(bs, e->subkey_str);
            break;
        }
        switch (value_type_of(e->key)) {
        case CONF_TYPE_BOOL:
            put_bool(bs, e->value_bool);
            break;
        case CONF_TYPE_INT:
            put_uint32(bs, uint32_t(e->value_int));
            break;
        case CONF_TYPE_STR:
        case CONF_TYPE_UTF8:
            put_asciz(bs, e->value_str.get());
            break;
        // Only this type carries its encoding flag, since for the other string types the key
        // already settles it.
        case CONF_TYPE_STR_AMBI:
            put_asciz(bs, e->value_str.get());
            put_bool(bs, e->value_utf8);
            break;
        case CONF_TYPE_FILENAME:
            filename_serialise(bs, e->value_fn.get());
            break;
        case CONF_TYPE_FONT:
            fontspec_serialise(bs, e->value_font.get());
            break;
        }
    }
    // The end mark cannot be confused with a key, as it lies far above N_CONFIG_OPTIONS.
    put_uint32(bs, 0xFFFFFFFFUL);
}

// Adds to conf without clearing it, replacing entries with the same key and subkey. Entries read
// before a failure stay in, so a caller that wants all or nothing should load into a fresh Conf.
bool conf_deserialise(Conf *conf, BinarySource *src) {
    unsigned long primary = get_uint32(src);
    if (get_err(src))
        return false;
    while (primary < N_CONFIG_OPTIONS) {
        int key = int(primary);
        entry_ptr e = entry_new(key);
        switch (subkey_type_of(key)) {
        case CONF_TYPE_INT:
            // Narrowing to 32 bits first restores negative numbers: -1 is written as 0xFFFFFFFF
            // and comes back as -1.
            e->subkey_int = int(uint32_t(get_uint32(src)));
            break;
        case CONF_TYPE_STR:
            e->set_subkey(get_asciz(src));
            break;
        }
        switch (value_type_of(key)) {
        case CONF_TYPE_BOOL:
            e->value_bool = get_bool(src);
            break;
        case CONF_TYPE_INT:
            e->value_int = int(uint32_t(get_uint32(src)));
            break;
        case CONF_TYPE_STR:
            e->value_str.reset(dupstr(get_asciz(src)));
            break;
        case CONF_TYPE_UTF8:
            e->value_str.reset(dupstr(get_asciz(src)));
            e->value_utf8 = true;
            break;
        case CONF_TYPE_STR_AMBI:
            e->value_str.reset(dupstr(get_asciz(src)));
            e->value_utf8 = get_bool(src);
            break;
        case CONF_TYPE_FILENAME:
            e->value_fn.reset(filename_deserialise(src));
            break;
        case CONF_TYPE_FONT:
            e->value_font.reset(fontspec_deserialise(src));
            break;
        }
        // Tested before the insert, so a record cut short never reaches conf.
        if (get_err(src))
            return false;
        conf_insert(conf, std::move(e));
        primary = get_uint32(src);
        if (get_err(src))
            return false;
    }
    // Any number outside the catalogue ends the loop, but only the end mark counts as success; an
    // unknown key makes the load fail.
    return primary == 0xFFFFFFFFUL;
}

// Skips obsolete rows, so an outdated saved value is never written again. Without a match it
// returns false and leaves *out alone.
bool conf_enum_map_to_storage(const ConfSaveEnumType *map, int value, int *out) {
    for (size_t i = 0; i < map->nvalues; i++) {
        if (!map->values[i].obsolete && map->values[i].confval == value) {
            *out = map->values[i].storageval;
            return true;
        }
    }
    return false;
}

// Obsolete rows count here. If 1 is saved as 5 and an obsolete row pairs 1 with 7, both 5 and 7
// load as 1, and the next save writes 5.
bool conf_enum_map_from_storage(const ConfSaveEnumType *map, int saved, int *out) {
    for (size_t i = 0; i < map->nvalues; i++) {
        if (map->values[i].storageval == saved) {
            *out = map->values[i].confval;
            return true;
        }
    }
    return false;
}
