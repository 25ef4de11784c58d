// The application's frame decoder against arbitrary helper output: no
// crash and no unbounded allocation, and cutting the stream into two reads
// changes nothing once output is joined per stream (when neither run met an
// error, since an error drops the events of its read).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/client/frame_decoder.h"
#include "fuzz_check.h"

namespace {

struct Outcome {
    std::vector<vendrel::SessionEvent> events;
    bool error = false;
};

Outcome run(const uint8_t *data, size_t size, size_t cut) {
    vendrel::FrameDecoder d;
    Outcome o;
    for (auto [from, to] : {std::pair{size_t(0), cut}, std::pair{cut, size}}) {
        auto r = d.feed(QByteArrayView(reinterpret_cast<const char *>(data) + from,
                                       qsizetype(to - from)));
        if (r.error != vendrel::DecodeError::none) {
            o.error = true;
            // The decoder keeps no error state: an oversized header fails
            // again, anything else decodes on.
            if (r.error == vendrel::DecodeError::protocolError)
                FUZZ_CHECK(d.feed({}).error == vendrel::DecodeError::protocolError);
        }
        o.events.insert(o.events.end(), r.events.begin(), r.events.end());
    }
    o.events = vendrel::mergeOutput(std::move(o.events));
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const Outcome whole = run(data, size, size);
    const Outcome split = run(data, size, size ? data[0] % (size + 1) : 0);
    if (!whole.error && !split.error)
        FUZZ_CHECK(whole.events == split.events);
    return 0;
}
