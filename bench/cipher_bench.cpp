// Cipher throughput on 32 KiB SSH packets: AES-GCM (encryption and tag, as
// the packet layer runs them), AES-CTR and AES-CBC decryption, for the
// AES-NI/CLMUL and the software implementations.
#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/aes.h"
#include "crypto/cipher.h"
#include "crypto/mac.h"

namespace {

// Times AES in its GCM, CTR and CBC modes, with one registration per algorithm and implementation.
// Both benchmark functions first ask runnable() whether the processor can run the chosen code,
// then get a cipher from keyed() and process the same buffer in place. Setup stays outside the
// timed loop, and the rate counts PACKET bytes per iteration.
constexpr int PACKET = 32768;

// Returns an owning raw pointer; both callers hand it to a cipher_ptr at once. The 16-byte IV
// matches the AES block.
cipher_inst *keyed(const cipher_desc *alg) {
    cipher_inst *c = ssh_cipher_new(alg);
    std::vector<unsigned char> key(size_t(alg->key_bytes), 0x5a), iv(16, 0xa5);
    ssh_cipher_setkey(c, key.data());
    ssh_cipher_setiv(c, iv.data());
    return c;
}

// A descriptor built with aes_select chooses an implementation itself, and one without extra data
// has nothing to ask. Both are ruled out before the cast, which is valid only for a descriptor
// tied to one implementation. On false the state is already marked as skipped, so the caller just
// returns.
bool runnable(benchmark::State &state, const cipher_desc *alg) {
    if (alg->new_ == aes_select || alg->extra == nullptr)
        return true;
    const aes_impl_extra *x = static_cast<const aes_impl_extra *>(alg->extra);
    if (!x->check_available()) {
        state.SkipWithError("processor lacks the extension");
        return false;
    }
    return true;
}

void cipher_packets(benchmark::State &state, const cipher_desc *alg, bool decrypt) {
    if (!runnable(state, alg))
        return;
    cipher_ptr c(keyed(alg));
    std::vector<unsigned char> buf(PACKET, 0x33);
    for (auto _ : state) {
        // The direction is tested on each pass, but one branch is negligible beside 2048 AES
        // blocks.
        if (decrypt)
            ssh_cipher_decrypt(c.get(), buf.data(), PACKET);
        else
            ssh_cipher_encrypt(c.get(), buf.data(), PACKET);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PACKET);
}

// One packet: the length field in the clear, the rest encrypted, the tag
// over sequence number and packet, then the next message.
void gcm_packets(benchmark::State &state, const cipher_desc *alg, const mac_desc *mac_alg) {
    if (!runnable(state, alg))
        return;
    cipher_ptr c(keyed(alg));
    mac_ptr mac(ssh2_mac_new(mac_alg, c.get()));
    // The MAC can be unavailable even when the cipher passed runnable(), so it has its own check
    // before use.
    if (!mac) {
        state.SkipWithError("processor lacks the extension");
        return;
    }
    // The key is empty because GCM derives its hash key from the cipher's key.
    ssh2_mac_setkey(mac.get(), make_ptrlen(nullptr, 0));
    std::vector<unsigned char> buf(4 + PACKET, 0x33);
    unsigned char tag[16];
    unsigned long seq = 0;
    for (auto _ : state) {
        // Encryption precedes the tag, since GCM authenticates the ciphertext. The first 4 bytes
        // are skipped here but are included in the tag below.
        ssh_cipher_encrypt(c.get(), buf.data() + 4, PACKET);
        ssh2_mac_start(mac.get());
        put_uint32(mac.get(), seq++);
        put_data(mac.get(), buf.data(), buf.size());
        ssh2_mac_genresult(mac.get(), tag);
        // Both halves must step to the next message together; otherwise the next packet would
        // reuse this one's nonce.
        ssh_cipher_next_message(c.get());
        ssh2_mac_next_message(mac.get());
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PACKET);
}

} // namespace

// Cipher and MAC are registered as a matching pair: the plain names go together here, and the _sw
// names below.
BENCHMARK_CAPTURE(gcm_packets, aes128_gcm, &ssh_aes128_gcm, &ssh2_aesgcm_mac);
BENCHMARK_CAPTURE(gcm_packets, aes256_gcm, &ssh_aes256_gcm, &ssh2_aesgcm_mac);
BENCHMARK_CAPTURE(cipher_packets, aes256_ctr, &ssh_aes256_sdctr, false);
BENCHMARK_CAPTURE(cipher_packets, aes128_ctr, &ssh_aes128_sdctr, false);
BENCHMARK_CAPTURE(cipher_packets, aes128_cbc_decrypt, &ssh_aes128_cbc, true);
// CBC can decrypt blocks in parallel but must encrypt them one after another, so the two
// directions are measured separately.
BENCHMARK_CAPTURE(cipher_packets, aes256_cbc_decrypt, &ssh_aes256_cbc, true);
BENCHMARK_CAPTURE(cipher_packets, aes256_cbc_encrypt, &ssh_aes256_cbc, false);
BENCHMARK_CAPTURE(gcm_packets, aes128_gcm_sw, &ssh_aes128_gcm_sw, &ssh2_aesgcm_mac_sw);
BENCHMARK_CAPTURE(gcm_packets, aes256_gcm_sw, &ssh_aes256_gcm_sw, &ssh2_aesgcm_mac_sw);
BENCHMARK_CAPTURE(cipher_packets, aes256_ctr_sw, &ssh_aes256_sdctr_sw, false);
BENCHMARK_CAPTURE(cipher_packets, aes256_cbc_decrypt_sw, &ssh_aes256_cbc_sw, true);

BENCHMARK_MAIN();
