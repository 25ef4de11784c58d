// Settings from the application's frames and from session files. Input: an
// SSH string holding the frame's (key, value) pairs, then the session
// file's text.
//
// Invariants: a map that is not whole, strictly ascending and free of NUL
// is refused with an error text, and each pair of any other becomes the
// setting it names, key and value exactly as sent; the
// settings that the file with the pairs over it loads save to a file that
// loads back to the same settings; the serialised form of the
// settings reads back the same; an escaped map read from any text writes
// back to text that reads the same.
#include <cstring>
#include <map>
#include <string>

#include "frontend/session.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "runtime/memory.h"
#include "runtime/settings_codec.h"
#include "runtime/storage.h"
#include "runtime/strbuf.h"

namespace {

std::string serialised(Conf *conf) {
    strbuf_ptr sb = strbuf_make_nm();
    conf_serialise(sb.get(), conf);
    return std::string(sb->s, sb->len);
}

void write_session(const char *name, const void *data, size_t len) {
    char *path = make_filename(INDEX_SESSION, name);
    FILE *fp = fopen(path, "wb");
    FUZZ_CHECK(fp);
    fwrite(data, 1, len, fp);
    fclose(fp);
    safefree(path);
}

// The setting a pair should leave, per the rule the text form implies;
// false when the pair cannot be expressed (NUL bytes).
// The model of the frame's map: whole pairs, keys strictly ascending, no
// NUL; otherwise null. Keys and values are taken exactly as sent.
bool model_map(ptrlen pairs, std::map<std::string, std::string> *want) {
    BinarySource src(pairs);
    std::string previous;
    bool first = true;
    while (get_avail(&src) > 0) {
        ptrlen k = get_string(&src), v = get_string(&src);
        if (get_err(&src))
            return false;
        std::string ks(static_cast<const char *>(k.ptr), k.len);
        std::string vs(static_cast<const char *>(v.ptr), v.len);
        if (ks.find('\0') != std::string::npos || vs.find('\0') != std::string::npos)
            return false;
        if (!first && ks <= previous)
            return false;
        (*want)[ks] = vs;
        previous = ks;
        first = false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool dirs = [] {
        // Saving once makes the sessions folder.
        Conf *c = fuzz_default_conf();
        save_settings("fuzz-setup", c);
        conf_free(c);
        return true;
    }();
    (void)dirs;
    BinarySource src(make_ptrlen(data, size));
    ptrlen pairs = get_string(&src);
    ptrlen file = get_data(&src, get_avail(&src));

    BinarySource psrc(pairs);
    sfree_ptr<char> perr;
    settings_r *given = settings_from_pairs(&psrc, &perr);
    std::map<std::string, std::string> want;
    bool whole = model_map(pairs, &want);
    FUZZ_CHECK(whole == (given != nullptr));
    FUZZ_CHECK(whole == (perr == nullptr));
    if (!given)
        return 0;
    for (auto &[key, value] : want) {
        secret_str got = read_setting_s(given, key.c_str());
        FUZZ_CHECK(got && value == got.get());
    }

    write_session("fuzz", file.ptr, file.len);
    Conf *conf = conf_new();
    settings_r *h = open_settings_r("fuzz");
    FUZZ_CHECK(h);
    settings_r_merge(h, given);
    close_settings_r(given);
    load_open_settings(h, conf);
    close_settings_r(h);
    FUZZ_CHECK(!save_settings("fuzz-again", conf));
    Conf *again = conf_new();
    load_settings("fuzz-again", again);
    std::string a = serialised(conf), b = serialised(again);
    // A line break cannot be stored: a value keeps what comes before it.
    bool breaks = false;
    for (auto &[key, value] : want)
        breaks |= value.find_first_of("\r\n") != std::string::npos;
    FUZZ_CHECK(a == b || breaks);
    // What was saved once saves and loads unchanged.
    FUZZ_CHECK(!save_settings("fuzz-again", again));
    Conf *third = conf_new();
    load_settings("fuzz-again", third);
    FUZZ_CHECK(serialised(third) == b);
    conf_free(third);

    Conf *back = conf_new();
    BinarySource ssrc(make_ptrlen(a.data(), a.size()));
    FUZZ_CHECK(conf_deserialise(back, &ssrc));
    FUZZ_CHECK(serialised(back) == a);
    conf_free(back);
    conf_free(again);
    conf_free(conf);

    // The escaped map form on the file's text taken as one value.
    std::string text(static_cast<const char *>(file.ptr), file.len);
    text = text.substr(0, strlen(text.c_str()));
    auto items = map_items_from_text(text.c_str());
    std::string rewritten;
    for (size_t i = 0; i < items.size(); i++) {
        if (i)
            rewritten += ",";
        rewritten += map_item_to_text(items[i].first.c_str(), items[i].second.c_str());
    }
    FUZZ_CHECK(map_items_from_text(rewritten.c_str()) == items);
    return 0;
}
