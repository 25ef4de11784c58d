// Test-side frame encoding and decoding, written from the wire layout and
// independent of the front end's own splitter.
#pragma once

#include <cerrno>
#include <chrono>
#include <ostream>
#include <cstdint>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

// Builds and takes apart frames made of one type byte, a big-endian 32-bit length and that many
// payload bytes, and drains descriptors. Tests compose expected payloads from u32_field and
// str_field, collect output with read_to_eof and pass it to decode_frames, then compare Frame
// values by type and content.
struct Frame {
    unsigned type;
    std::string payload;
    bool operator==(const Frame &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const Frame &f) {
    return os << "{" << f.type << ", " << f.payload.size() << " bytes}";
}

inline std::string u32_field(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
inline std::string str_field(const std::string &s) { return u32_field(uint32_t(s.size())) + s; }
inline std::string frame_bytes(unsigned char type, const std::string &payload) {
    return std::string(1, char(type)) + str_field(payload);
}

inline std::vector<Frame> decode_frames(const std::string &bytes, std::string *rest) {
    std::vector<Frame> out;
    size_t pos = 0;
    while (bytes.size() - pos >= 5) {
        auto b = [&](size_t i) { return uint32_t(uint8_t(bytes[pos + i])); };
        uint32_t len = b(1) << 24 | b(2) << 16 | b(3) << 8 | b(4);
        // The loop condition guarantees the 5 header bytes, so this subtraction cannot wrap. A
        // header announcing 10 bytes with 4 behind it ends the loop, and all 9 bytes go to rest.
        if (bytes.size() - pos - 5 < len)
            break;
        out.push_back({b(0), bytes.substr(pos + 5, len)});
        pos += 5 + len;
    }
    *rest = bytes.substr(pos);
    return out;
}

// Whatever a non-blocking descriptor holds right now.
inline std::string read_available(int fd) {
    std::string out;
    char buf[65536];
    ssize_t n;
    // Stops at an error such as EAGAIN as well as at end of file, so callers cannot tell the two
    // apart.
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        out.append(buf, size_t(n));
    return out;
}

// Reads until end of file, failing (false) when the deadline passes first.
inline bool read_to_eof(int fd, std::string *out, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buf[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Worked out anew on each pass so that retries share one deadline; a negative timeout
        // would also make poll wait without limit.
        if (left.count() <= 0)
            return false;
        struct pollfd pfd = {fd, POLLIN, 0};
        int r = poll(&pfd, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        out->append(buf, size_t(n));
    }
}
