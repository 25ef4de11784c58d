// Python's zlib (the system zlib) as the peer at the packet interface: it
// must inflate each of our flushed packets at once, and we must inflate
// each of its sync-flushed packets at once, at every level and strategy.
#include <gtest/gtest.h>

#include <string>

#include "ssh/zlib.h"
#include "zlib_test_support.h"

using namespace zlib_test;

namespace {

#define NEED_PYTHON()                                                                  \
    do {                                                                               \
        if (!python_available())                                                       \
            GTEST_SKIP() << "no /usr/bin/python3";                                     \
    } while (0)

Chunks with_window_edges(Chunks packets) {
    std::string far = text_payload(77, 33000) + random_payload(78, 33000);
    packets.push_back(far);
    packets.push_back(far.substr(far.size() - 32768, 2000)); // distance 32768
    packets.push_back(std::string(70000, 'q'));               // long match pieces
    packets.push_back(std::string());
    return packets;
}

} // namespace

TEST(ZlibPython, PeerInflatesEachFlushedPacket) {
    NEED_PYTHON();
    struct Case {
        uint32_t seed;
        size_t npackets, maxlen, minlen;
    } cases[] = {
        {11, 400, 1500, 0},   // interactive-sized packets
        {12, 60, 35000, 0},   // bulk-sized packets
        {13, 200, 600, 512},  // padded to a minimum length
    };
    for (const Case &tc : cases) {
        SCOPED_TRACE(tc.seed);
        Chunks packets = with_window_edges(packet_stream(tc.seed, tc.npackets, tc.maxlen));
        ssh_compressor *c = zlib_compress_init();
        Chunks z;
        for (const std::string &p : packets) {
            z.push_back(compress_one(c, p, tc.minlen));
            EXPECT_GE(z.back().size(), tc.minlen);
        }
        zlib_compress_cleanup(c);

        Chunks back;
        std::string err;
        ASSERT_TRUE(python_zlib("inflate", z, &back, &err)) << err;
        ASSERT_EQ(back.size(), packets.size());
        for (size_t i = 0; i < packets.size(); i++)
            ASSERT_EQ(back[i], packets[i]) << "packet " << i;
    }
}

TEST(ZlibPython, WeInflatePeerPacketsAtEveryLevel) {
    NEED_PYTHON();
    Chunks packets = with_window_edges(packet_stream(21, 60, 8000));
    // 0 default, 1 filtered, 2 Huffman only, 3 run-length, 4 fixed: between
    // them stored, fixed and dynamic blocks of every shape zlib makes.
    for (int level = 0; level <= 9; level++) {
        for (int strategy = 0; strategy <= 4; strategy++) {
            // A small memory level makes zlib end blocks often.
            for (int memlevel : {1, 8}) {
                if (memlevel == 1 && level % 3 != 0)
                    continue;
                SCOPED_TRACE(testing::Message() << "level " << level << " strategy "
                                                << strategy << " memlevel " << memlevel);
                Chunks z;
                std::string err;
                ASSERT_TRUE(python_zlib("deflate " + std::to_string(level) + " " +
                                            std::to_string(strategy) + " " +
                                            std::to_string(memlevel),
                                        packets, &z, &err))
                    << err;
                ASSERT_EQ(z.size(), packets.size());
                ssh_decompressor *d = zlib_decompress_init();
                for (size_t i = 0; i < packets.size(); i++) {
                    std::string back;
                    ASSERT_TRUE(decompress_one(d, z[i], &back)) << "packet " << i;
                    ASSERT_EQ(back, packets[i]) << "packet " << i;
                }
                zlib_decompress_cleanup(d);
            }
        }
    }
}

TEST(ZlibPython, PeerStreamSplitAnywhere) {
    NEED_PYTHON();
    Chunks packets = packet_stream(31, 80, 5000);
    Chunks z;
    std::string err;
    ASSERT_TRUE(python_zlib("deflate 6 0 8", packets, &z, &err)) << err;
    std::string all, want;
    for (size_t i = 0; i < z.size(); i++)
        all += z[i], want += packets[i];

    // Split points that ignore packet boundaries: the inflater must resume
    // mid-code, mid-header and mid-table.
    for (size_t step : {1u, 2u, 3u, 7u, 64u, 1000u}) {
        SCOPED_TRACE(step);
        ssh_decompressor *d = zlib_decompress_init();
        std::string got;
        for (size_t pos = 0; pos < all.size(); pos += step) {
            std::string piece;
            ASSERT_TRUE(decompress_one(d, all.substr(pos, step), &piece)) << "at " << pos;
            got += piece;
        }
        zlib_decompress_cleanup(d);
        EXPECT_EQ(got, want);
    }
}

TEST(ZlibPython, PeerOversizedPacketIsRefused) {
    NEED_PYTHON();
    // A few hundred bytes that inflate past the per-packet maximum.
    Chunks packets = {"hello", std::string(ZLIB_SSH2_MAX_OUTPUT + 1, '\0')};
    Chunks z;
    std::string err;
    ASSERT_TRUE(python_zlib("deflate 9 0 8", packets, &z, &err)) << err;
    EXPECT_LT(z[1].size(), 1000u);
    ssh_decompressor *d = zlib_decompress_init();
    std::string back;
    ASSERT_TRUE(decompress_one(d, z[0], &back));
    EXPECT_EQ(back, "hello");
    EXPECT_FALSE(decompress_one(d, z[1], &back));
    zlib_decompress_cleanup(d);
}
