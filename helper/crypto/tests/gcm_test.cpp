// The GCM MAC: NIST vectors through every pairing of GCM cipher and GHASH
// implementation, the SSH packet framing, and the software and CLMUL
// hashes agreeing on random input.
#include <gtest/gtest.h>

#include "cipher_test_util.h"
#include "crypto/mac.h"

namespace {

// The key's length decides which AES size a row runs: 32 hex digits give AES-128, 48 give AES-192
// and 64 give AES-256. Both ct and tag are compared as text with hex() output, so they have to
// stay in the digit case it prints.
struct gcm_vector {
    const char *name, *key, *iv, *pt, *aad, *ct, *tag;
};

#define GCM_P3                                                                                     \
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"                             \
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255"
// The same plaintext as GCM_P3 less its last four bytes: 60 bytes, so the final block holds only
// 12 and the hash has to pad it.
#define GCM_P4                                                                                     \
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"                             \
    "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39"
// 20 bytes, one block and four bytes over, so the additional data needs padding of its own before
// the ciphertext starts.
#define GCM_A4 "feedfacedeadbeeffeedfacedeadbeefabaddad2"
// 16 bytes. Cases 15 and 16 write it twice, and joining the literals makes their 32-byte key.
#define GCM_K "feffe9928665731c6d6a8f9467308308"

// McGrew and Viega's GCM test cases with 96-bit IVs, as used by NIST
// SP 800-38D.
const gcm_vector gcm_vectors[] = {
    {"case1", "00000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {"case2", "00000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "0388dace60b6a392f328c2b971b2fe78",
     "ab6e47d42cec13bdf53a67b21257bddf"},
    {"case3", GCM_K, "cafebabefacedbaddecaf888", GCM_P3, "",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"case4", GCM_K, "cafebabefacedbaddecaf888", GCM_P4, GCM_A4,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
     "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {"case7", "000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
     "", "cd33b28ac773f74ba00ed1f312572435"},
    {"case8", "000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "98e7247c07f0fe411c267e4384b0f600",
     "2ff58d80033927ab8ef4d4587514f0fb"},
    {"case13", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case14", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case15", GCM_K GCM_K, "cafebabefacedbaddecaf888", GCM_P3, "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"case16", GCM_K GCM_K, "cafebabefacedbaddecaf888", GCM_P4, GCM_A4,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
     "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

// Any size other than 128 or 192 falls to the AES-256 descriptors, so a key of odd length is not
// caught here.
const cipher_desc *gcm_cipher(int bits, bool ni) {
    switch (bits) {
    case 128:
        return ni ? &ssh_aes128_gcm_ni : &ssh_aes128_gcm_sw;
    case 192:
        return ni ? &ssh_aes192_gcm_ni : &ssh_aes192_gcm_sw;
    default:
        return ni ? &ssh_aes256_gcm_ni : &ssh_aes256_gcm_sw;
    }
}

// Cipher and hash are chosen independently, which lets a software hash run on hardware AES and the
// other way round.
struct gcm_impl {
    const char *label;
    bool cipher_ni;
    const mac_desc *mac;
};
// The order matters: SoftwareAndClmulAgreeOnRandomInput takes entries 0 and 1 by index and expects
// the software and CLMUL hashes there, both over the software cipher.
const gcm_impl gcm_impls[] = {
    {"sw_sw", false, &ssh2_aesgcm_mac_sw},
    {"sw_clmul", false, &ssh2_aesgcm_mac_clmul},
    {"ni_sw", true, &ssh2_aesgcm_mac_sw},
    {"ni_clmul", true, &ssh2_aesgcm_mac_clmul},
    {"selected", true, &ssh2_aesgcm_mac},
};

// The "selected" row names the selector, not the CLMUL descriptor, so it asks only for AES-NI and
// runs with or without CLMUL.
bool impl_runnable(const gcm_impl &g) {
    return (!g.cipher_ni || aes_ni_available()) &&
           (g.mac != &ssh2_aesgcm_mac_clmul || aesgcm_clmul_available());
}

// Members are destroyed in reverse order, so the MAC goes before the cipher whose pointer it was
// created with. Swapping the two would turn that round.
struct gcm_pair {
    cipher_ptr cipher;
    mac_ptr mac;
};

// Keys a direction the way the packet layer does: cipher key, IV, then the
// MAC bound to the cipher.
gcm_pair make_pair(const gcm_impl &g, const bytes &key, const bytes &iv12) {
    // The 12-byte IV is extended to a whole 16-byte AES block; resize fills the last four bytes
    // with zeros.
    bytes iv = iv12;
    iv.resize(16);
    gcm_pair p;
    p.cipher = keyed(gcm_cipher(int(key.size() * 8), g.cipher_ni), key, iv);
    p.mac = mac_ptr(ssh2_mac_new(g.mac, p.cipher.get()));
    // The key is empty because the MAC has no key of its own: the secret reaches it through the
    // cipher, which therefore has to be keyed first.
    ssh2_mac_setkey(p.mac.get(), make_ptrlen(nullptr, 0));
    return p;
}

// Valid only for a MAC from the AES-GCM descriptors, since the cast takes their extra pointer on
// faith. skip counts leading bytes left out of the hash, and aad the bytes after them that count
// as additional data. The packet tests never call this and rely on the default lengths.
void set_prefix(mac_inst *m, size_t skip, size_t aad) {
    static_cast<const aesgcm_impl_extra *>(m->vt->extra)->set_prefix_lengths(m, skip, aad);
}

class GcmImpl : public ::testing::TestWithParam<gcm_impl> {
  protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running, so no unsupported
        // instruction is reached.
        if (!impl_runnable(GetParam()))
            GTEST_SKIP() << "processor lacks the extension";
    }
};

TEST_P(GcmImpl, PassesNistVectors) {
    for (const auto &v : gcm_vectors) {
        SCOPED_TRACE(v.name);
        gcm_pair p = make_pair(GetParam(), unhex(v.key), unhex(v.iv));
        const bytes pt = unhex(v.pt), aad = unhex(v.aad);
        bytes buf = pt;
        // Rounds up to a multiple of 16: 60 becomes 75 & ~15 = 64, while 0 and 64 stay as they
        // are.
        buf.resize((pt.size() + 15) & ~size_t(15)); // the cipher takes whole blocks
        ssh_cipher_encrypt(p.cipher.get(), buf.data(), int32_t(buf.size()));
        // Drops the encrypted padding, so that the comparison and the MAC see the 60 bytes of case
        // 4 and not 64.
        buf.resize(pt.size());
        EXPECT_EQ(hex(buf), v.ct);

        // The vectors carry no sequence number, so nothing is skipped. The lengths are set before
        // the message starts, and the additional data must then be written ahead of the
        // ciphertext.
        set_prefix(p.mac.get(), 0, aad.size());
        ssh2_mac_start(p.mac.get());
        put_data(p.mac.get(), aad.data(), aad.size());
        put_data(p.mac.get(), buf.data(), buf.size());
        bytes tag(16);
        ssh2_mac_genresult(p.mac.get(), tag.data());
        EXPECT_EQ(hex(tag), v.tag);
    }
}

// One SSH packet: the sequence number (skipped), the length field
// (additional data), the encrypted rest.
bytes packet_tag(mac_inst *m, uint32_t seq, const bytes &packet, size_t piece) {
    // Starting afresh on each call lets one MAC object serve several packets, as
    // EachPacketUsesTheMaskOfItsOwnInvocation needs.
    ssh2_mac_start(m);
    uint8_t seqbuf[4];
    PUT_32BIT_MSB_FIRST(seqbuf, seq);
    bytes all(seqbuf, seqbuf + 4);
    all.insert(all.end(), packet.begin(), packet.end());
    // piece must not be zero, or the loop would never advance. The last write is cut to what
    // remains: 152 bytes in pieces of 17 make eight full writes and one of 16.
    for (size_t off = 0; off < all.size(); off += piece)
        put_data(m, all.data() + off, std::min(piece, all.size() - off));
    bytes tag(16);
    ssh2_mac_genresult(m, tag.data());
    return tag;
}

TEST_P(GcmImpl, InputInPiecesGivesTheSameTagAsOneWrite) {
    std::mt19937_64 rng(11);
    const bytes key = random_bytes(rng, 16), iv = random_bytes(rng, 12);
    // A four-byte length field and nine cipher blocks, 152 bytes in all once the sequence number
    // is put in front.
    const bytes packet = random_bytes(rng, 4 + 16 * 9);
    std::vector<std::string> tags;
    // 1000 exceeds the whole input, so the first tag comes from a single write and serves as the
    // reference. Pieces of 1, 3 and 5 split the sequence number or the length field, and 16 and 17
    // cross the block boundaries of the ciphertext, which begins at byte 8.
    for (size_t piece : {size_t(1000), size_t(1), size_t(3), size_t(5), size_t(16), size_t(17)}) {
        // A new pair for each piece size, because producing a tag uses up the mask.
        gcm_pair p = make_pair(GetParam(), key, iv);
        tags.push_back(hex(packet_tag(p.mac.get(), 7, packet, piece)));
    }
    for (const auto &t : tags)
        EXPECT_EQ(t, tags[0]);
}

TEST_P(GcmImpl, EachPacketUsesTheMaskOfItsOwnInvocation) {
    std::mt19937_64 rng(12);
    const bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 12);
    const bytes packet = random_bytes(rng, 4 + 32);
    gcm_pair p = make_pair(GetParam(), key, iv);
    const bytes first = packet_tag(p.mac.get(), 0, packet, 1000);
    // genresult spent the mask: a second result without next_message
    // differs.
    const bytes again = packet_tag(p.mac.get(), 0, packet, 1000);
    EXPECT_NE(hex(first), hex(again));

    // Both objects have to be moved on: the cipher to its next IV and the MAC to the new message.
    ssh_cipher_next_message(p.cipher.get());
    ssh2_mac_next_message(p.mac.get());
    const bytes second = packet_tag(p.mac.get(), 1, packet, 1000);
    // The sequence number differs too, but it is skipped by the hash, so the change in the tag has
    // to come from the mask.
    EXPECT_NE(hex(first), hex(second));

    // The second packet's tag is that of a fresh direction whose IV has the
    // next invocation counter.
    bytes iv2 = iv;
    // Adds one to the big-endian counter in bytes 4 to 11, with all the work in the loop
    // condition. A byte that wraps to zero carries to the one before it: 01 ff becomes 02 00 and
    // the loop stops at the 02. The first four bytes never change.
    for (int i = 11; i >= 4 && ++iv2[size_t(i)] == 0; i--) {
    }
    gcm_pair q = make_pair(GetParam(), key, iv2);
    EXPECT_EQ(hex(second), hex(packet_tag(q.mac.get(), 1, packet, 1000)));
}

INSTANTIATE_TEST_SUITE_P(All, GcmImpl, ::testing::ValuesIn(gcm_impls),
                         [](const ::testing::TestParamInfo<gcm_impl> &i) { return i.param.label; });

// The two GHASH implementations agree on random runs of every length, which
// covers the CLMUL version's eight-block aggregation (two blocks per
// instruction where the processor has VPCLMULQDQ, one in the run without
// it) and its single-block tail; some runs are whole 16 KiB packets.
TEST(GcmHash, SoftwareAndClmulAgreeOnRandomInput) {
    if (!aesgcm_clmul_available())
        GTEST_SKIP() << "no PCLMULQDQ";
    std::mt19937_64 rng(14);
    for (int trial = 0; trial < 60; trial++) {
        const bytes key = random_bytes(rng, trial % 2 ? 16 : 32), iv = random_bytes(rng, 12);
        // Every tenth trial is a large packet: trial 30 gives 16384 + 48 bytes after the length
        // field. The others have 0 to 599 bytes there, so many end in a partial block.
        const bytes packet = random_bytes(rng, 4 + (trial % 10 == 0 ? 16384 + 16 * (trial / 10)
                                                                   : rng() % 600));
        const size_t piece = 1 + rng() % 300;
        // Both pairs use the software cipher, so the test needs only CLMUL and any difference lies
        // in the hash.
        gcm_pair s = make_pair(gcm_impls[0], key, iv), c = make_pair(gcm_impls[1], key, iv);
        // The software hash gets the input in pieces and CLMUL gets it in one write, the extra 4
        // being the sequence number, so its aggregated loop sees the longest runs possible.
        ASSERT_EQ(hex(packet_tag(s.mac.get(), uint32_t(trial), packet, piece)),
                  hex(packet_tag(c.mac.get(), uint32_t(trial), packet, packet.size() + 4)))
            << trial;
    }
}

} // namespace
