// A byte-sink filter that keeps printable characters and line breaks (and,
// optionally, carriage returns) and drops or replaces every other control
// character, so that text from a server cannot smuggle terminal control
// sequences to the user. It can also cut long lines into a quoted block.
#pragma once

#include <cstddef>
#include <cwchar>

#include "marshal.h"
#include "memory.h"

constexpr size_t SCC_BUFSIZE = 64;
constexpr size_t STRIPCTRL_LINE_LIMIT = 77;

// The terminal side of the terminal-mode filter.
struct term_utf8_decode {
    int state;
    unsigned long chr;
    int size;
};
struct StripCtrlTerminal {
    virtual bool utf8_mode() = 0;
    virtual bool cjk_ambig_wide() = 0;

  protected:
    StripCtrlTerminal() = default;
    ~StripCtrlTerminal() = default;
};
// The terminal's decoder: a character, or one of the markers below.
using term_decode_fn = unsigned long (*)(StripCtrlTerminal *term,
                                         term_utf8_decode *state, unsigned char byte);
constexpr unsigned long UCSINCOMPLETE = 0x8000003FUL;
constexpr unsigned long UCSTRUNCATED = 0x80000021UL;
constexpr unsigned long UCSINVALID = 0x8000002AUL;

struct StripCtrlChars;

StripCtrlChars *stripctrl_new(BinarySink *bs_out, bool permit_cr, wchar_t substitution);
StripCtrlChars *stripctrl_new_term_fn(BinarySink *bs_out, bool permit_cr,
                                      wchar_t substitution, StripCtrlTerminal *term,
                                      term_decode_fn decoder);
// Terminal mode over UTF-8: the application's terminal is always UTF-8,
// whatever locale the helper was started in.
StripCtrlChars *stripctrl_new_utf8(BinarySink *bs_out, bool permit_cr);
// Server-controlled text (version line, debug and disconnect messages,
// exit-signal texts) made fit for an event-log line, a frame or a log file
// by the banners' filter: whole escape sequences and other control
// characters go, tabs and line feeds stay. A new string.
sfree_ptr<char> server_text(ptrlen text);
BinarySink *stripctrl_sink(StripCtrlChars *scc);
void stripctrl_enable_line_limiting(StripCtrlChars *scc);
// Terminal mode only. Keeps tabs (layout a terminal shows harmlessly).
void stripctrl_permit_tab(StripCtrlChars *scc);
// Terminal mode only. Removes whole escape sequences (ESC or C1 CSI, OSC,
// DCS and the other string controls, up to their final byte or terminator),
// not just their introducing control character.
void stripctrl_drop_escape_sequences(StripCtrlChars *scc);
// Terminal mode only. Writes a line feed alone, for text shown outside a
// terminal; otherwise a line feed not already after a carriage return gets
// one before it.
void stripctrl_bare_line_feeds(StripCtrlChars *scc);
void stripctrl_retarget(StripCtrlChars *scc, BinarySink *new_bs_out);
void stripctrl_reset(StripCtrlChars *scc);
void stripctrl_free(StripCtrlChars *scc);
char *stripctrl_string_ptrlen(StripCtrlChars *scc, ptrlen str);
inline char *stripctrl_string(StripCtrlChars *scc, const char *str) {
    return stripctrl_string_ptrlen(scc, ptrlen_from_asciz(str));
}
