// OpenSSH's bcrypt_pbkdf: a PBKDF2-like construction whose inner function
// is a bcrypt hash over the SHA-512 of the passphrase and of the salt.
#include <cstring>

#include "crypto/blowfish.h"
#include "crypto/hash.h"
#include "crypto/kdf.h"
#include "runtime/memory.h"

namespace {

constexpr size_t BCRYPT_HASHSIZE = 32;

void bcrypt_hash(const unsigned char *sha2pass, const unsigned char *sha2salt,
                 unsigned char *out) {
    static const char ciphertext[] = "OxychromaticBlowfishSwatDynamite";
    blowfish_ctx_ptr owner(blowfish_make_context());
    blowfish_ctx *ctx = owner.get();
    blowfish_initkey(ctx);
    // The first expansion mixes in both the password hash and the salt hash; the 64 pairs that
    // follow make the hash slow and must keep the order salt, then password.
    blowfish_expandkey(ctx, sha2pass, 64, sha2salt, 64);
    for (int i = 0; i < 64; i++) {
        blowfish_expandkey(ctx, sha2salt, 64, nullptr, 0);
        blowfish_expandkey(ctx, sha2pass, 64, nullptr, 0);
    }
    uint32_t cdata[BCRYPT_HASHSIZE / 4];
    // The 32-character text makes eight words, read big-endian here but written out little-endian
    // below.
    for (size_t i = 0; i < BCRYPT_HASHSIZE / 4; i++)
        cdata[i] = GET_32BIT_MSB_FIRST(ciphertext + 4 * i);
    for (int i = 0; i < 64; i++)
        for (size_t j = 0; j < BCRYPT_HASHSIZE / 4; j += 2)
            blowfish_encrypt(cdata[j], cdata[j + 1], cdata + j, ctx);
    for (size_t i = 0; i < BCRYPT_HASHSIZE / 4; i++)
        PUT_32BIT_LSB_FIRST(out + 4 * i, cdata[i]);
    smemclr(cdata, sizeof(cdata));
}

} // namespace

void openssh_bcrypt(ptrlen passphrase, ptrlen salt, int rounds, unsigned char *out,
                    size_t outbytes) {
    unsigned char sha2pass[64], sha2salt[64], tmp[BCRYPT_HASHSIZE], acc[BCRYPT_HASHSIZE];
    hash_simple(&ssh_sha512, passphrase, sha2pass);
    // Rounds up: 48 bytes need 2 blocks. A request for 0 still runs one block but writes nothing.
    size_t blocks = (outbytes + BCRYPT_HASHSIZE - 1) / BCRYPT_HASHSIZE;
    if (blocks == 0)
        blocks = 1;
    for (size_t n = 1; n <= blocks; n++) {
        memset(acc, 0, sizeof(acc));
        for (int r = 1; r <= rounds; r++) {
            hash_ptr h = ssh_hash_make(&ssh_sha512);
            // Only the first round takes the salt, with the block number from 1 so that blocks
            // differ; later rounds hash the previous result, kept in tmp.
            if (r == 1) {
                put_datapl(h.get(), salt);
                put_uint32(h.get(), n);
            } else {
                put_data(h.get(), tmp, sizeof(tmp));
            }
            ssh_hash_digest(h.get(), sha2salt);
            bcrypt_hash(sha2pass, sha2salt, tmp);
            for (size_t i = 0; i < sizeof(acc); i++)
                acc[i] ^= tmp[i];
        }
        // Output bytes are interleaved across blocks, as OpenSSH does.
        for (size_t i = 0; i < BCRYPT_HASHSIZE; i++) {
            // With 2 blocks, block 1 fills offsets 0, 2, 4 and block 2 fills 1, 3, 5; for 48 bytes
            // each gives its first 24 bytes and the rest are dropped.
            size_t dest = i * blocks + (n - 1);
            if (dest < outbytes)
                out[dest] = acc[i];
        }
    }
    smemclr(sha2pass, sizeof(sha2pass));
    smemclr(sha2salt, sizeof(sha2salt));
    smemclr(tmp, sizeof(tmp));
    smemclr(acc, sizeof(acc));
}

const char *openssh_bcrypt_rounds_bad(long long rounds) {
    // The message is a constant string, not to be freed. Taking a long long lets this catch values
    // too large for the int that openssh_bcrypt takes.
    if (rounds < 1)
        return "bcrypt round count must be at least 1";
    if (rounds > OPENSSH_BCRYPT_MAX_ROUNDS)
        return "bcrypt round count exceeds the limit of 65536";
    return nullptr;
}
