/*
 * Runs the helper's own loader and name tables on plain strings, so that a test can compare
 * results without touching the helper's types. Pairs are packed into one byte payload, read into a
 * settings handle, loaded into a fresh conf and serialised; the two lookups copy numbers or names
 * out of the helper's tables. The functions here keep no state between calls.
 */
#include "helper_settings_oracle.h"

#include <cstdint>
#include <iterator>

#include "runtime/conf.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "runtime/strbuf.h"

namespace helperoracle {
namespace {

std::string lengthPrefixed(const std::string &s) {
    const auto n = std::uint32_t(s.size());
    // The length goes first as four bytes, highest first, so "abc" becomes 0, 0, 0, 3 and then its
    // three letters.
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + s;
}

} // namespace

std::string loaded(const Pairs &pairs) {
    std::string payload;
    for (const auto &[key, value] : pairs)
        payload += lengthPrefixed(key) + lengthPrefixed(value);
    BinarySource src(make_ptrlen(payload.data(), payload.size()));
    // The catalogue sends sorted, unique keys, which the loader requires.
    sfree_ptr<char> error;
    settings_r *handle = settings_from_pairs(&src, &error);
    if (!handle)
        return "refused: " + std::string(error ? error.get() : "settings refused");
    conf_ptr conf(conf_new());
    load_open_settings(handle, conf.get());
    close_settings_r(handle);
    strbuf_ptr out = strbuf_make();
    conf_serialise(out.get(), conf.get());
    return std::string(reinterpret_cast<const char *>(out->u), out->len);
}

std::optional<std::vector<int>> enumSavedValues(const std::string &keyword) {
    const int key = conf_key_by_keyword(keyword.c_str());
    // A negative key must be ruled out first, because it would index before the start of the
    // table.
    if (key < 0 || !conf_key_info[key].storage_enum)
        return std::nullopt;
    const ConfSaveEnumType *map = conf_key_info[key].storage_enum;
    std::vector<int> values;
    for (size_t i = 0; i < map->nvalues; i++)
        if (!map->values[i].obsolete)
            values.push_back(map->values[i].storageval);
    return values;
}

std::vector<std::string> preferenceNames(const std::string &keyword) {
    const keyvalwhere *table = nullptr;
    size_t count = 0;
    if (keyword == "Cipher") {
        table = ciphernames;
        count = std::size(ciphernames);
    } else if (keyword == "HostKey") {
        table = hknames;
        count = std::size(hknames);
    } else if (keyword == "KEX") {
        table = kexnames;
        count = std::size(kexnames);
    }
    std::vector<std::string> names;
    // An unknown keyword leaves count at 0, so the null table is never read.
    for (size_t i = 0; i < count; i++)
        names.emplace_back(table[i].s);
    return names;
}

} // namespace helperoracle
