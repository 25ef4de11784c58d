// Key blobs and signatures from the wire: every algorithm of the catalogue
// builds keys from any public blob, private blob and OpenSSH private
// record, and checks any signature over any data. FUZZ_KEYBLOB_CERTS
// picks the certificate rows (and then runs the certificate checks, the
// details shown to the user and the host-CA check); otherwise the plain
// rows.
//
// Input: one byte choosing the algorithm (low 7 bits) and whether an
// accepted private key signs (top bit: signing on the elliptic curves is
// slow under the sanitizers), then SSH strings: public blob,
// private blob, signature, signed data, and for certificates the principal,
// a CA record's permitted-host expression and a time (uint64).
//
// Invariants: a key re-serialises to a blob that builds the same key
// again; a private key accepted with its public half signs, and the
// signature verifies under it and under its public half alone; a
// certificate check says why it refuses, and a CA record never vouches for
// a host its expression does not permit.
#include <cstring>
#include <memory>
#include <string>

#include "crypto/key_components.h"
#include "crypto/keyalg.h"
#include "crypto/opensshcert.h"
#include "crypto/random_pool.h"
#include "fuzz_check.h"
#include "keys/keyfile.h"
#include "runtime/host_ca.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"

#ifndef FUZZ_KEYBLOB_CERTS
#define FUZZ_KEYBLOB_CERTS 0
#endif

namespace {

using key_ptr = std::unique_ptr<keyobj, keyobj_deleter>;

// Keys bigger than this cost the fuzzer more time than they find bugs.
constexpr size_t MAX_BLOB = 4096;

std::string pub_of(keyobj *k) {
    strbuf_ptr sb = strbuf_make();
    ssh_key_public_blob(k, sb.get());
    return std::string(sb->s, sb->len);
}

std::string priv_of(keyobj *k) {
    strbuf_ptr sb = strbuf_make_nm();
    ssh_key_private_blob(k, sb.get());
    return std::string(sb->s, sb->len);
}

ptrlen pl(const std::string &s) { return make_ptrlen(s.data(), s.size()); }

// What the program does with any public key it is shown.
void exercise_public(keyobj *k) {
    safefree(ssh_key_cache_str(k));
    key_components_free(ssh_key_components(k));
    fingerprints_ptr fps = ssh2_all_fingerprints(k);
    safefree(ssh_key_invalid(k, 0));
    std::string blob = pub_of(k);
    ssh_key_public_bits(ssh_key_alg(k), pl(blob));
}

void check_certificate(keyobj *k, ptrlen principal, ptrlen expression, uint64_t now) {
    std::string p(static_cast<const char *>(principal.ptr), principal.len);
    p = p.substr(0, strlen(p.c_str()));
    for (bool host : {false, true}) {
        ca_options opts{true, true, true};
        strbuf_ptr err = strbuf_make();
        bool ok = ssh_key_alg(k)->check_cert(k, host, pl(p), now, &opts, err.get());
        // A refusal says why; an acceptance says nothing.
        FUZZ_CHECK(ok == (err->len == 0));
    }
    strbuf_ptr id = strbuf_make();
    ssh_key_alg(k)->cert_id_string(k, id.get());
    opensshcert_cert_info_free(ssh_key_alg(k)->cert_info(k));

    // The host check through a CA record trusting this certificate's CA.
    host_ca *hca = host_ca_new();
    hca->name = "fuzz";
    hca->ca_public_key.reset(strbuf_new());
    ssh_key_alg(k)->ca_public_blob(k, hca->ca_public_key.get());
    std::string expr(static_cast<const char *>(expression.ptr), expression.len);
    hca->validity_expression = expr.c_str();
    hca->permit_rsa_sha256 = hca->permit_rsa_sha512 = true;
    strbuf_ptr err = strbuf_make();
    bool ok = opensshcert_check_host_with_cas(k, p.c_str(), 22, now, &hca, 1, err.get());
    FUZZ_CHECK(ok == (err->len == 0));
    if (ok) // no CA may vouch for a host its expression does not permit
        FUZZ_CHECK(cert_expr_match_str(hca->validity_expression->c_str(), p.c_str(), 22));
    host_ca_free(hca);
}

void fuzz_alg(const keyalg *alg, bool sign, BinarySource *src) {
    ptrlen pub = get_string(src), priv = get_string(src), sig = get_string(src),
           data = get_string(src), principal = get_string(src), expression = get_string(src);
    uint64_t now = get_uint64(src);
    if (pub.len > MAX_BLOB || priv.len > MAX_BLOB)
        return;

    key_ptr k(ssh_key_new_pub(alg, pub));
    ssh_key_public_bits(alg, pub);
    if (k) {
        FUZZ_CHECK(ssh_key_alg(k.get()) == alg && !ssh_key_has_private(k.get()));
        std::string blob = pub_of(k.get());
        key_ptr again(ssh_key_new_pub(alg, pl(blob)));
        FUZZ_CHECK(again && pub_of(again.get()) == blob);
        exercise_public(k.get());
        ssh_key_verify(k.get(), sig, data);
        if (alg->is_certificate)
            check_certificate(k.get(), principal, expression, now);
    }

    key_ptr kp(ssh_key_new_priv(alg, pub, priv));
    if (kp) {
        FUZZ_CHECK(ssh_key_has_private(kp.get()));
        std::string pb = pub_of(kp.get()), vb = priv_of(kp.get());
        key_ptr again(ssh_key_new_priv(alg, pl(pb), pl(vb)));
        FUZZ_CHECK(again && pub_of(again.get()) == pb && priv_of(again.get()) == vb);
        if (sign) {
            // An accepted private key signs, and what it signs verifies.
            strbuf_ptr s = strbuf_make();
            ssh_key_sign(kp.get(), data, 0, s.get());
            FUZZ_CHECK(ssh_key_verify(kp.get(), ptrlen_from_strbuf(s.get()), data));
            key_ptr pubonly(ssh_key_new_pub(alg, pl(pb)));
            FUZZ_CHECK(pubonly &&
                       ssh_key_verify(pubonly.get(), ptrlen_from_strbuf(s.get()), data));
        }
    }

    BinarySource osrc(priv);
    key_ptr ko(ssh_key_new_priv_openssh(alg, &osrc));
    if (ko && !get_err(&osrc)) {
        strbuf_ptr ob = strbuf_make_nm();
        ssh_key_openssh_blob(ko.get(), ob.get());
        BinarySource again_src(ptrlen_from_strbuf(ob.get()));
        key_ptr again(ssh_key_new_priv_openssh(alg, &again_src));
        FUZZ_CHECK(again && !get_err(&again_src) && get_avail(&again_src) == 0);
        FUZZ_CHECK(pub_of(again.get()) == pub_of(ko.get()));
        FUZZ_CHECK(priv_of(again.get()) == priv_of(ko.get()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool random_ready = false;
    if (!random_ready) {
        random_ref();
        random_ready = true;
        opensshcert_fingerprint_blob = ssh2_fingerprint_blob;
    }
    if (size < 1)
        return 0;
    const keyalg *rows[32];
    size_t n = 0;
    for (size_t i = 0; i < n_keyalgs; i++)
        if (all_keyalgs[i]->is_certificate == bool(FUZZ_KEYBLOB_CERTS))
            rows[n++] = all_keyalgs[i];
    BinarySource src(make_ptrlen(data + 1, size - 1));
    fuzz_alg(rows[(data[0] & 0x7F) % n], data[0] & 0x80, &src);
    return 0;
}
