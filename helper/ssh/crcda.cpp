// The detector for the CRC-32 compensation attack on SSH-1: an attacker
// who can insert chosen blocks into a CBC stream can fix up the packet's
// CRC, but only by repeating ciphertext blocks in a recognisable pattern.
// A packet is refused when a repeated block would let the CRC come out
// right for any contents.
#include <cstring>
#include <vector>

#include "crypto/crc32.h"
#include "runtime/memory.h"
#include "runtime/marshal.h"
#include "ssh/ssh1.h"

namespace {

constexpr uint32_t BLOCK = 8;
constexpr uint32_t MIN_TABLE = 4096;       // entries
constexpr uint32_t MAX_DIRECT_BYTES = 7 * BLOCK;
constexpr uint32_t MAX_DATA = 262152;
constexpr uint16_t UNUSED = 0xFFFF;
constexpr uint16_t CHAIN = 0xFFFE;

const unsigned char ONE[4] = {1, 0, 0, 0};
const unsigned char ZERO[4] = {0, 0, 0, 0};

bool same_block(const unsigned char *a, const unsigned char *b) { return !memcmp(a, b, BLOCK); }

uint32_t block_hash(const unsigned char *b) { return GET_32BIT_MSB_FIRST(b); }

uint32_t crc_feed(uint32_t crc, bool one) {
    crc = crc32_update(crc, one ? ONE : ZERO, 4);
    return crc32_update(crc, ZERO, 4);
}

// Whether the suspect block's occurrences would let a compensating CRC
// fix-up succeed.
bool check_crc(const unsigned char *suspect, const unsigned char *buf, uint32_t len,
               const unsigned char *iv) {
    uint32_t crc = 0;
    if (iv && same_block(suspect, iv))
        crc = crc_feed(crc, true);
    for (const unsigned char *c = buf; c < buf + len; c += BLOCK)
        crc = crc_feed(crc, same_block(suspect, c));
    return crc == 0;
}

} // namespace

struct crcda_ctx {
    std::vector<uint16_t> table; // grown to the largest packet seen
};

crcda_ctx *crcda_make_context() { return new crcda_ctx; }

void crcda_free_context(crcda_ctx *ctx) {
    delete ctx;
}

bool detect_attack(crcda_ctx *ctx, const unsigned char *buf, uint32_t len,
                   const unsigned char *iv) {
    vn_assert(len % BLOCK == 0 && len <= MAX_DATA);
    const uint32_t nblocks = len / BLOCK;

    uint32_t n = MIN_TABLE;
    while (n < nblocks + nblocks / 2)
        n <<= 2;
    if (ctx->table.size() < n)
        ctx->table.resize(n);

    if (len <= MAX_DIRECT_BYTES) {
        for (const unsigned char *c = buf; c < buf + len; c += BLOCK) {
            if (iv && same_block(c, iv)) {
                if (check_crc(c, buf, len, iv))
                    return true;
                break;
            }
            for (const unsigned char *d = buf; d < c; d += BLOCK) {
                if (same_block(c, d)) {
                    if (check_crc(c, buf, len, iv))
                        return true;
                    break;
                }
            }
        }
        return false;
    }

    uint16_t *h = ctx->table.data();
    const uint32_t mask = n - 1;
    for (uint32_t i = 0; i < n; i++)
        h[i] = UNUSED;
    if (iv)
        h[block_hash(iv) & mask] = CHAIN;
    uint32_t j = 0;
    for (const unsigned char *c = buf; c < buf + len; c += BLOCK, j++) {
        uint32_t i = block_hash(c) & mask;
        for (; h[i] != UNUSED; i = (i + 1) & mask) {
            const unsigned char *other = h[i] == CHAIN ? iv : buf + size_t(h[i]) * BLOCK;
            if (same_block(c, other)) {
                if (check_crc(c, buf, len, iv))
                    return true;
                break;
            }
        }
        h[i] = uint16_t(j);
    }
    return false;
}
