// The transient host-key cache: at most one public blob per host-key
// algorithm, ordered by the algorithm's SSH name.
#include <map>
#include <string>

#include "crypto/keyalg.h"
#include "runtime/strbuf.h"
#include "ssh/transient_hostkey.h"

struct ssh_transient_hostkey_cache {
    // The cache never frees alg, so the algorithm description must outlive the entry.
    struct Entry {
        const keyalg *alg;
        std::string blob;
    };
    std::map<std::string, Entry> entries; // by SSH name
};

namespace {
std::string public_blob_of(keyobj *key) {
    strbuf_ptr sb = strbuf_make();
    ssh_key_public_blob(key, sb.get());
    // Copied by length, since a key blob is binary and can contain zero bytes.
    return std::string(sb->s, sb->len);
}
} // namespace

ssh_transient_hostkey_cache *ssh_transient_hostkey_cache_new() {
    return new ssh_transient_hostkey_cache;
}

void ssh_transient_hostkey_cache_free(ssh_transient_hostkey_cache *thc) { delete thc; }

// A second key for the same algorithm name replaces the first, so only the latest one verifies.
void ssh_transient_hostkey_cache_add(ssh_transient_hostkey_cache *thc, keyobj *key) {
    const keyalg *alg = ssh_key_alg(key);
    thc->entries.insert_or_assign(alg->ssh_id, ssh_transient_hostkey_cache::Entry{
                                                   alg, public_blob_of(key)});
}

// An algorithm with no entry counts as a mismatch. Both the algorithm pointer and the whole public
// blob must agree.
bool ssh_transient_hostkey_cache_verify(ssh_transient_hostkey_cache *thc, keyobj *key) {
    auto it = thc->entries.find(ssh_key_alg(key)->ssh_id);
    return it != thc->entries.end() && it->second.alg == ssh_key_alg(key) &&
           it->second.blob == public_blob_of(key);
}

// Tells only that some key is held for this algorithm; comparing the key itself is left to
// ssh_transient_hostkey_cache_verify.
bool ssh_transient_hostkey_cache_has(ssh_transient_hostkey_cache *thc, const keyalg *alg) {
    auto it = thc->entries.find(alg->ssh_id);
    return it != thc->entries.end() && it->second.alg == alg;
}

bool ssh_transient_hostkey_cache_non_empty(ssh_transient_hostkey_cache *thc) {
    return !thc->entries.empty();
}
