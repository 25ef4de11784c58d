// Drives every BinarySource reader over arbitrary bytes, steered by the
// input itself, and checks the cursor's invariants after each read.
#include <cstdlib>
#include <cstring>

#include "runtime/marshal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte seeds the choice of readers; the rest is the message.
    unsigned steer = data[0];
    BinarySource src(data + 1, size - 1);
    for (int step = 0; step < 64; step++) {
        size_t before = src.pos;
        bool had_err = get_err(&src);
        switch ((steer + unsigned(step) * 7) % 13) {
        case 0: get_byte(&src); break;
        case 1: get_bool(&src); break;
        case 2: get_uint16(&src); break;
        case 3: get_uint32(&src); break;
        case 4: get_uint64(&src); break;
        case 5: { ptrlen s = get_string(&src); if (s.len) (void)memchr(s.ptr, 0, s.len); break; }
        case 6: { ptrlen s = get_pstring(&src); if (s.len) (void)memchr(s.ptr, 0, s.len); break; }
        case 7: { const char *z = get_asciz(&src); (void)strlen(z); break; }
        case 8: get_chars(&src, " \t"); break;
        case 9: get_nonchars(&src, ",="); break;
        case 10: { ptrlen l = get_chomped_line(&src); if (l.len) (void)memchr(l.ptr, 0, l.len); break; }
        case 11: get_data(&src, steer % 9); break;
        case 12: get_rewind_to(&src, src.pos / 2); break;
        }
        if (src.pos > src.len)
            abort();
        // Once an error is set, reads never move the cursor.
        if (had_err && (steer + unsigned(step) * 7) % 13 != 12 && src.pos != before)
            abort();
    }
    return 0;
}
