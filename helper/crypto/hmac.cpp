// HMAC (RFC 2104) over any hash_desc, and the HMAC rows of the MAC catalogue.
#include "crypto/mac.h"

#include <cstring>
#include <memory>
#include <string>

#include "runtime/memory.h"
#include "runtime/misc.h"

namespace {

struct hmac_extra {
    const hash_desc *hashalg_base; // usually a selector
    const char *suffix;
    const char *annotation; // null when none
};

// Four hash objects of one implementation. h_inner and h_outer hold the state after absorbing the
// padded key and change only when a key is set; h_live is h_inner plus the message so far. Results
// are built in h_work, so the other three survive them.
struct hmac final : mac_inst {
    const hash_desc *hashalg = nullptr; // the implementation the selector picked
    hash_ptr h_outer, h_inner, h_live;
    hash_ptr h_work; // where results are finished, so producing one allocates nothing
    secret_array<unsigned char, MAX_HASH_LEN> digest;
    std::string text_name;
    // hmac_new_from_hash's descriptor lives and dies with its object.
    mac_desc own_desc{};
    hmac_extra own_extra{};

    explicit hmac(const mac_desc *alg) : mac_inst(alg) {}
    void write(const void *data, size_t len) override { put_data(h_live.get(), data, len); }
};

// The first object resolves the selector; the other three are built from the real implementation
// it reports. They must match, because hmac_start and hmac_genresult copy states between them with
// that one implementation's copyfrom.
void hmac_init(hmac *ctx, const hmac_extra *extra) {
    ctx->h_outer = ssh_hash_make(extra->hashalg_base);
    ctx->hashalg = ssh_hash_alg(ctx->h_outer.get());
    ctx->h_inner = ssh_hash_make(ctx->hashalg);
    ctx->h_live = ssh_hash_make(ctx->hashalg);
    ctx->h_work = ssh_hash_make(ctx->hashalg);
    // hmac_key pads up to blocklen, so a hash without a block length cannot be used here.
    vn_assert(ctx->hashalg->blocklen);
    vn_assert(ctx->hashalg->hlen <= MAX_HASH_LEN);

    // "HMAC-" name suffix, then the annotations in parentheses.
    const char *a1 = extra->annotation, *a2 = ctx->hashalg->annotation;
    // Each separator appears only when needed: suffix "-96" with only the "bug-compatible"
    // annotation gives "HMAC-", the base name, then "-96 (bug-compatible)"; with two annotations a
    // comma joins them.
    sfree_ptr<char> name(dupprintf("HMAC-%s%s%s%s%s%s%s", ctx->hashalg->base_name, extra->suffix,
                                   a1 || a2 ? " (" : "", a1 ? a1 : "", a1 && a2 ? ", " : "",
                                   a2 ? a2 : "", a1 || a2 ? ")" : ""));
    ctx->text_name = name.get();
}

mac_inst *hmac_new(const mac_desc *alg, cipher_inst *) {
    auto ctx = std::make_unique<hmac>(alg);
    hmac_init(ctx.get(), static_cast<const hmac_extra *>(alg->extra));
    return ctx.release();
}

// The hash states and the digest buffer wipe themselves.
void hmac_free(mac_inst *m) { delete static_cast<hmac *>(m); }

// Absorbs exactly one block into each keyed state: the key, extended with zeros, XORed with 0x5c
// for outer and 0x36 for inner. A zero byte XORed with the constant is the constant itself, hence
// the plain padding. With SHA-256's 64-byte block, a 32-byte key is followed by 32 padding bytes.
// h_live is not touched, so hmac_start must follow before data are written.
void hmac_key(mac_inst *m, ptrlen key) {
    auto *ctx = static_cast<hmac *>(m);
    const unsigned char *kp = static_cast<const unsigned char *>(key.ptr);
    size_t klen = key.len;
    secret_array<unsigned char, MAX_HASH_LEN> hashed;
    if (klen > ctx->hashalg->blocklen) {
        // Keys longer than a block are replaced by their hash.
        hash_simple(ctx->hashalg, key, hashed);
        kp = hashed;
        // The padding lengths below are blocklen - klen in unsigned arithmetic, so this relies on
        // hlen being no larger than blocklen.
        klen = ctx->hashalg->hlen;
    }

    hashobj *outer = ctx->h_outer.get(), *inner = ctx->h_inner.get();
    ssh_hash_reset(outer);
    for (size_t i = 0; i < klen; i++)
        put_byte(outer, kp[i] ^ 0x5c);
    put_padding(outer, ctx->hashalg->blocklen - klen, 0x5c);

    ssh_hash_reset(inner);
    for (size_t i = 0; i < klen; i++)
        put_byte(inner, kp[i] ^ 0x36);
    put_padding(inner, ctx->hashalg->blocklen - klen, 0x36);
}

// Starts a message by copying the keyed inner state, which spares hashing the key again for each
// message and discards anything written to h_live before.
void hmac_start(mac_inst *m) {
    auto *ctx = static_cast<hmac *>(m);
    ctx->hashalg->copyfrom(ctx->h_live.get(), ctx->h_inner.get());
}

// Computes outer(key block, inner(key block, message)). The digest buffer first holds the inner
// hash, then is overwritten with the final one.
void hmac_genresult(mac_inst *m, unsigned char *out) {
    auto *ctx = static_cast<hmac *>(m);
    hashobj *work = ctx->h_work.get();
    // Digest a copy, so the live state can go on being fed (the CBC
    // framer's length search asks for a result after every block).
    ctx->hashalg->copyfrom(work, ctx->h_live.get());
    ssh_hash_digest(work, ctx->digest);
    ctx->hashalg->copyfrom(work, ctx->h_outer.get());
    put_data(work, ctx->digest, ctx->hashalg->hlen);
    ssh_hash_digest(work, ctx->digest);
    // The descriptor's length may be shorter than the hash: the "-96" rows copy only the first 12
    // of SHA-1's 20 bytes.
    memcpy(out, ctx->digest, size_t(m->vt->len));
    smemclr(ctx->digest, ctx->hashalg->hlen);
    ssh_hash_reset(work); // no copy of the keyed states left behind
}

const char *hmac_text_name(mac_inst *m) { return static_cast<hmac *>(m)->text_name.c_str(); }

// The initialiser is positional, so its order must follow the fields of mac_desc.
constexpr mac_desc hmac_desc(const char *name, const char *etm_name, int32_t len,
                             int32_t key_len, const hmac_extra *extra) {
    return mac_desc{hmac_new,     hmac_free,      hmac_key,     hmac_start,
                    hmac_genresult, nullmac_next_message, hmac_text_name,
                    name,         etm_name,       len,          key_len,
                    extra};
}

const hmac_extra ssh_hmac_sha512_extra = {&ssh_sha512, "", nullptr};
const hmac_extra ssh_hmac_sha256_extra = {&ssh_sha256, "", nullptr};
const hmac_extra ssh_hmac_md5_extra = {&ssh_md5, "", nullptr};
const hmac_extra ssh_hmac_sha1_extra = {&ssh_sha1, "", nullptr};
const hmac_extra ssh_hmac_sha1_96_extra = {&ssh_sha1, "-96", nullptr};
const hmac_extra ssh_hmac_sha1_buggy_extra = {&ssh_sha1, "", "bug-compatible"};
const hmac_extra ssh_hmac_sha1_96_buggy_extra = {&ssh_sha1, "-96", "bug-compatible"};

} // namespace

