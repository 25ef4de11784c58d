// The SSH-2 framer on any bytes: the first byte picks the incoming cipher,
// MAC and framing (none, CTR, CBC with the length search, ETM, GCM, with
// or without delayed compression) and the piece size; keys are fixed, so
// the fuzzer may learn to forge nothing but still walks every path up to
// each check. NEWKEYS installs the keys, as the transport would.
#include "crypto/cipher.h"
#include "crypto/mac.h"
#include "ssh/bpp.h"
#include "ssh/compression.h"
#include "ssh_fuzz_support.h"

namespace {

struct Mode {
    const cipher_desc *cipher;
    const mac_desc *mac;
    bool etm;
};

const Mode modes[] = {
    {nullptr, nullptr, false},
    {&ssh_aes128_sdctr, &ssh_hmac_sha256, false},
    {&ssh_aes128_cbc, &ssh_hmac_sha1, false},
    {&ssh_aes256_sdctr, &ssh_hmac_sha512, true},
    {&ssh_aes128_gcm, &ssh2_aesgcm_mac, true},
    {&ssh_aes192_cbc, &ssh_hmac_md5, true},
    {&ssh_aes256_cbc, nullptr, false},
    {nullptr, &ssh_hmac_sha1_96, false},
};

const unsigned char key[64] = {1, 2, 3, 4, 5, 6, 7, 8, 9};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const Mode &m = modes[data[0] & 7];
    bool zlib = data[0] & 8;
    bool keys_at_start = data[0] & 16;
    size_t step = 1 + size_t(data[0] >> 5) * 97;
    PacketFramer *bpp = ssh2_bpp_new(nullptr, nullptr, false);
    auto install = [&] {
        ssh2_bpp_new_incoming_crypto(bpp, m.cipher, key, key + 32, m.mac, m.etm, key,
                                     zlib ? &ssh_zlib : nullptr, false, true);
    };
    if (keys_at_start)
        install();
    fuzz_framer(bpp, data + 1, size - 1, step, [&](RxPacket *p) {
        if (p->type == SSH2_MSG_NEWKEYS)
            install();
    });
    return 0;
}
