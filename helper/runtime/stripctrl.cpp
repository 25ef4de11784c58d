// The control-character filter, in its locale mode (decoding with the C
// library in the user's locale) and its terminal mode (decoding with a
// terminal's own decoder).
#include "runtime/stripctrl.h"

#include <clocale>
#include <cstring>
#include <cwctype>
#include <string>

#include "runtime/charset.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

namespace {

// Plain data, so that freeing can wipe all of it.
struct stripctrl_state {
    mbstate_t mbs_in, mbs_out;
    bool permit_cr;
    wchar_t substitution;
    char buf[SCC_BUFSIZE];
    size_t buflen;
    StripCtrlTerminal *term;
    bool last_term_utf;
    term_utf8_decode utf8;
    term_decode_fn decode;
    bool line_limit;
    bool permit_tab;
    bool drop_sequences;
    bool bare_lf;
    bool after_cr;     // the last character written was a carriage return
    int sequence;      // SEQ_* below: where in an escape sequence we are
    bool line_start;
    size_t line_chars_remaining;
    BinarySink *bs_out;
};

// Escape-sequence states of the terminal-mode filter.
enum {
    SEQ_NONE,
    SEQ_ESC,         // after ESC
    SEQ_ESC_INTER,   // ESC and intermediate bytes, waiting for the final byte
    SEQ_CSI,         // control sequence: parameters and intermediates
    SEQ_STRING,      // OSC, DCS, SOS, PM, APC: until BEL or ST
    SEQ_STRING_ESC,  // ESC inside such a string (ESC \ is ST)
};

} // namespace

struct StripCtrlChars final : BinarySink {
    stripctrl_state st;
    void write(const void *data, size_t len) override;

  private:
    void locale_write(const unsigned char *p, size_t len);
    void locale_put_wc(wchar_t wc);
    void term_write(const unsigned char *p, size_t len);
    void term_put_wc(unsigned long wc);
    bool in_sequence(unsigned long wc);
    void enforce_line_limit(wchar_t wc, int width);
    void out(const void *data, size_t len) {
        if (st.bs_out)
            put_data(st.bs_out, data, len);
    }
};

void StripCtrlChars::enforce_line_limit(wchar_t wc, int width) {
    if (!st.line_limit)
        return;
    if (st.line_start) {
        out("| ", 2);
        st.line_start = false;
        st.line_chars_remaining = STRIPCTRL_LINE_LIMIT;
    }
    if (wc == L'\n') {
        st.line_start = true;
        return;
    }
    if (st.line_chars_remaining < size_t(width)) {
        out("\r\n> ", 4);
        st.line_chars_remaining = STRIPCTRL_LINE_LIMIT;
    }
    st.line_chars_remaining -= size_t(width);
}

void StripCtrlChars::locale_put_wc(wchar_t wc) {
    int width = mk_wcwidth(static_cast<unsigned int>(wc));
    if ((iswprint(static_cast<wint_t>(wc)) && width >= 0) || wc == L'\n' ||
        (wc == L'\r' && st.permit_cr)) {
        if (width < 0)
            width = 0;
    } else if (st.substitution) {
        wc = st.substitution;
        width = mk_wcwidth(static_cast<unsigned int>(wc));
        vn_assert(width >= 0);
    } else {
        return;
    }

    enforce_line_limit(wc, width);

    char buf[MB_LEN_MAX];
    size_t n = wcrtomb(buf, wc, &st.mbs_out);
    if (n == size_t(-1)) {
        // Not encodable in this locale: nothing is written.
        memset(&st.mbs_out, 0, sizeof(st.mbs_out));
        return;
    }
    out(buf, n);
}

