/*
 * Resolves a selector to the first candidate the processor can run, and builds the copying,
 * non-destructive and one-shot digests from the descriptor's own operations.
 */
#include "crypto/hash_common.h"

hashobj *hash_select(const hash_desc *selector, const char *failmsg) {
    for (auto *const *p = static_cast<const hash_desc *const *>(selector->extra); *p; p++) {
        if (hash_impl_available(*p)) {
            hashobj *h = (*p)->new_(*p);
            // The candidate has just passed its availability check, so a null object is not an
            // expected refusal here.
            vn_assert(h);
            ssh_hash_reset(h);
            return h;
        }
    }
    vn_unreachable(failmsg);
}

hashobj *ssh_hash_copy(hashobj *h) {
    // Make the copy with the real implementation, never through a selector.
    hashobj *c = h->vt->new_(h->vt);
    vn_assert(c);
    c->vt->copyfrom(c, h);
    return c;
}

// Only the copy is finished and freed, so h can take more data.
void ssh_hash_digest_nondestructive(hashobj *h, unsigned char *out) {
    ssh_hash_final(ssh_hash_copy(h), out);
}

void ssh_hash_final(hashobj *h, unsigned char *out) {
    ssh_hash_digest(h, out);
    ssh_hash_free(h);
}

void hash_simple(const hash_desc *alg, ptrlen data, void *out) {
    hashobj *h = ssh_hash_new(alg);
    put_datapl(h, data);
    ssh_hash_final(h, static_cast<unsigned char *>(out));
}
