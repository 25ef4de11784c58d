// The frame splitter against arbitrary input: frames must tile the consumed
// bytes exactly, what is left must be an incomplete frame, and cutting the
// stream into two reads must not change the frames seen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/frontend.h"

namespace {

struct Seen {
    const unsigned char *base;
    size_t next; // where the next frame's header must start
    std::vector<std::string> frames;
};

void check_frame(void *ctx, unsigned char type, ptrlen payload) {
    auto *s = static_cast<Seen *>(ctx);
    const unsigned char *p = static_cast<const unsigned char *>(payload.ptr);
    if (p != s->base + s->next + VN_FRAME_HEADER_LEN || s->base[s->next] != type)
        abort();
    s->next += VN_FRAME_HEADER_LEN + payload.len;
    s->frames.push_back(std::string(1, char(type)) +
                        std::string(reinterpret_cast<const char *>(p), payload.len));
}

bool incomplete(const uint8_t *p, size_t n) {
    return n < VN_FRAME_HEADER_LEN || n - VN_FRAME_HEADER_LEN < GET_32BIT_MSB_FIRST(p + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Seen whole{data, 0, {}};
    size_t used = vn_split_frames(make_ptrlen(data, size), check_frame, &whole);
    if (used != whole.next || used > size || !incomplete(data + used, size - used))
        abort();

    // The same stream in two reads, the way the front end buffers it.
    size_t cut = size ? data[0] % (size + 1) : 0;
    std::string buf(reinterpret_cast<const char *>(data), cut);
    Seen parts{reinterpret_cast<const unsigned char *>(buf.data()), 0, {}};
    size_t first = vn_split_frames(make_ptrlen(buf.data(), buf.size()), check_frame, &parts);
    buf.erase(0, first);
    buf.append(reinterpret_cast<const char *>(data) + cut, size - cut);
    parts.base = reinterpret_cast<const unsigned char *>(buf.data());
    parts.next = 0;
    size_t second = vn_split_frames(make_ptrlen(buf.data(), buf.size()), check_frame, &parts);
    if (parts.frames != whole.frames || first + second != used)
        abort();
    return 0;
}
