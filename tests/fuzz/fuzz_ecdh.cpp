// A key-exchange peer's public value, for every elliptic-curve and hybrid
// method, on either side (the server side of a hybrid decodes the client's
// KEM key, the client side the server's ciphertext). The first byte picks
// the method and side; its top bit also runs a second, honest exchange,
// whose two ends must agree.
//
// Invariants: a refused value appends nothing, an accepted one appends the
// secret; honest ends derive the same secret.
#include <cstring>
#include <string>

#include "crypto/ecdh.h"
#include "crypto/kex.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "runtime/strbuf.h"

namespace {

const kex_desc *const methods[] = {
    &ssh_ec_kex_curve25519,   &ssh_ec_kex_curve448,     &ssh_ec_kex_nistp256,
    &ssh_ec_kex_nistp384,     &ssh_ec_kex_nistp521,     &ssh_mlkem768_curve25519,
    &ssh_mlkem1024_p384,      &ssh_mlkem768_p256,       &ssh_ntru_curve25519,
};

std::string pub_of(ecdh_key *k) {
    strbuf_ptr sb = strbuf_make();
    ecdh_key_getpublic(k, sb.get());
    return std::string(sb->s, sb->len);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    fuzz_random_ready();
    const size_t n = sizeof(methods) / sizeof(methods[0]);
    const kex_desc *kex = methods[(data[0] & 0x3F) % n];
    bool server = data[0] & 0x40, honest = data[0] & 0x80;
    ptrlen remote = make_ptrlen(data + 1, size - 1);

    ecdh_key *k = ecdh_key_new(kex, server);
    std::string pub = pub_of(k);
    FUZZ_CHECK(!pub.empty() && pub == pub_of(k));
    strbuf_ptr secret = strbuf_make_nm();
    bool ok = ecdh_key_getkey(k, remote, secret.get());
    FUZZ_CHECK(ok == (secret->len > 0));
    ecdh_key_free(k);

    if (honest) {
        // The client speaks first; the server answers its value.
        ecdh_key *c = ecdh_key_new(kex, false), *s = ecdh_key_new(kex, true);
        std::string cpub = pub_of(c);
        strbuf_ptr ks = strbuf_make_nm(), kc = strbuf_make_nm();
        FUZZ_CHECK(ecdh_key_getkey(s, make_ptrlen(cpub.data(), cpub.size()), ks.get()));
        std::string spub = pub_of(s);
        FUZZ_CHECK(ecdh_key_getkey(c, make_ptrlen(spub.data(), spub.size()), kc.get()));
        FUZZ_CHECK(ks->len == kc->len && !memcmp(ks->s, kc->s, ks->len));
        ecdh_key_free(c);
        ecdh_key_free(s);
    }
    return 0;
}
