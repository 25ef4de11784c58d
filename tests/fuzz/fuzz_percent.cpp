// Percent encoding: decoding arbitrary text never misbehaves and never
// grows it; encoding then decoding any bytes gives them back.
#include <cstdlib>
#include <cstring>

#include "runtime/marshal.h"
#include "runtime/strbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ptrlen in = make_ptrlen(data, size);
    strbuf *dec = percent_decode_sb(in);
    if (dec->len > size)
        abort();
    strbuf_free(dec);

    strbuf *enc = percent_encode_sb(in, " /:");
    for (size_t i = 0; i < enc->len; i++) {
        unsigned char c = enc->u[i];
        if (c < 0x20 || c >= 0x80 || c == ' ' || c == '/' || c == ':')
            abort();
    }
    dec = percent_decode_sb(ptrlen_from_strbuf(enc));
    if (dec->len != size || (size && memcmp(dec->u, data, size)))
        abort();
    strbuf_free(enc);
    strbuf_free(dec);
    return 0;
}
