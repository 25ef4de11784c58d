// The SSH-1 framer on any bytes: the first byte picks the cipher (none,
// single DES, triple DES, Blowfish), whether compression runs from the
// start, whether the cipher is set only after the first packet (as after
// the session key), and the piece size. The key is fixed; the CRC
// compensation attack detector sees every encrypted packet.
#include "crypto/cipher.h"
#include "ssh/ssh1.h"
#include "ssh_fuzz_support.h"

namespace {
const cipher_desc *const ciphers[] = {nullptr, &ssh_des, &ssh_3des_ssh1, &ssh_blowfish_ssh1};
const unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const cipher_desc *cipher = ciphers[data[0] & 3];
    bool zlib = data[0] & 4;
    bool cipher_later = data[0] & 8;
    size_t step = 1 + size_t(data[0] >> 4) * 131;
    PacketFramer *bpp = ssh1_bpp_new(nullptr);
    if (cipher && !cipher_later)
        ssh1_bpp_new_cipher(bpp, cipher, key);
    if (zlib)
        ssh1_bpp_start_compression(bpp);
    bool first = true;
    fuzz_framer(bpp, data + 1, size - 1, step, [&](RxPacket *) {
        if (first && cipher && cipher_later)
            ssh1_bpp_new_cipher(bpp, cipher, key);
        first = false;
    });
    return 0;
}
