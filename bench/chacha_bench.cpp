// ChaCha20-Poly1305 on 32 KiB SSH packets as the packet layer runs it
// (length field, payload, tag), the bare keystream in both forms, and the
// older ciphers and CRC-32 for scale.
#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/chacha20_poly1305.h"
#include "crypto/cipher.h"
#include "crypto/crc32.h"
#include "crypto/mac.h"

namespace {

// Measures how fast 32 KiB buffers go through ChaCha20-Poly1305, its two parts alone, older
// ciphers and a CRC. Keys and buffers are set up before each timed loop, and every iteration
// handles PACKET bytes, so the reported rates can be compared. The encrypting loops work in place,
// so one iteration's output is the next one's input.
constexpr int PACKET = 32768;

// The key is as long as the algorithm asks for. The IV is a fixed 8 bytes, which matches the
// 64-bit blocks of DES, 3DES and Blowfish; a cipher with a larger block would need more.
cipher_ptr keyed(const cipher_desc *alg) {
    cipher_ptr c = ssh_cipher_make(alg);
    std::vector<unsigned char> key(size_t(alg->key_bytes), 0x5a), iv(8, 0xa5);
    ssh_cipher_setkey(c.get(), key.data());
    ssh_cipher_setiv(c.get(), iv.data());
    return c;
}

void ccp_packets(benchmark::State &state) {
    cipher_ptr c = keyed(&ssh2_chacha20_poly1305);
    // The MAC is tied to this cipher instance. It is declared after the cipher and so destroyed
    // before it.
    mac_ptr mac(ssh2_mac_new(&ssh2_poly1305, c.get()));
    // The extra 16 bytes hold the tag, written straight after the packet.
    std::vector<unsigned char> buf(PACKET + 16, 0x33);
    unsigned long seq = 0;
    for (auto _ : state) {
        // Encryption comes first because the tag covers the encrypted length and payload. All
        // packet steps use one sequence number, which then moves on so that each packet gets its
        // own nonce.
        ssh_cipher_encrypt_length(c.get(), buf.data(), 4, seq);
        ssh_cipher_encrypt(c.get(), buf.data() + 4, PACKET - 4);
        ssh2_mac_generate(mac.get(), buf.data(), PACKET, seq);
        seq++;
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PACKET);
}
BENCHMARK(ccp_packets)->Name("ccp_packets/chacha20_poly1305");

void keystream(benchmark::State &state, void (*fn)(uint32_t *, uint8_t *, size_t)) {
    // Running instructions the processor lacks would end the whole program, so the vector forms
    // are skipped before the first call. The portable form needs no check.
    if ((fn == chacha20_xor_blocks_avx2 && !chacha20_avx2_available()) ||
        (fn == chacha20_xor_blocks_avx512vl && !chacha20_avx512vl_available())) {
        state.SkipWithError("not on this processor");
        return;
    }
    uint32_t st[16] = {};
    std::vector<unsigned char> buf(PACKET, 0x33);
    for (auto _ : state) {
        // The count is in 64-byte blocks: 32768 / 64 = 512.
        fn(st, buf.data(), PACKET / 64);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PACKET);
}
BENCHMARK_CAPTURE(keystream, chacha20_avx512vl, chacha20_xor_blocks_avx512vl);
BENCHMARK_CAPTURE(keystream, chacha20_avx2, chacha20_xor_blocks_avx2);
BENCHMARK_CAPTURE(keystream, chacha20_portable, chacha20_xor_blocks_sw);

void poly1305(benchmark::State &state) {
    poly1305_state p;
    const std::vector<unsigned char> key(32, 0x11), buf(PACKET, 0x33);
    unsigned char tag[16];
    for (auto _ : state) {
        // A Poly1305 key serves one message, so keying and finishing are part of the timed work,
        // as they are for a real packet.
        poly1305_key(&p, key.data());
        poly1305_feed(&p, buf.data(), buf.size());
        poly1305_finish(&p, tag);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PACKET);
}
BENCHMARK(poly1305);

void legacy_cipher(benchmark::State &state, const cipher_desc *alg) {
    cipher_ptr c = keyed(alg);
    std::vector<unsigned char> buf(PACKET, 0x33);
    for (auto _ : state) {
        // The length must be a whole number of blocks: 32768 is 4096 blocks of 8 bytes. The
        // chaining state carries over between iterations.
        ssh_cipher_encrypt(c.get(), buf.data(), PACKET);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * PACKET);
}
BENCHMARK_CAPTURE(legacy_cipher, 3des_cbc, &ssh_3des_ssh2);
BENCHMARK_CAPTURE(legacy_cipher, 3des_ctr, &ssh_3des_ssh2_ctr);
BENCHMARK_CAPTURE(legacy_cipher, des_cbc, &ssh_des);
BENCHMARK_CAPTURE(legacy_cipher, blowfish_ctr, &ssh_blowfish_ssh2_ctr);
BENCHMARK_CAPTURE(legacy_cipher, arcfour256, &ssh_arcfour256_ssh2);

void crc32(benchmark::State &state) {
    const std::vector<unsigned char> buf(PACKET, 0x33);
    // Using the result keeps the compiler from dropping a call whose value nobody reads.
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32_ssh1(buf.data(), buf.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * PACKET);
}
BENCHMARK(crc32);

} // namespace

BENCHMARK_MAIN();
