// RSA key exchange: the client encrypts its secret to the server's
// temporary key with RSAES-OAEP (empty label, MGF1 on the method's hash).
#include <cstring>

#include "crypto/hash.h"
#include "crypto/mpint.h"
#include "crypto/random_pool.h"
#include "crypto/rsa.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

// Wraps a secret for the holder of an RSA private key and unwraps it again. Encryption lays out a
// k-byte block of zero byte, random seed, label hash, zero fill, 0x01 and secret, masks seed and
// data against each other, then applies the public key. Decryption undoes these steps in reverse
// and returns null on a mismatch. Both sides must use the same hash.
const rsa_kex_extra ssh_rsa_kex_sha256_extra = {2048};
const rsa_kex_extra ssh_rsa_kex_sha1_extra = {1024};

void ssh_rsakex_freekey(rsa_key *key) { rsa_key_free(key); }

int ssh_rsakex_klen(rsa_key *key) { return int(mp_get_nbits(key->modulus.get())); }

// MGF1: XOR H(seed || counter) into data, hlen bytes per counter value.
static void oaep_mask(const hash_desc *h, ptrlen seed, unsigned char *data, size_t len) {
    vn_assert(h->hlen <= MAX_HASH_LEN);
    // The seed is hashed once and that state copied per counter value. With a 32-byte hash, 223
    // bytes take seven rounds, the last using 31 bytes.
    hash_ptr base = ssh_hash_make(h);
    put_datapl(base.get(), seed);
    unsigned char block[MAX_HASH_LEN];
    for (uint32_t count = 0; len > 0; count++) {
        hash_ptr s(ssh_hash_copy(base.get()));
        put_uint32(s.get(), count);
        ssh_hash_digest(s.get(), block);
        size_t n = len < h->hlen ? len : h->hlen;
        for (size_t i = 0; i < n; i++)
            data[i] ^= block[i];
        data += n;
        len -= n;
    }
    smemclr(block, sizeof(block));
}

strbuf *ssh_rsakex_encrypt(rsa_key *key, const hash_desc *h, ptrlen in) {
    const size_t HLEN = h->hlen;
    const size_t k = (mp_get_nbits(key->modulus.get()) + 7) / 8;
    // With a 2048-bit modulus and a 32-byte hash, k is 256 and at most 190 bytes fit.
    vn_assert_msg(k >= 2 * HLEN + 2 && in.len > 0 && in.len <= k - 2 * HLEN - 2,
                  "in.len > 0 && in.len <= k - 2*HLEN - 2");

    strbuf *out = strbuf_new_nm();
    unsigned char *p = static_cast<unsigned char *>(strbuf_append(out, k));
    // The first byte stays zero, which keeps the number below the modulus, whose top byte is
    // nonzero.
    memset(p, 0, k);
    random_read(p + 1, HLEN);
    hash_simple(h, make_ptrlen("", 0), p + 1 + HLEN);
    p[k - in.len - 1] = 0x01;
    memcpy(p + k - in.len, in.ptr, in.len);

    oaep_mask(h, make_ptrlen(p + 1, HLEN), p + HLEN + 1, k - HLEN - 1);
    oaep_mask(h, make_ptrlen(p + HLEN + 1, k - HLEN - 1), p + 1, HLEN);

    mpint_ptr m(mp_from_bytes_be(make_ptrlen(p, k)));
    mpint_ptr c(rsa_pubkey_op(m.get(), key));
    for (size_t i = 0; i < k; i++)
        p[i] = (unsigned char)mp_get_byte(c.get(), k - 1 - i);
    return out;
}

mpint *ssh_rsakex_decrypt(rsa_key *key, const hash_desc *h, ptrlen ciphertext) {
    const size_t HLEN = h->hlen;
    const size_t k = (mp_get_nbits(key->modulus.get()) + 7) / 8;
    unsigned char labelhash[64];
    vn_assert(HLEN <= sizeof(labelhash));
    if (ciphertext.len != k || k < 2 * HLEN + 2)
        return nullptr;

    secure_bytes buf(k);
    unsigned char *p = buf.data();
    {
        mpint_ptr c(mp_from_bytes_be(ciphertext));
        mpint_ptr m(rsa_privkey_op(c.get(), key));
        for (size_t i = 0; i < k; i++)
            p[i] = (unsigned char)mp_get_byte(m.get(), k - 1 - i);
    }

    // The seed was masked last, so it is unmasked first; the data mask is derived from the clear
    // seed.
    oaep_mask(h, make_ptrlen(p + HLEN + 1, k - HLEN - 1), p + 1, HLEN);
    oaep_mask(h, make_ptrlen(p + 1, HLEN), p + HLEN + 1, k - HLEN - 1);

    if (p[0] != 0)
        return nullptr;
    hash_simple(h, make_ptrlen("", 0), labelhash);
    if (!smemeq(labelhash, p + 1 + HLEN, HLEN))
        return nullptr;
    size_t i = 1 + 2 * HLEN;
    while (i < k && p[i] == 0)
        i++;
    if (i >= k || p[i] != 0x01)
        return nullptr;
    i++;

    // The secret must be exactly one SSH-2 mpint, so whoever calls ssh_rsakex_encrypt has to pass
    // that encoding.
    BinarySource src(p + i, k - i);
    mpint_ptr x(get_mp_ssh2(&src));
    if (get_err(&src) || get_avail(&src) != 0)
        return nullptr;
    return x.release();
}
