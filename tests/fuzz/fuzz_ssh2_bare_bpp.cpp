// The bare SSH-2 framer of connection sharing on any bytes, in pieces
// whose size the first byte picks.
#include "ssh/bpp.h"
#include "ssh_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    size_t step = 1 + size_t(data[0]) * 61;
    fuzz_framer(ssh2_bare_bpp_new(nullptr), data + 1, size - 1, step, [](RxPacket *) {});
    return 0;
}
