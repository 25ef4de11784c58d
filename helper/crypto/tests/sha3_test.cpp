// SHAKE as an extendable-output function, against hashlib's SHAKE.
#include <gtest/gtest.h>

#include "crypto/sha3.h"
#include "vectors.h"

namespace {

struct XofRow {
    const char *bits;
    shake_xof *(*make)(const void *, size_t);
    // Bytes per squeezed block: the 200-byte Keccak state less twice the security strength, so 200
    // - 32 = 168 and 200 - 64 = 136.
    size_t rate;
};
const XofRow xof_rows[] = {
    {"128", shake128_xof_from_input, 168},
    {"256", shake256_xof_from_input, 136},
};

using xof_ptr = shake_xof_ptr;

TEST(Shake, StreamMatchesHashlibHoweverItIsRead) {
    const size_t outlen = 1000;
    for (const XofRow &r : xof_rows) {
        // Lengths on either side of the rate exercise the padding: at rate - 1 it must fit in one
        // byte, and at exactly the rate it needs a block of its own.
        for (size_t inlen : {size_t(0), size_t(1), r.rate - 1, r.rate, r.rate + 1, size_t(500)}) {
            SCOPED_TRACE(std::string("SHAKE") + r.bits + " input " + std::to_string(inlen));
            auto want = run_python("oracle.py", std::string("shake ") + r.bits + " " +
                                                    std::to_string(inlen) + " " + std::to_string(outlen));
            ASSERT_EQ(want.size(), 1u);
            auto msg = pattern_message(inlen);
            for (size_t piece : {outlen, size_t(1), size_t(3), size_t(7), r.rate, size_t(200)}) {
                xof_ptr x(r.make(msg.data(), msg.size()));
                std::vector<unsigned char> out(outlen);
                for (size_t off = 0; off < outlen; off += piece) {
                    shake_xof_read(x.get(), out.data() + off, 0); // reads nothing
                    // The last read is cut to what remains: with pieces of 7, 142 reads give 994
                    // bytes and the last takes 6.
                    shake_xof_read(x.get(), out.data() + off, std::min(piece, outlen - off));
                }
                EXPECT_EQ(tohex(out), want[0]) << "pieces of " << piece;
            }
        }
    }
}

} // namespace