void StripCtrlChars::locale_write(const unsigned char *p, size_t len) {
    // Decode in the user's locale, whatever the program runs in.
    std::string previous_locale = setlocale(LC_CTYPE, nullptr);
    setlocale(LC_CTYPE, "");

    // First finish a character whose start arrived in an earlier write.
    while (st.buflen > 0 && len > 0) {
        size_t to_copy = SCC_BUFSIZE - st.buflen;
        if (to_copy > len)
            to_copy = len;
        memcpy(st.buf + st.buflen, p, to_copy);
        size_t total = st.buflen + to_copy;

        mbstate_t saved = st.mbs_in;
        wchar_t wc;
        size_t res = mbrtowc(&wc, st.buf, total, &st.mbs_in);
        size_t used;
        if (res == size_t(-1)) {
            memset(&st.mbs_in, 0, sizeof(st.mbs_in));
            used = 1;
        } else if (res == size_t(-2)) {
            st.mbs_in = saved;
            vn_assert_msg(to_copy == len, "incomplete character too long to hold back");
            st.buflen = total;
            p += len;
            len = 0;
            break;
        } else {
            if (res == 0) {
                wc = 0;
                res = 1;
            }
            used = res;
            locale_put_wc(wc);
        }

        if (used >= st.buflen) {
            size_t from_new = used - st.buflen;
            p += from_new;
            len -= from_new;
            st.buflen = 0;
        } else {
            memmove(st.buf, st.buf + used, st.buflen - used);
            st.buflen -= used;
        }
    }

    while (len > 0) {
        mbstate_t saved = st.mbs_in;
        wchar_t wc;
        size_t res = mbrtowc(&wc, reinterpret_cast<const char *>(p), len, &st.mbs_in);
        if (res == size_t(-1)) {
            memset(&st.mbs_in, 0, sizeof(st.mbs_in));
            p++;
            len--;
            continue;
        }
        if (res == size_t(-2)) {
            st.mbs_in = saved;
            vn_assert_msg(len <= SCC_BUFSIZE, "incomplete character too long to hold back");
            memcpy(st.buf, p, len);
            st.buflen = len;
            break;
        }
        if (res == 0) {
            wc = 0;
            res = 1;
        }
        locale_put_wc(wc);
        p += res;
        len -= res;
    }

    setlocale(LC_CTYPE, previous_locale.c_str());
}

// Swallows the characters of an escape sequence; true when `wc` was one.
// A line feed or carriage return ends an unfinished sequence and is then
// handled as usual, so a broken sequence costs at most the rest of a line.
bool StripCtrlChars::in_sequence(unsigned long wc) {
    if (st.sequence != SEQ_NONE && (wc == '\n' || wc == '\r')) {
        st.sequence = SEQ_NONE;
        return false;
    }
    switch (st.sequence) {
    case SEQ_NONE:
        break;
    case SEQ_ESC:
        if (wc == '[') {
            st.sequence = SEQ_CSI;
        } else if (wc == ']' || wc == 'P' || wc == 'X' || wc == '^' || wc == '_') {
            st.sequence = SEQ_STRING;
        } else if (wc >= 0x20 && wc <= 0x2F) {
            st.sequence = SEQ_ESC_INTER;
        } else if (wc == 0x1B) {
            st.sequence = SEQ_ESC;
        } else {
            // A final byte ends it; anything else is not part of it.
            st.sequence = SEQ_NONE;
            return wc >= 0x30 && wc <= 0x7E;
        }
        return true;
    case SEQ_ESC_INTER:
        if (wc >= 0x20 && wc <= 0x2F)
            return true;
        st.sequence = wc == 0x1B ? SEQ_ESC : SEQ_NONE;
        return wc == 0x1B || (wc >= 0x30 && wc <= 0x7E);
    case SEQ_CSI:
        if (wc >= 0x20 && wc <= 0x3F)
            return true;
        st.sequence = wc == 0x1B ? SEQ_ESC : SEQ_NONE;
        return wc == 0x1B || (wc >= 0x40 && wc <= 0x7E);
    case SEQ_STRING:
        if (wc == 0x07 || wc == 0x9C)
            st.sequence = SEQ_NONE;
        else if (wc == 0x1B)
            st.sequence = SEQ_STRING_ESC;
        return true;
    case SEQ_STRING_ESC:
        // ESC \ ends the string; ESC and anything else starts afresh.
        st.sequence = SEQ_ESC;
        if (wc == '\\') {
            st.sequence = SEQ_NONE;
            return true;
        }
        return in_sequence(wc);
    }
    if (wc == 0x1B) {
        st.sequence = SEQ_ESC;
        return true;
    }
    if (wc == 0x9B) {
        st.sequence = SEQ_CSI;
        return true;
    }
    if (wc == 0x9D || wc == 0x90 || wc == 0x98 || wc == 0x9E || wc == 0x9F) {
        st.sequence = SEQ_STRING;
        return true;
    }
    return false;
}

