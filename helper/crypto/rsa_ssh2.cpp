// The SSH-2 RSA algorithms: one implementation, three descriptors
// ("ssh-rsa", "rsa-sha2-256", "rsa-sha2-512") that differ only in the
// signature hash they imply.
#include <cstring>

#include "crypto/ct.h"
#include "crypto/hash.h"
#include "crypto/key_components.h"
#include "crypto/mpint.h"
#include "crypto/rsa.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

// DER DigestInfo prefixes, each with the 0x00 that ends the padding.
constexpr unsigned char sha1_prefix[] = {0x00, 0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B,
                                         0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
constexpr unsigned char sha256_prefix[] = {0x00, 0x30, 0x31, 0x30, 0x0D, 0x06, 0x09,
                                           0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04,
                                           0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
constexpr unsigned char sha512_prefix[] = {0x00, 0x30, 0x51, 0x30, 0x0D, 0x06, 0x09,
                                           0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04,
                                           0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

// One row per signature flavour: the flag that asks for it, its hash, the
// name signatures travel under, and its DigestInfo prefix.
struct rsa_sig_flavour {
    unsigned flag;
    const hash_desc *hash;
    // rsa2_sign writes this in front of the signature; rsa2_verify compares against the
    // algorithm's own ssh_id instead.
    const char *name;
    ptrlen prefix;
};

// The flag-0 row matches whatever flags are given, so it has to stay last: rsa_flavour_for_flags
// would never reach a row placed after it.
const rsa_sig_flavour rsa_flavours[] = {
    {SSH_AGENT_RSA_SHA2_256, &ssh_sha256, "rsa-sha2-256", {sha256_prefix, sizeof(sha256_prefix)}},
    {SSH_AGENT_RSA_SHA2_512, &ssh_sha512, "rsa-sha2-512", {sha512_prefix, sizeof(sha512_prefix)}},
    {0, &ssh_sha1, "ssh-rsa", {sha1_prefix, sizeof(sha1_prefix)}},
};

// The first row whose flag is set wins (SHA-256 before SHA-512); the SHA-1
// row, flag 0, is the fallback.
const rsa_sig_flavour *rsa_flavour_for_flags(unsigned flags) {
    for (const rsa_sig_flavour &f : rsa_flavours)
        if (f.flag == 0 || (flags & f.flag))
            return &f;
    vn_unreachable("no RSA signature flavour");
}

// Reads the flag word that rsa2_desc stored in extra, which lets the key's algorithm alone select
// a hash. Valid only for descriptors whose extra points to an unsigned.
unsigned rsa_implied_flags(const keyalg *alg) {
    return *static_cast<const unsigned *>(alg->extra);
}

// The bytes of an encoded signature that are not 0xFF filler: two leading bytes, the prefix and
// the hash. SHA-256 needs 2 + 20 + 32 = 54 and SHA-512 needs 86, so a 512-bit (64-byte) modulus
// can carry the first but not the second.
size_t rsa_fixed_parts(const rsa_sig_flavour *f) { return 2 + f->prefix.len + f->hash->hlen; }

rsa_key *rsa_of(keyobj *key) { return static_cast<rsa_key *>(key); }

// Rounds up, so a 2047-bit modulus still counts as 256 bytes.
size_t rsa_modulus_bytes(const rsa_key *key) { return (mp_get_nbits(key->modulus.get()) + 7) / 8; }

} // namespace

static ptrlen rsa_pkcs1_prefix_for_hash(const hash_desc *alg) {
    // Compared by name, so that a selector and the implementation it picked
    // give the same answer.
    for (const rsa_sig_flavour &f : rsa_flavours)
        if (!strcmp(f.hash->base_name, alg->base_name))
            return f.prefix;
    vn_unreachable("bad hash algorithm for RSA PKCS#1");
}

// The filler takes whatever the fixed parts leave: 256 bytes with SHA-256 give 256 - 54 = 202
// bytes of 0xFF. A modulus that is too short trips the assertion, so rsa2_sign and rsa2_verify
// compare its length with rsa_fixed_parts before calling.
secure_bytes rsa_pkcs1_signature_string(size_t nbytes, const hash_desc *alg, ptrlen data) {
    ptrlen prefix = rsa_pkcs1_prefix_for_hash(alg);
    size_t fixed_parts = 2 + prefix.len + alg->hlen;
    vn_assert(nbytes >= fixed_parts);
    size_t padding = nbytes - fixed_parts;

    secure_bytes out(nbytes);
    out[0] = 0x00;
    out[1] = 0x01;
    memset(out.data() + 2, 0xFF, padding);
    memcpy(out.data() + 2 + padding, prefix.ptr, prefix.len);
    hash_simple(alg, data, out.data() + 2 + padding + prefix.len);
    return out;
}

// The blob must say "ssh-rsa" whichever descriptor is passed as self, because the three algorithms
// share one public key format; only vt records which of them the key was loaded for. The key comes
// back without private numbers, so it can verify but not sign.
static keyobj *rsa2_new_pub(const keyalg *self, ptrlen data) {
    BinarySource src(data);
    if (!ptrlen_eq_string(get_string(&src), "ssh-rsa"))
        return nullptr;
    rsa_key_ptr key(rsa_key_new());
    key->vt = self;
    key->exponent.reset(get_mp_ssh2(&src));
    key->modulus.reset(get_mp_ssh2(&src));
    // A failed read leaves its error on the source, so one test after the last read covers them
    // all. The error is tested first, and the numbers are judged only if the reads succeeded.
    if (get_err(&src) || !rsa_public_numbers_ok(key->modulus.get(), key->exponent.get()))
        return nullptr;
    return key.release();
}

// The public half goes through rsa2_new_pub and gets its range check there. The private numbers
// follow in the order rsa2_private_blob writes them, and rsa_verify then decides whether the whole
// set is accepted. On failure the owning pointer frees the partly filled key.
static keyobj *rsa2_new_priv(const keyalg *self, ptrlen pub, ptrlen priv) {
    keyobj *k = rsa2_new_pub(self, pub);
    if (!k)
        return nullptr;
    rsa_key_ptr key(rsa_of(k));
    BinarySource src(priv);
    key->private_exponent.reset(get_mp_ssh2(&src));
    key->p.reset(get_mp_ssh2(&src));
    key->q.reset(get_mp_ssh2(&src));
    key->inverse_q_mod_p.reset(get_mp_ssh2(&src));
    if (get_err(&src) || !rsa_verify(key.get()))
        return nullptr;
    return key.release();
}

// The modulus comes before the exponent here, the reverse of the public blob, and the inverse
// comes before the primes; rsa2_openssh_blob writes the same order. The key is tied to ssh_rsa,
// which implies no flag, so the flags given at signing choose the hash.
static keyobj *rsa2_new_priv_openssh(const keyalg *, BinarySource *src) {
    rsa_key_ptr key(rsa_key_new());
    key->vt = &ssh_rsa;
    key->modulus.reset(get_mp_ssh2(src));
    key->exponent.reset(get_mp_ssh2(src));
    key->private_exponent.reset(get_mp_ssh2(src));
    key->inverse_q_mod_p.reset(get_mp_ssh2(src));
    key->p.reset(get_mp_ssh2(src));
    key->q.reset(get_mp_ssh2(src));
    if (get_err(src) || !rsa_public_numbers_ok(key->modulus.get(), key->exponent.get()) ||
        !rsa_verify(key.get()))
        return nullptr;
    return key.release();
}

static void rsa2_freekey(keyobj *key) { rsa_key_free(rsa_of(key)); }

// Returns null if the modulus has room for the signature these flags select, otherwise an
// allocated message that the caller must free.
static char *rsa2_invalid(keyobj *k, unsigned flags) {
    rsa_key *key = rsa_of(k);
    const rsa_sig_flavour *f = rsa_flavour_for_flags(flags);
    if (rsa_modulus_bytes(key) < rsa_fixed_parts(f))
        return dupprintf("%zu-bit RSA key is too short to generate %s signatures",
                         mp_get_nbits(key->modulus.get()), f->name);
    return nullptr;
}

static void rsa2_sign(keyobj *k, ptrlen data, unsigned flags, BinarySink *bs) {
    rsa_key *key = rsa_of(k);
    // The algorithm's own flag is merged in before the choice, so a key held as rsa-sha2-512 signs
    // with SHA-512 even when the caller passes 0.
    flags |= rsa_implied_flags(k->vt);
    const rsa_sig_flavour *f = rsa_flavour_for_flags(flags);
    size_t nbytes = rsa_modulus_bytes(key);

    put_stringz(bs, f->name);
    // A key too short for this hash (a small key file meeting a server
    // that asks for SHA-2) gets an empty signature the peer will refuse.
    if (nbytes < rsa_fixed_parts(f) || !key->private_exponent) {
        put_uint32(bs, 0);
        return;
    }

    // The encoding is a temporary that is wiped at the end of this statement, so no pointer into
    // it may be kept.
    mpint_ptr in(mp_from_bytes_be(
        make_ptrlen(rsa_pkcs1_signature_string(nbytes, f->hash, data).data(), nbytes)));
    mpint_ptr out(rsa_privkey_op(in.get(), key));

    // "ssh-rsa" signatures have always gone out without leading zeros;
    // the SHA-2 ones are fixed-length.
    size_t siglen = flags ? nbytes : (mp_get_nbits(out.get()) + 7) / 8;
    // If a 2048-bit key yields a 2040-bit result, plain ssh-rsa sends 255 bytes and the SHA-2
    // forms send 256, the first of them zero.
    put_uint32(bs, siglen);
    for (size_t i = siglen; i-- > 0;)
        put_byte(bs, (unsigned char)mp_get_byte(out.get(), i));
}

// Builds the full encoding it expects and compares that with the recovered block, rather than
// parsing the block, so filler and prefix must match as exactly as the hash. The signature is read
// as a number, so an ssh-rsa one sent without its leading zeros still verifies.
static bool rsa2_verify(keyobj *k, ptrlen sig, ptrlen data) {
    rsa_key *key = rsa_of(k);
    const rsa_sig_flavour *f = rsa_flavour_for_flags(rsa_implied_flags(k->vt));
    size_t nbytes = rsa_modulus_bytes(key);
    if (nbytes < rsa_fixed_parts(f))
        return false;

    BinarySource src(sig);
    ptrlen name = get_string(&src);
    ptrlen sigbytes = get_string(&src);
    if (get_err(&src) || !ptrlen_eq_string(name, k->vt->ssh_id))
        return false;

    mpint_ptr s(mp_from_bytes_be(sigbytes));
    // Refuses s >= n. Since s and s + n give the same result modulo n, accepting both would let
    // one signature take several forms.
    if (mp_cmp_hs(s.get(), key->modulus.get()))
        return false;
    mpint_ptr m(rsa_pubkey_op(s.get(), key));

    secure_bytes expected = rsa_pkcs1_signature_string(nbytes, f->hash, data);
    // Differences are collected over the whole block instead of stopping at the first. mp_get_byte
    // counts from the least significant byte, hence the reversed index.
    unsigned diff = 0;
    for (size_t i = 0; i < nbytes; i++)
        diff |= expected[i] ^ mp_get_byte(m.get(), nbytes - 1 - i);
    return diff == 0;
}

static void rsa2_public_blob(keyobj *k, BinarySink *bs) {
    rsa_key *key = rsa_of(k);
    put_stringz(bs, "ssh-rsa");
    put_mp_ssh2(bs, key->exponent.get());
    put_mp_ssh2(bs, key->modulus.get());
}

// Holds the private numbers only; rsa2_new_priv needs the public blob beside it to rebuild the
// key.
static void rsa2_private_blob(keyobj *k, BinarySink *bs) {
    rsa_key *key = rsa_of(k);
    put_mp_ssh2(bs, key->private_exponent.get());
    put_mp_ssh2(bs, key->p.get());
    put_mp_ssh2(bs, key->q.get());
    put_mp_ssh2(bs, key->inverse_q_mod_p.get());
}

static void rsa2_openssh_blob(keyobj *k, BinarySink *bs) {
    rsa_key *key = rsa_of(k);
    put_mp_ssh2(bs, key->modulus.get());
    put_mp_ssh2(bs, key->exponent.get());
    put_mp_ssh2(bs, key->private_exponent.get());
    put_mp_ssh2(bs, key->inverse_q_mod_p.get());
    put_mp_ssh2(bs, key->p.get());
    put_mp_ssh2(bs, key->q.get());
}

// The private exponent alone marks a private key; rsa2_sign tests the same field.
static bool rsa2_has_private(keyobj *k) { return rsa_of(k)->private_exponent != nullptr; }
static char *rsa2_cache_str(keyobj *k) { return rsastr_fmt(rsa_of(k)); }
static key_components *rsa2_components(keyobj *k) { return rsa_components(rsa_of(k)); }

// Parses the whole key to measure it, so a blob whose numbers are refused gives -1 rather than a
// size.
static int rsa2_pubkey_bits(const keyalg *self, ptrlen blob) {
    keyobj_ptr k(rsa2_new_pub(self, blob));
    if (!k)
        return -1;
    return int(mp_get_nbits(rsa_of(k.get())->modulus.get()));
}

static unsigned ssh_rsa_supported_flags(const keyalg *) {
    return SSH_AGENT_RSA_SHA2_256 | SSH_AGENT_RSA_SHA2_512;
}

static const char *ssh_rsa_alternate_ssh_id(const keyalg *, unsigned flags) {
    if (flags & SSH_AGENT_RSA_SHA2_512)
        return ssh_rsa_sha512.ssh_id;
    if (flags & SSH_AGENT_RSA_SHA2_256)
        return ssh_rsa_sha256.ssh_id;
    return ssh_rsa.ssh_id;
}

static char *rsa2_alg_desc(const keyalg *) { return dupstr("RSA"); }

static const unsigned rsa_sha1_flags = 0;
static const unsigned rsa_sha256_flags = SSH_AGENT_RSA_SHA2_256;
static const unsigned rsa_sha512_flags = SSH_AGENT_RSA_SHA2_512;

// The initialiser is positional and must follow the field order of keyalg exactly. Being
// constexpr, it lets the constinit tables below exist before any dynamic initialisation runs.
static constexpr keyalg rsa2_desc(const char *ssh_id, const unsigned *flags,
                                  unsigned (*supported_flags)(const keyalg *),
                                  const char *(*alternate_ssh_id)(const keyalg *, unsigned)) {
    return keyalg{rsa2_new_pub,      rsa2_new_priv,      rsa2_new_priv_openssh,
                  rsa2_freekey,      rsa2_invalid,       rsa2_sign,
                  rsa2_verify,       rsa2_public_blob,   rsa2_private_blob,
                  rsa2_openssh_blob, rsa2_has_private,   rsa2_cache_str,
                  rsa2_components,   nullkey_base_key,   nullptr,
                  nullptr,           nullptr,            nullptr,
                  rsa2_pubkey_bits,  supported_flags,    alternate_ssh_id,
                  rsa2_alg_desc,     nullkey_variable_size_yes, nullptr,
                  ssh_id,            "rsa2",             flags,
                  false,             nullptr};
}

constinit const keyalg ssh_rsa =
    rsa2_desc("ssh-rsa", &rsa_sha1_flags, ssh_rsa_supported_flags, ssh_rsa_alternate_ssh_id);
constinit const keyalg ssh_rsa_sha256 = rsa2_desc("rsa-sha2-256", &rsa_sha256_flags,
                                        nullkey_supported_flags, nullkey_alternate_ssh_id);
constinit const keyalg ssh_rsa_sha512 = rsa2_desc("rsa-sha2-512", &rsa_sha512_flags,
                                        nullkey_supported_flags, nullkey_alternate_ssh_id);

// Gives a public-only key for ssh_rsakex_encrypt, or null if the blob is refused. The caller owns
// it and releases it with ssh_rsakex_freekey.
rsa_key *ssh_rsakex_newkey(ptrlen data) {
    keyobj *k = rsa2_new_pub(&ssh_rsa, data);
    return k ? rsa_of(k) : nullptr;
}
