// Hybrid post-quantum key exchange. The client makes a KEM key pair and
// decapsulates the server's ciphertext; the server encapsulates to the
// client's key. Both run the classical agreement alongside and hand the
// transport K = H(K_pq || K_cl) as an SSH string.
#include "crypto/hybrid.h"

#include <cstddef>
#include <memory>

#include "crypto/mpint.h"
#include "runtime/defs.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

// The last field must fit the classical curve: 32 bytes for Curve25519 and P-256, 48 for P-384.
// The first field fixes the length of K, so SHA-512 here gives 64 bytes.
const hybrid_desc ssh_ntru_curve25519_hybrid = {&ssh_sha512, &ssh_ntru, &ssh_ec_kex_curve25519,
                                                reformat_mpint_be_32};
const hybrid_desc ssh_mlkem768_curve25519_hybrid = {&ssh_sha256, &ssh_mlkem768,
                                                    &ssh_ec_kex_curve25519, reformat_mpint_be_32};
const hybrid_desc ssh_mlkem1024_p384_hybrid = {&ssh_sha384, &ssh_mlkem1024, &ssh_ec_kex_nistp384,
                                               reformat_mpint_be_48};
const hybrid_desc ssh_mlkem768_p256_hybrid = {&ssh_sha256, &ssh_mlkem768, &ssh_ec_kex_nistp256,
                                              reformat_mpint_be_32};

// An mpint's length varies with its value: a 32-byte secret with its top bit set carries an extra
// zero byte, and one with leading zeros is shorter. Both peers must hash identical bytes, so the
// number is parsed and written out again at fixed width. n must cover the whole value, as higher
// bytes are not written.
void reformat_mpint_be(ptrlen input, BinarySink *output, size_t n) {
    BinarySource source(input), *src = &source;
    mpint_ptr value(get_mp_ssh2(src));
    vn_assert(!get_err(src));
    vn_assert(get_avail(src) == 0);
    // Byte 0 is the least significant, so for n = 32 the loop writes byte 31 first. Decrementing
    // inside the test lets the unsigned index stop cleanly at zero.
    for (size_t i = n; i-- > 0;)
        put_byte(output, static_cast<unsigned char>(mp_get_byte(value.get(), i)));
}

void reformat_mpint_be_32(ptrlen input, BinarySink *output) { reformat_mpint_be(input, output, 32); }
void reformat_mpint_be_48(ptrlen input, BinarySink *output) { reformat_mpint_be(input, output, 48); }