void StripCtrlChars::term_put_wc(unsigned long wc) {
    // A surrogate value stands for one raw byte, written as it is: that byte
    // must pass the same rule as a character, or a control byte would slip
    // through the filter.
    if (wc >= 0xD800 && wc <= 0xDFFF) {
        const unsigned long byte = wc & 0xFF;
        if (byte < 0x20 || (byte >= 0x7F && byte <= 0x9F)) {
            if (!st.substitution)
                return;
            wc = static_cast<unsigned long>(st.substitution);
        }
    }
    if (st.drop_sequences && in_sequence(wc))
        return;
    bool cr_before = false;
    int width = st.term->cjk_ambig_wide() ? mk_wcwidth_cjk(static_cast<unsigned int>(wc))
                                          : mk_wcwidth(static_cast<unsigned int>(wc));
    if (wc < 0x20 || (wc >= 0x80 && wc <= 0x9F) || width < 0) {
        if (wc == '\n') {
            cr_before = !st.bare_lf && !st.after_cr;
            width = 0;
        } else if (wc == '\r' && st.permit_cr) {
            width = 0;
        } else if (wc == '\t' && st.permit_tab) {
            width = 0;
        } else if (st.substitution) {
            wc = static_cast<unsigned long>(st.substitution);
            width = st.term->cjk_ambig_wide() ? mk_wcwidth_cjk(static_cast<unsigned int>(wc))
                                              : mk_wcwidth(static_cast<unsigned int>(wc));
            vn_assert(width >= 0);
        } else {
            return;
        }
    }

    enforce_line_limit(static_cast<wchar_t>(wc), width);

    st.after_cr = wc == '\r';
    if (cr_before)
        out("\r", 1);
    if (wc >= 0xD800 && wc <= 0xDFFF) {
        unsigned char b = static_cast<unsigned char>(wc & 0xFF);
        out(&b, 1);
    } else if (st.term->utf8_mode()) {
        // The permissive decoder can yield values past Unicode's last code
        // point, which UTF-8 cannot carry.
        if (st.bs_out)
            put_utf8_char(st.bs_out, wc > 0x10FFFF ? 0xFFFDu : static_cast<unsigned>(wc));
    } else {
        unsigned char b = static_cast<unsigned char>(wc & 0xFF);
        out(&b, 1);
    }
}

void StripCtrlChars::term_write(const unsigned char *p, size_t len) {
    bool utf = st.term->utf8_mode();
    if (utf != st.last_term_utf) {
        st.last_term_utf = utf;
        memset(&st.utf8, 0, sizeof(st.utf8));
    }
    for (size_t i = 0; i < len; i++) {
        for (;;) {
            unsigned long t = st.decode(st.term, &st.utf8, p[i]);
            if (t == UCSINCOMPLETE)
                break;
            if (t == UCSTRUNCATED) {
                // The sequence broke off: report it, then read this byte afresh.
                term_put_wc(0xFFFD);
                continue;
            }
            term_put_wc(t == UCSINVALID ? 0xFFFD : t);
            break;
        }
    }
}

void StripCtrlChars::write(const void *data, size_t len) {
    const auto *p = static_cast<const unsigned char *>(data);
    if (st.term)
        term_write(p, len);
    else
        locale_write(p, len);
}

namespace {
StripCtrlChars *stripctrl_alloc(BinarySink *bs_out, bool permit_cr, wchar_t substitution) {
    auto *scc = new StripCtrlChars;
    memset(&scc->st, 0, sizeof(scc->st));
    scc->st.bs_out = bs_out;
    scc->st.permit_cr = permit_cr;
    scc->st.substitution = substitution;
    return scc;
}
} // namespace

StripCtrlChars *stripctrl_new(BinarySink *bs_out, bool permit_cr, wchar_t substitution) {
    return stripctrl_alloc(bs_out, permit_cr, substitution);
}

StripCtrlChars *stripctrl_new_term_fn(BinarySink *bs_out, bool permit_cr,
                                      wchar_t substitution, StripCtrlTerminal *term,
                                      term_decode_fn decoder) {
    StripCtrlChars *scc = stripctrl_alloc(bs_out, permit_cr, substitution);
    scc->st.term = term;
    scc->st.decode = decoder;
    scc->st.last_term_utf = term->utf8_mode();
    return scc;
}

