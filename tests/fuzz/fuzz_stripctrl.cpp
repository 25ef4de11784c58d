// Server text goes through the control-character filter before anyone sees
// it, and through the UTF-8 reader: both must take any bytes. The first
// input byte picks where the rest is split into two writes; the result must
// not depend on the split, and must hold no control character but LF. The
// banner form of the terminal-mode filter (tabs and CR kept, escape
// sequences removed) must hold no control character but tab, CR and LF, and
// every LF in it must follow a CR.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/charset.h"
#include "runtime/strbuf.h"
#include "runtime/stripctrl.h"

namespace {

std::string filter(const std::string &in, size_t split) {
    strbuf *out = strbuf_new();
    StripCtrlChars *scc = stripctrl_new(out, false, 0);
    put_data(stripctrl_sink(scc), in.data(), split);
    put_data(stripctrl_sink(scc), in.data() + split, in.size() - split);
    std::string result(out->s, out->len);
    stripctrl_free(scc);
    strbuf_free(out);
    return result;
}

std::string banner_filter(const std::string &in, size_t split) {
    strbuf *out = strbuf_new();
    // The helper's own UTF-8 form: its decoder never yields a surrogate or an
    // overlong form, which a decoder of the target's own did.
    StripCtrlChars *scc = stripctrl_new_utf8(out, true);
    stripctrl_permit_tab(scc);
    stripctrl_drop_escape_sequences(scc);
    put_data(stripctrl_sink(scc), in.data(), split);
    put_data(stripctrl_sink(scc), in.data() + split, in.size() - split);
    std::string result(out->s, out->len);
    stripctrl_free(scc);
    strbuf_free(out);
    return result;
}

std::wstring utf8_read(const std::string &in, size_t step) {
    std::wstring result;
    charset_state st = CHARSET_INIT_STATE;
    for (size_t pos = 0; pos < in.size(); pos += step) {
        const char *p = in.data() + pos;
        int len = int(std::min(step, in.size() - pos));
        wchar_t buf[64];
        while (len > 0) {
            int n = charset_to_unicode(&p, &len, buf, 64, CS_UTF8, &st, nullptr, 0);
            result.append(buf, size_t(n));
        }
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("LC_ALL", "C.UTF-8", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    std::string in(reinterpret_cast<const char *>(data) + 1, size - 1);
    size_t split = in.empty() ? 0 : data[0] % (in.size() + 1);

    std::string whole = filter(in, in.size());
    if (filter(in, split) != whole)
        __builtin_trap();
    for (size_t i = 0; i < whole.size(); i++) {
        unsigned char c = static_cast<unsigned char>(whole[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7F)
            __builtin_trap();
        // No C1 control either (U+0080..U+009F is C2 80..C2 9F).
        if (c == 0xC2 && i + 1 < whole.size() &&
            static_cast<unsigned char>(whole[i + 1]) < 0xA0)
            __builtin_trap();
    }

    std::string banner = banner_filter(in, in.size());
    if (banner_filter(in, split) != banner)
        __builtin_trap();
    for (size_t i = 0; i < banner.size(); i++) {
        unsigned char c = static_cast<unsigned char>(banner[i]);
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F)
            __builtin_trap();
        if (c == '\n' && (i == 0 || banner[i - 1] != '\r'))
            __builtin_trap();
        if (c == 0xC2 && i + 1 < banner.size() &&
            static_cast<unsigned char>(banner[i + 1]) < 0xA0)
            __builtin_trap();
    }

    if (utf8_read(in, 1) != utf8_read(in, in.size() ? in.size() : 1))
        __builtin_trap();
    return 0;
}
