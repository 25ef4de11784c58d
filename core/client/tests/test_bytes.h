// Building helper frames byte by byte in tests, as a helper would write them.
#pragma once

#include <cstdint>

#include <QByteArray>

namespace vendrel::test {

// Each writer appends to data and returns the same object, so the order of the chained calls is
// the byte layout.
struct Bytes {
    QByteArray data;

    Bytes &u8(std::uint8_t v) {
        data.append(char(v));
        return *this;
    }
    Bytes &u32(std::uint32_t v) {
        // Most significant byte first: 0x01020304 is appended as 01 02 03 04. The shift must be
        // signed, as it ends the loop at -8.
        for (int shift = 24; shift >= 0; shift -= 8)
            data.append(char(v >> shift));
        return *this;
    }
    Bytes &u64(std::uint64_t v) {
        u32(std::uint32_t(v >> 32));
        return u32(std::uint32_t(v));
    }
    Bytes &str(const QByteArray &s) {
        u32(std::uint32_t(s.size()));
        data.append(s);
        return *this;
    }
    Bytes &str(const char *s) { return str(QByteArray(s)); }
    Bytes &raw(const QByteArray &s) {
        data.append(s);
        return *this;
    }
    Bytes &attrs(std::uint32_t flags, std::uint64_t size, std::uint32_t perms, std::uint64_t mtime) {
        return u32(flags).u64(size).u32(perms).u64(mtime);
    }
    operator QByteArray() const { return data; }
};

// The length counts the payload alone, without the five header bytes: a payload of 3 bytes gives a
// frame of 8.
inline QByteArray frame(std::uint8_t type, const QByteArray &payload) {
    Bytes b;
    b.u8(type).u32(std::uint32_t(payload.size())).raw(payload);
    return b.data;
}

} // namespace vendrel::test
