// Base64: decoding arbitrary text never misbehaves, and encoding then
// decoding any bytes gives them back, at every line width.
#include <cstdlib>
#include <cstring>

#include "runtime/marshal.h"
#include "runtime/strbuf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ptrlen in = make_ptrlen(data, size);
    strbuf_free(base64_decode_sb(in));

    int width = size ? int(data[0] % 80) : 0;
    strbuf *enc = base64_encode_sb(in, width);
    strbuf *dec = base64_decode_sb(ptrlen_from_strbuf(enc));
    if (dec->len != size || (size && memcmp(dec->u, data, size)))
        abort();
    for (size_t i = 0; i < enc->len; i++)
        if (!strchr("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\n",
                    enc->s[i]) || enc->s[i] == 0)
            abort();
    strbuf_free(enc);
    strbuf_free(dec);
    return 0;
}
