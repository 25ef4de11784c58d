/*
 * Builds the component list of a key. Each adder goes through one helper that appends an entry
 * with both value pointers null, then fills the pointer that fits the type: str for text and
 * binary, mp for numbers. Values are duplicated on the way in, so the list owns what it holds and
 * a caller may free its own originals.
 */
#include "crypto/key_components.h"

#include "crypto/mpint.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

key_components *key_components_new() { return new key_components(); }

static key_component *key_components_append(key_components *kc, const char *name,
                                            KeyComponentType type) {
    // The pointer leads into the vector and holds only until the next append, so the adders use it
    // at once.
    return &kc->components.emplace_back(key_component{name, type, nullptr, nullptr});
}

void key_components_add_text_pl(key_components *kc, const char *name, ptrlen value) {
    key_components_append(kc, name, COMPONENT_TEXT)->str.reset(strbuf_dup_nm(value));
}

void key_components_add_text(key_components *kc, const char *name, const char *value) {
    key_components_add_text_pl(kc, name, ptrlen_from_asciz(value));
}

void key_components_add_binary(key_components *kc, const char *name, ptrlen value) {
    key_components_append(kc, name, COMPONENT_BINARY)->str.reset(strbuf_dup_nm(value));
}

void key_components_add_mp(key_components *kc, const char *name, const mpint *value) {
    key_components_append(kc, name, COMPONENT_MPINT)->mp.reset(mp_copy(value));
}

void key_components_add_uint(key_components *kc, const char *name, uint64_t value) {
    // A plain integer is stored as an mpint, so readers handle one number type.
    key_components_append(kc, name, COMPONENT_MPINT)->mp.reset(mp_from_integer(value));
}

void key_components_add_copy(key_components *kc, const char *name, const key_component *value) {
    switch (value->type) {
    case COMPONENT_TEXT:
    case COMPONENT_BINARY:
        key_components_append(kc, name, value->type)
            ->str.reset(strbuf_dup_nm(ptrlen_from_strbuf(value->str.get())));
        break;
    case COMPONENT_MPINT:
        key_components_add_mp(kc, name, value->mp.get());
        break;
    }
}

void key_components_free(key_components *kc) { delete kc; }
