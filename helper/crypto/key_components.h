// key_components: the named numbers and texts of a key, in the order the
// algorithm lists them, for display and export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/mpint.h"
#include "runtime/marshal.h"
#include "runtime/strbuf.h"
#include "runtime/memory.h"

enum KeyComponentType {
    COMPONENT_TEXT = 0,
    COMPONENT_BINARY = 1,
    COMPONENT_MPINT = 2,
};

// A component may be secret (a private number, a private key's bytes): its
// value lives in a wiping buffer or a number that is wiped when freed.
struct key_component {
    std::string name;
    KeyComponentType type;
    strbuf_ptr str; // text and binary components (a wiping buffer)
    mpint_ptr mp;   // number components
};

struct key_components {
    std::vector<key_component> components;
};

key_components *key_components_new();
void key_components_add_text(key_components *kc, const char *name, const char *value);
void key_components_add_text_pl(key_components *kc, const char *name, ptrlen value);
void key_components_add_binary(key_components *kc, const char *name, ptrlen value);
void key_components_add_mp(key_components *kc, const char *name, const mpint *value);
void key_components_add_uint(key_components *kc, const char *name, uint64_t value);
void key_components_add_copy(key_components *kc, const char *name, const key_component *value);
void key_components_free(key_components *kc);

using key_components_deleter = free_with<key_components_free>;
