#include "crypto/key_components.h"

#include "crypto/mpint.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

key_components *key_components_new() {
    key_components *kc = snew<key_components>();
    kc->ncomponents = 0;
    kc->componentsize = 0;
    kc->components = nullptr;
    return kc;
}

static key_component *key_components_append(key_components *kc, const char *name,
                                            KeyComponentType type) {
    sgrowarray(kc->components, kc->componentsize, kc->ncomponents);
    key_component *c = &kc->components[kc->ncomponents++];
    c->name = dupstr(name);
    c->type = type;
    c->str = nullptr;
    c->mp = nullptr;
    return c;
}

void key_components_add_text_pl(key_components *kc, const char *name, ptrlen value) {
    key_components_append(kc, name, COMPONENT_TEXT)->str = strbuf_dup_nm(value);
}

void key_components_add_text(key_components *kc, const char *name, const char *value) {
    key_components_add_text_pl(kc, name, ptrlen_from_asciz(value));
}

void key_components_add_binary(key_components *kc, const char *name, ptrlen value) {
    key_components_append(kc, name, COMPONENT_BINARY)->str = strbuf_dup_nm(value);
}

void key_components_add_mp(key_components *kc, const char *name, const mpint *value) {
    key_components_append(kc, name, COMPONENT_MPINT)->mp = mp_copy(value);
}

void key_components_add_uint(key_components *kc, const char *name, uint64_t value) {
    key_components_append(kc, name, COMPONENT_MPINT)->mp = mp_from_integer(value);
}

void key_components_add_copy(key_components *kc, const char *name, const key_component *value) {
    switch (value->type) {
    case COMPONENT_TEXT:
    case COMPONENT_BINARY:
        key_components_append(kc, name, value->type)->str =
            strbuf_dup_nm(ptrlen_from_strbuf(value->str));
        break;
    case COMPONENT_MPINT:
        key_components_add_mp(kc, name, value->mp);
        break;
    }
}

void key_components_free(key_components *kc) {
    for (size_t i = 0; i < kc->ncomponents; i++) {
        key_component *c = &kc->components[i];
        safefree(c->name);
        if (c->str)
            strbuf_free(c->str);
        if (c->mp)
            mp_free(c->mp);
    }
    safefree(kc->components);
    safefree(kc);
}
