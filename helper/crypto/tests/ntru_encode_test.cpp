// The NTRU Prime encodings: the scheduled Encode against a direct
// transcription of the published recursion, round trips, and the three
// sntrup761 encodings.
#include <gtest/gtest.h>
#include <random>

#include "crypto/ntru.h"
#include "runtime/strbuf.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;

// Encode(R, M) exactly as the NTRU Prime paper writes it.
bytes reference_encode(std::vector<uint32_t> r, std::vector<uint32_t> m) {
    // Merges neighbouring pairs into one value and one modulus, writes low bytes until that
    // modulus is below 16384, then recurses on the half-length list. Moduli must be below 2^16 for
    // the 32-bit products to fit. Two moduli of 4591 multiply to 21077281, which shrinks to 82334
    // and then 322, so that pair writes two bytes.
    bytes out;
    if (m.empty())
        return out;
    // The last value is written until its modulus is used up. A modulus of 257 goes to 2 and then
    // 1, giving two bytes; 256 gives one, and 1 gives none.
    if (m.size() == 1) {
        uint32_t rv = r[0], mv = m[0];
        while (mv > 1) {
            out.push_back(uint8_t(rv));
            rv >>= 8;
            mv = (mv + 255) >> 8;
        }
        return out;
    }
    std::vector<uint32_t> r2, m2;
    for (size_t i = 0; i + 1 < m.size(); i += 2) {
        uint32_t mv = m[i] * m[i + 1], rv = r[i] + m[i] * r[i + 1];
        while (mv >= 16384) {
            out.push_back(uint8_t(rv));
            rv >>= 8;
            mv = (mv + 255) >> 8;
        }
        r2.push_back(rv);
        m2.push_back(mv);
    }
    // An unpaired last entry moves to the next level unchanged and writes no bytes here.
    if (m.size() & 1) {
        r2.push_back(r.back());
        m2.push_back(m.back());
    }
    bytes rest = reference_encode(r2, m2);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Keeps the bytes actually written apart from the length the schedule predicts, so that a test can
// compare the two.
struct Encoded {
    bytes data;
    std::vector<uint16_t> decoded;
    size_t length;
};

// The schedule depends on the moduli alone, so one schedule drives both the encoding and the
// decoding.
Encoded encode_and_decode(const std::vector<uint16_t> &values, const std::vector<uint16_t> &moduli) {
    struct ntru_encode_schedule sched = ntru_encode_schedule(moduli.data(), moduli.size());
    strbuf_ptr sb = strbuf_make();
    ntru_encode(&sched, values.data(), sb.get());
    Encoded e;
    e.data.assign(sb->u, sb->u + sb->len);
    e.length = ntru_encode_schedule_length(&sched);
    EXPECT_EQ(ntru_encode_schedule_nvals(&sched), moduli.size());
    // 0xFFFF is outside the range of the moduli used in these tests, so an entry that ntru_decode
    // leaves unwritten shows up in the comparison.
    e.decoded.assign(values.size(), 0xFFFF);
    ntru_decode(&sched, e.decoded.data(), e.data.data());
    return e;
}

TEST(NtruEncode, ScheduleLengthsOfTheSntrup761Encodings) {
    // Each value is set to its modulus minus 1, the largest allowed. A modulus of 1 leaves only
    // the value 0, which carries no information and takes no bytes.
    struct Case {
        uint16_t modulus;
        size_t n, length;
    } cases[] = {{4591, 761, 1158}, {1531, 761, 1007}, {1, 1, 0}, {256, 1, 1}, {257, 1, 2}};
    for (const Case &c : cases) {
        std::vector<uint16_t> moduli(c.n, c.modulus), values(c.n, uint16_t(c.modulus - 1));
        Encoded e = encode_and_decode(values, moduli);
        EXPECT_EQ(e.length, c.length) << c.n << " x " << c.modulus;
        EXPECT_EQ(e.data.size(), c.length) << c.n << " x " << c.modulus;
        EXPECT_EQ(e.decoded, values);
    }
}

// Random in-range lists, with uniform and with mixed moduli, match the
// published recursion byte for byte and decode back unchanged.
TEST(NtruEncode, MatchesThePublishedRecursionAndRoundTrips) {
    std::mt19937 rng(761);
    // Odd and even lengths are mixed, so that leftover entries occur at different levels of the
    // recursion.
    const size_t lengths[] = {1, 2, 3, 4, 5, 7, 16, 17, 100, 761};
    const std::vector<uint16_t> moduli_choices = {2, 3, 255, 256, 257, 1531, 4591, 9000, 16383};
    for (size_t n : lengths) {
        for (int variant = 0; variant < 4; variant++) {
            std::vector<uint16_t> moduli(n), values(n);
            for (size_t i = 0; i < n; i++) {
                moduli[i] = variant == 0   ? 4591
                            : variant == 1 ? 1531
                                           : moduli_choices[rng() % moduli_choices.size()];
                // variant 3 holds every value at its maximum
                values[i] = uint16_t(variant == 3 ? moduli[i] - 1 : rng() % moduli[i]);
            }
            Encoded e = encode_and_decode(values, moduli);
            // Widened to 32 bits because the reference multiplies pairs of moduli.
            std::vector<uint32_t> r(values.begin(), values.end()), m(moduli.begin(), moduli.end());
            EXPECT_EQ(tohex(e.data), tohex(reference_encode(r, m)))
                << "n " << n << " variant " << variant;
            EXPECT_EQ(e.decoded, values) << "n " << n << " variant " << variant;
        }
    }
}

TEST(NtruEncode, PublicKeyRoundTripAndShortInput) {
    std::mt19937 rng(4591);
    std::vector<uint16_t> h(NTRU_P);
    for (uint16_t &x : h)
        x = uint16_t(rng() % NTRU_Q);
    // Puts both ends of the coefficient range into the key, whatever the generator produced.
    h[0] = 0;
    h[1] = NTRU_Q - 1;
    strbuf_ptr sb = strbuf_make();
    ntru_encode_pubkey(h.data(), NTRU_P, NTRU_Q, sb.get());
    ASSERT_EQ(sb->len, NTRU_PUBKEY_LEN);

    std::vector<uint16_t> back(NTRU_P, 0xFFFF);
    BinarySource src(sb->u, sb->len);
    ntru_decode_pubkey(back.data(), NTRU_P, NTRU_Q, &src);
    EXPECT_FALSE(get_err(&src));
    EXPECT_EQ(get_avail(&src), 0u);
    EXPECT_EQ(back, h);

    // With one byte missing the decoder must report an error and also set the whole output to
    // zero. The 0xFFFF fill beforehand proves that the zeros were written by this call.
    BinarySource shortsrc(sb->u, sb->len - 1);
    std::fill(back.begin(), back.end(), 0xFFFF);
    ntru_decode_pubkey(back.data(), NTRU_P, NTRU_Q, &shortsrc);
    EXPECT_TRUE(get_err(&shortsrc));
    EXPECT_EQ(back, std::vector<uint16_t>(NTRU_P, 0));
}

// Any 1158 bytes decode to some key, every coefficient in range.
TEST(NtruEncode, ArbitraryPublicKeyBytesDecodeIntoRange) {
    // 1158 bytes hold 9264 bits, but 761 coefficients below 4591 need only about 9257, so some
    // byte strings are not the encoding of a key. Decoding must reduce those into range rather
    // than report an error.
    for (unsigned char fill : {0x00, 0x7F, 0xFF}) {
        bytes data(NTRU_PUBKEY_LEN, fill);
        std::vector<uint16_t> h(NTRU_P, 0xFFFF);
        BinarySource src(data.data(), data.size());
        ntru_decode_pubkey(h.data(), NTRU_P, NTRU_Q, &src);
        EXPECT_FALSE(get_err(&src));
        for (uint16_t x : h)
            ASSERT_LT(x, NTRU_Q) << "fill " << int(fill);
    }
}

TEST(NtruEncode, CiphertextRoundTrip) {
    std::mt19937 rng(1531);
    std::vector<uint16_t> c(NTRU_P);
    // Multiples of 3 with centred values -2295 .. 2295, stored as residues;
    // both extremes included.
    for (size_t i = 0; i < NTRU_P; i++) {
        int centred = 3 * int(rng() % 1531) - 2295;
        if (i == 0)
            centred = -2295;
        if (i == 1)
            centred = 2295;
        // Negative values are stored as value + q, so -2295 becomes 2296.
        c[i] = uint16_t(centred < 0 ? centred + int(NTRU_Q) : centred);
    }
    strbuf_ptr sb = strbuf_make();
    ntru_encode_ciphertext(c.data(), NTRU_P, NTRU_Q, sb.get());
    ASSERT_EQ(sb->len, NTRU_CIPHERTEXT_LEN);
    // Extra bytes after the ciphertext check that the decoder stops at its own length and leaves
    // these four unread.
    put_data(sb.get(), "tail", 4);

    // Only the three numeric parameters are filled in; the other members stay empty, so this
    // decode has to work from the parameters alone.
    ntru_keypair kp{NTRU_P, NTRU_Q, NTRU_W, {}, {}, {}, {}};
    std::vector<uint16_t> back(NTRU_P, 0xFFFF);
    BinarySource src(sb->u, sb->len);
    ptrlen used = ntru_decode_ciphertext(back.data(), &kp, &src);
    EXPECT_FALSE(get_err(&src));
    // The returned range must point into the source buffer itself, starting at the first
    // ciphertext byte.
    EXPECT_EQ(used.ptr, static_cast<const void *>(sb->u));
    EXPECT_EQ(used.len, NTRU_CIPHERTEXT_LEN);
    EXPECT_EQ(get_avail(&src), 4u);
    EXPECT_EQ(back, c);

    BinarySource shortsrc(sb->u, NTRU_CIPHERTEXT_LEN - 1);
    ntru_decode_ciphertext(back.data(), &kp, &shortsrc);
    EXPECT_TRUE(get_err(&shortsrc));
}

// Each coefficient takes two bits, stored as the value plus one: 0 becomes 1, +1 becomes 2 and -1
// becomes 0. Four fit in a byte, so 761 coefficients fill 190 bytes and leave one for a last byte.
TEST(NtruEncode, PlaintextPacking) {
    struct Case {
        const char *what;
        std::vector<uint16_t> r; // 0, 1, 2 for 0, +1, -1
        bytes expected;
    };
    std::vector<Case> cases;
    {
        // Four zero coefficients pack to binary 01010101, which is 0x55, and the single one left
        // over gives 0x01.
        bytes zeros(190, 0x55);
        zeros.push_back(0x01);
        cases.push_back({"all zero", std::vector<uint16_t>(NTRU_P, 0), zeros});
    }
    {
        // +1, -1, 0, +1 -> 2, 0, 1, 2 from the low bits up; then -1 alone.
        std::vector<uint16_t> r(NTRU_P, 0);
        r[0] = 1, r[1] = 2, r[2] = 0, r[3] = 1;
        r[NTRU_P - 1] = 2;
        bytes e(190, 0x55);
        // 2 + 0·4 + 1·16 + 2·64 = 146, which is 0x92.
        e[0] = 0x92;
        e.push_back(0x00);
        cases.push_back({"mixed", r, e});
    }
    for (const Case &c : cases) {
        strbuf_ptr sb = strbuf_make();
        ntru_encode_plaintext(c.r.data(), NTRU_P, sb.get());
        EXPECT_EQ(sb->len, NTRU_PLAINTEXT_LEN) << c.what;
        EXPECT_EQ(tohex(sb->u, sb->len), tohex(c.expected)) << c.what;
    }
}

TEST(NtruEncode, BiasAndScaleWorkModuloQ) {
    const uint16_t in[] = {0, 1, 2295, 2296, 4590};
    uint16_t out[5];
    // Sums that reach q wrap: 2296 + 2295 = 4591 becomes 0, and 4590 + 2295 = 6885 becomes 2294.
    ntru_bias(out, in, 2295, 5, NTRU_Q);
    const uint16_t biased[] = {2295, 2296, 4590, 0, 2294};
    EXPECT_TRUE(std::equal(out, out + 5, biased));
    // Scaling can pass q more than once: 3·4590 = 13770, less 2·4591, is 4588.
    ntru_scale(out, in, 3, 5, NTRU_Q);
    const uint16_t scaled[] = {0, 3, 2294, 2297, 4588};
    EXPECT_TRUE(std::equal(out, out + 5, scaled));
}

} // namespace