namespace {

// Valid only for rows whose extra is a hybrid_desc. The classical rows keep a different record
// there, and the cast checks nothing.
const hybrid_desc *alg_of(const kex_desc *kex) {
    return static_cast<const hybrid_desc *>(kex->extra);
}

// The downcast is unchecked: key must have been created by the new function that belongs to the
// same State.
template <class State> State *container(ecdh_key *key) { return static_cast<State *>(key); }

struct ecdh_key_deleter {
    void operator()(ecdh_key *key) const { ecdh_key_free(key); }
};
using ecdh_key_ptr = std::unique_ptr<ecdh_key, ecdh_key_deleter>;

// The part both halves share: pq_len bytes of the peer's value go to the
// KEM step, which writes K_pq into the hash; the rest is the peer's
// classical value. Appends nothing unless both halves succeed.
template <class PqStep>
bool hybrid_getkey(const hybrid_desc *alg, ecdh_key *classical, ptrlen remote, size_t pq_len,
                   PqStep pq_step, BinarySink *bs) {
    hash_ptr h = ssh_hash_make(alg->combining_hash);
    BinarySource src(remote);
    // A peer value shorter than pq_len sets the source's error flag, so the flag is tested before
    // pq_part is used.
    ptrlen pq_part = get_data(&src, pq_len);
    if (get_err(&src))
        return false;
    if (!pq_step(h.get(), pq_part))
        return false;

    strbuf_ptr classical_secret = strbuf_make();
    // Everything after the KEM part goes to the classical method, which judges its length and
    // validity. With an ML-KEM-768 ciphertext of 1088 bytes and a Curve25519 value of 32, remote
    // is 1120 bytes.
    ptrlen classical_part = make_ptrlen(get_ptr(&src), get_avail(&src));
    if (!ecdh_key_getkey(classical, classical_part, classical_secret.get()))
        return false;
    // K_pq is already in the hash, so this order gives K_pq || K_cl. The input is 32 + 32 bytes,
    // or 32 + 48 with P-384.
    alg->reformat(ptrlen_from_strbuf(classical_secret.get()), h.get());
    classical_secret.reset();

    unsigned char digest[MAX_HASH_LEN];
    ssh_hash_digest(h.get(), digest);
    h.reset();
    const size_t hlen = alg->combining_hash->hlen;
    // K goes out as a string, not an mpint: SHA-256 gives the length 00 00 00 20 and then all 32
    // bytes, leading zeros included.
    put_uint32(bs, hlen);
    put_data(bs, digest, hlen);
    smemclr(digest, sizeof(digest));
    return true;
}

// --- client ---------------------------------------------------------------------

// The secret parts (the KEM decapsulation key, the classical private
// value) are wiped by their own owners.
struct hybrid_client_state final : ecdh_key {
    const hybrid_desc *alg = nullptr;
    // Filled once by new, so that getpublic sends the same key each time.
    strbuf_ptr pq_ek;
    kem_dk_ptr pq_dk;
    ecdh_key_ptr classical;
};

ecdh_key *hybrid_client_new(const kex_desc *kex, bool is_server) {
    vn_assert(!is_server);
    auto s = std::make_unique<hybrid_client_state>();
    s->alg = alg_of(kex);
    s->vt = &hybrid_client_vt;
    // The KEM key pair is made now, before anything is sent.
    s->pq_ek = strbuf_make();
    s->pq_dk.reset(kem_keygen(s->alg->pq_alg, s->pq_ek.get()));
    s->classical.reset(ecdh_key_new(s->alg->classical_alg, false));
    return s.release(); // the vtable's free deletes it
}

void hybrid_client_free(ecdh_key *key) { delete container<hybrid_client_state>(key); }

void hybrid_client_getpublic(ecdh_key *key, BinarySink *bs) {
    hybrid_client_state *s = container<hybrid_client_state>(key);
    // The KEM part goes first because the server's hybrid_getkey splits the message at ek_len from
    // the front.
    put_datapl(bs, ptrlen_from_strbuf(s->pq_ek.get()));
    ecdh_key_getpublic(s->classical.get(), bs);
}

bool hybrid_client_getkey(ecdh_key *key, ptrlen remote, BinarySink *bs) {
    hybrid_client_state *s = container<hybrid_client_state>(key);
    auto decaps = [s](hashobj *h, ptrlen ciphertext) {
        return kem_decaps(s->pq_dk.get(), h, ciphertext);
    };
    // A tampered ciphertext of the right length does not fail here. It yields an unrelated secret,
    // so the two sides end up with different K.
    return hybrid_getkey(s->alg, s->classical.get(), remote, s->alg->pq_alg->c_len, decaps, bs);
}

// --- server ---------------------------------------------------------------------

struct hybrid_server_state final : ecdh_key {
    const hybrid_desc *alg = nullptr;
    // Empty until getkey has succeeded. The server must therefore call getkey before getpublic,
    // whereas the client can send its public value first.
    strbuf_ptr pq_ciphertext;
    ecdh_key_ptr classical;
};

ecdh_key *hybrid_server_new(const kex_desc *kex, bool is_server) {
    vn_assert(is_server);
    auto s = std::make_unique<hybrid_server_state>();
    s->alg = alg_of(kex);
    s->vt = &hybrid_server_vt;
    s->pq_ciphertext = strbuf_make_nm();
    s->classical.reset(ecdh_key_new(s->alg->classical_alg, true));
    return s.release(); // the vtable's free deletes it
}

void hybrid_server_free(ecdh_key *key) { delete container<hybrid_server_state>(key); }

void hybrid_server_getpublic(ecdh_key *key, BinarySink *bs) {
    hybrid_server_state *s = container<hybrid_server_state>(key);
    put_datapl(bs, ptrlen_from_strbuf(s->pq_ciphertext.get()));
    ecdh_key_getpublic(s->classical.get(), bs);
}

bool hybrid_server_getkey(ecdh_key *key, ptrlen remote, BinarySink *bs) {
    hybrid_server_state *s = container<hybrid_server_state>(key);
    const kem_desc *kem = s->alg->pq_alg;
    // A ciphertext from an earlier, failed attempt must not be sent.
    strbuf_shrink_to(s->pq_ciphertext.get(), 0);
    auto encaps = [s, kem](hashobj *h, ptrlen ek) {
        return kem_encaps(kem, s->pq_ciphertext.get(), h, ek);
    };
    const bool ok = hybrid_getkey(s->alg, s->classical.get(), remote, kem->ek_len, encaps, bs);
    // Encapsulation may have succeeded before the classical half failed, leaving a ciphertext
    // behind.
    if (!ok)
        strbuf_shrink_to(s->pq_ciphertext.get(), 0);
    return ok;
}

// The object returned carries the client or server table in its vt, so later calls through the key
// never come back to the selector.
ecdh_key *hybrid_selector_new(const kex_desc *kex, bool is_server) {
    return is_server ? hybrid_server_new(kex, true) : hybrid_client_new(kex, false);
}

// Matches by descriptor address, not by curve. A hybrid built on another classical row needs a
// branch here, or asking for its description ends in vn_unreachable.
const char *classical_name(const kex_desc *classical) {
    if (classical == &ssh_ec_kex_curve25519)
        return "Curve25519";
    if (classical == &ssh_ec_kex_nistp256)
        return "NIST P256";
    if (classical == &ssh_ec_kex_nistp384)
        return "NIST P384";
    vn_unreachable("don't have a name for this classical alg");
}

} // namespace

sfree_ptr<char> hybrid_description(const kex_desc *kex) {
    const hybrid_desc *alg = alg_of(kex);
    return sfree_ptr<char>(dupprintf("%s / %s hybrid key exchange", alg->pq_alg->description,
                                     classical_name(alg->classical_alg)));
}

// The null slots are never reached through a key, since no key is given this table as its vt.
const ecdhkex_desc hybrid_selector_vt = {
    hybrid_selector_new, nullptr, nullptr, nullptr, hybrid_description, 4,
};
const ecdhkex_desc hybrid_client_vt = {
    hybrid_client_new,    hybrid_client_free, hybrid_client_getpublic,
    hybrid_client_getkey, hybrid_description, 4,
};
const ecdhkex_desc hybrid_server_vt = {
    hybrid_server_new,    hybrid_server_free, hybrid_server_getpublic,
    hybrid_server_getkey, hybrid_description, 4,
};
