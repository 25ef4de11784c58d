// Text encodings of the list and map settings, shared by the loader, the
// saver and their tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "settings.h"

// Reads a comma-separated preference list against a table: known names in
// text order, then every missing row placed by its anchor. Always one id
// per table row.
std::vector<int> prefs_from_text(const char *text, const keyvalwhere *table, size_t n);
// Names of the ids joined by ","; an id without a name is left out.
std::string prefs_to_text(const std::vector<int> &ids, const keyvalwhere *table, size_t n);

// Splits a map text into items at unescaped commas; a backslash takes the
// next character literally; the key ends at the first unescaped "=" and
// the value is everything after it ("a=b=c" is key "a", value "b=c").
std::vector<std::pair<std::string, std::string>> map_items_from_text(const char *text);
// One map item with ",", "=" and backslash escaped; a null value writes
// the key alone.
std::string map_item_to_text(const char *key, const char *value);

// Position of the kind letter (L, R or D) in a port-forwarding key: the
// first character, or the second after an address-family prefix "4", "6"
// or "A"; npos when the key is too short to have one.
size_t portfwd_kind_index(const char *key);
