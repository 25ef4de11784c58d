// SSH-1 and SSH-2 wire forms of mpint. Lengths on the wire are public, so
// these may branch on them; bad input sets the source's error and yields a
// fresh zero, never a stop.
#include "crypto/mpint.h"
#include "runtime/defs.h"

void BinarySink_put_mp_ssh1(BinarySink *bs, const mpint *x) {
    size_t bits = mp_get_nbits(x);
    vn_assert(bits < 0x10000);
    put_uint16(bs, bits);
    for (size_t i = (bits + 7) / 8; i-- > 0;)
        put_byte(bs, (unsigned char)mp_get_byte(x, i));
}

void BinarySink_put_mp_ssh2(BinarySink *bs, const mpint *x) {
    size_t bits = mp_get_nbits(x);
    // One more byte than the bits need whenever the top bit of the top byte
    // would be set, so the value never reads as negative.
    size_t len = bits ? bits / 8 + 1 : 0;
    put_uint32(bs, len);
    for (size_t i = len; i-- > 0;)
        put_byte(bs, (unsigned char)mp_get_byte(x, i));
}

mpint *BinarySource_get_mp_ssh1(BinarySource *src) {
    unsigned bits = get_uint16(src);
    ptrlen bytes = get_data(src, (bits + 7) / 8);
    if (get_err(src))
        return mp_from_integer(0);
    mpint_ptr x(mp_from_bytes_be(bytes));
    // A count above the value's length is tolerated; one below it is not.
    if (mp_get_nbits(x.get()) > bits) {
        src->err = BSE_INVALID;
        return mp_from_integer(0);
    }
    return x.release();
}

mpint *BinarySource_get_mp_ssh2(BinarySource *src) {
    ptrlen bytes = get_string(src);
    if (get_err(src))
        return mp_from_integer(0);
    const unsigned char *p = static_cast<const unsigned char *>(bytes.ptr);
    if (bytes.len > 0) {
        // Negative, or a redundant leading zero byte.
        bool negative = p[0] & 0x80;
        bool redundant = p[0] == 0 && (bytes.len < 2 || !(p[1] & 0x80));
        if (negative || redundant) {
            src->err = BSE_INVALID;
            return mp_from_integer(0);
        }
    }
    return mp_from_bytes_be(bytes);
}