// Builds an HMAC with no catalogue row: names are null, and both output and key length equal the
// hash's hlen, so nothing is truncated. vt and the descriptor's extra point into the object
// itself, so it must stay at its heap address until freed.
mac_inst *hmac_new_from_hash(const hash_desc *hash) {
    auto ctx = std::make_unique<hmac>(nullptr);
    ctx->own_extra = hmac_extra{hash, "", nullptr};
    ctx->own_desc = hmac_desc(nullptr, nullptr, int32_t(hash->hlen), int32_t(hash->hlen),
                              &ctx->own_extra);
    ctx->vt = &ctx->own_desc;
    hmac_init(ctx.get(), &ctx->own_extra);
    return ctx.release();
}

const mac_desc ssh_hmac_sha512 =
    hmac_desc("hmac-sha2-512", "hmac-sha2-512-etm@openssh.com", 64, 64, &ssh_hmac_sha512_extra);
const mac_desc ssh_hmac_sha256 =
    hmac_desc("hmac-sha2-256", "hmac-sha2-256-etm@openssh.com", 32, 32, &ssh_hmac_sha256_extra);
const mac_desc ssh_hmac_md5 =
    hmac_desc("hmac-md5", "hmac-md5-etm@openssh.com", 16, 16, &ssh_hmac_md5_extra);
const mac_desc ssh_hmac_sha1 =
    hmac_desc("hmac-sha1", "hmac-sha1-etm@openssh.com", 20, 20, &ssh_hmac_sha1_extra);
const mac_desc ssh_hmac_sha1_96 =
    hmac_desc("hmac-sha1-96", "hmac-sha1-96-etm@openssh.com", 12, 20, &ssh_hmac_sha1_96_extra);
// The bug-compatible rows keep the ordinary names but take a 16-byte key instead of 20, and have
// no etm name.
const mac_desc ssh_hmac_sha1_buggy =
    hmac_desc("hmac-sha1", nullptr, 20, 16, &ssh_hmac_sha1_buggy_extra);
const mac_desc ssh_hmac_sha1_96_buggy =
    hmac_desc("hmac-sha1-96", nullptr, 12, 16, &ssh_hmac_sha1_96_buggy_extra);

const mac_desc *const macs[5] = {&ssh_hmac_sha256, &ssh_hmac_sha512, &ssh_hmac_sha1,
                                 &ssh_hmac_sha1_96, &ssh_hmac_md5};
// The MD5 row is the ordinary one, as its key is already 16 bytes.
const mac_desc *const buggymacs[3] = {&ssh_hmac_sha1_buggy, &ssh_hmac_sha1_96_buggy,
                                      &ssh_hmac_md5};
