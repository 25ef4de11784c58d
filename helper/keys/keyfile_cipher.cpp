// The bulk ciphers of the key files, one object per call so that no key
// schedule outlives the operation.
#include <cstring>

#include "crypto/cipher.h"
#include "keys/zvk.h"
#include "runtime/memory.h"

namespace {

void run_cipher(const cipher_desc *alg, const void *key, const void *iv, void *blk, int len,
                bool encrypt) {
    cipher_ptr c = ssh_cipher_make(alg);
    ssh_cipher_setkey(c.get(), key);
    ssh_cipher_setiv(c.get(), iv);
    if (encrypt)
        ssh_cipher_encrypt(c.get(), blk, len);
    else
        ssh_cipher_decrypt(c.get(), blk, len);
}

// SSH-1's triple DES takes a 16-byte key as the three DES keys K1, K2, K1.
void run_des3_ssh1(const void *key, void *blk, int len, bool encrypt) {
    unsigned char full[24], iv[8] = {0};
    memcpy(full, key, 16);
    memcpy(full + 16, key, 8);
    cipher_ptr c = ssh_cipher_make(&ssh_3des_ssh1);
    ssh_cipher_setkey(c.get(), full);
    smemclr(full, sizeof(full));
    ssh_cipher_setiv(c.get(), iv);
    if (encrypt)
        ssh_cipher_encrypt(c.get(), blk, len);
    else
        ssh_cipher_decrypt(c.get(), blk, len);
}

} // namespace

void aes256_encrypt_pubkey(const void *key, const void *iv, void *blk, int len) {
    run_cipher(&ssh_aes256_cbc, key, iv, blk, len, true);
}
void aes256_decrypt_pubkey(const void *key, const void *iv, void *blk, int len) {
    run_cipher(&ssh_aes256_cbc, key, iv, blk, len, false);
}
void des3_encrypt_pubkey_ossh(const void *key, const void *iv, void *blk, int len) {
    run_cipher(&ssh_3des_ssh2, key, iv, blk, len, true);
}
void des3_decrypt_pubkey_ossh(const void *key, const void *iv, void *blk, int len) {
    run_cipher(&ssh_3des_ssh2, key, iv, blk, len, false);
}
void des3_encrypt_pubkey(const void *key, void *blk, int len) { run_des3_ssh1(key, blk, len, true); }
void des3_decrypt_pubkey(const void *key, void *blk, int len) { run_des3_ssh1(key, blk, len, false); }