namespace {

// A UTF-8 decoder for the control-character filter: the application's
// terminal is always UTF-8, whatever locale the helper was started in.
struct Utf8Terminal final : StripCtrlTerminal {
    bool utf8_mode() override { return true; }
    bool cjk_ambig_wide() override { return false; }
};
Utf8Terminal utf8_terminal;

unsigned long utf8_decode(StripCtrlTerminal *, term_utf8_decode *st, unsigned char c) {
    if (st->state == 0) {
        if (c < 0x80)
            return c;
        if (c >= 0xC2 && c <= 0xDF) {
            st->chr = c & 0x1F;
            st->state = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            st->chr = c & 0x0F;
            st->state = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            st->chr = c & 0x07;
            st->state = 3;
        } else {
            return UCSINVALID;
        }
        st->size = st->state + 1;
        return UCSINCOMPLETE;
    }
    if ((c & 0xC0) != 0x80) {
        st->state = 0;
        return UCSTRUNCATED;
    }
    st->chr = (st->chr << 6) | (c & 0x3F);
    if (--st->state)
        return UCSINCOMPLETE;
    unsigned long chr = st->chr;
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static const unsigned long min_for_size[] = {0, 0, 0x80, 0x800, 0x10000};
    if (chr < min_for_size[st->size] || (chr >= 0xD800 && chr <= 0xDFFF) || chr > 0x10FFFF)
        return UCSINVALID;
    return chr;
}

} // namespace

StripCtrlChars *stripctrl_new_utf8(BinarySink *bs_out, bool permit_cr) {
    return stripctrl_new_term_fn(bs_out, permit_cr, 0, &utf8_terminal, utf8_decode);
}

sfree_ptr<char> server_text(ptrlen text) {
    // The banner's rule, with line feeds left bare for text shown outside a
    // terminal.
    StripCtrlChars *scc = stripctrl_new_utf8(nullptr, false);
    stripctrl_permit_tab(scc);
    stripctrl_drop_escape_sequences(scc);
    stripctrl_bare_line_feeds(scc);
    sfree_ptr<char> clean(stripctrl_string_ptrlen(scc, text));
    stripctrl_free(scc);
    return clean;
}

BinarySink *stripctrl_sink(StripCtrlChars *scc) { return scc; }

void stripctrl_enable_line_limiting(StripCtrlChars *scc) {
    scc->st.line_limit = true;
    scc->st.line_start = true;
}

void stripctrl_permit_tab(StripCtrlChars *scc) { scc->st.permit_tab = true; }

void stripctrl_drop_escape_sequences(StripCtrlChars *scc) { scc->st.drop_sequences = true; }

void stripctrl_bare_line_feeds(StripCtrlChars *scc) { scc->st.bare_lf = true; }

void stripctrl_reset(StripCtrlChars *scc) {
    scc->st.sequence = SEQ_NONE;
    scc->st.after_cr = false;
    memset(&scc->st.utf8, 0, sizeof(scc->st.utf8));
    memset(&scc->st.mbs_in, 0, sizeof(scc->st.mbs_in));
    memset(&scc->st.mbs_out, 0, sizeof(scc->st.mbs_out));
    scc->st.line_start = true;
}

void stripctrl_retarget(StripCtrlChars *scc, BinarySink *new_bs_out) {
    scc->st.bs_out = new_bs_out;
    stripctrl_reset(scc);
}

void stripctrl_free(StripCtrlChars *scc) {
    smemclr(&scc->st, sizeof(scc->st));
    delete scc;
}

char *stripctrl_string_ptrlen(StripCtrlChars *scc, ptrlen str) {
    strbuf *sb = strbuf_new();
    stripctrl_retarget(scc, sb);
    put_datapl(scc, str);
    // Each string stands alone: an unfinished character at its end must not
    // turn up at the start of the next one.
    smemclr(scc->st.buf, sizeof(scc->st.buf));
    scc->st.buflen = 0;
    stripctrl_retarget(scc, nullptr);
    return strbuf_to_str(sb);
}
