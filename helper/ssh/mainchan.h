// The main channel: the session the user sees. It sends the pty,
// environment and shell/command requests, follows their replies, turns the
// remote exit status into the exit code, and carries specials and
// terminal size changes.
#pragma once

#include "ssh/channel.h"
#include "ssh/layer.h"

struct mainchan;

// Null when SshNoShell is on (no main channel at all).
mainchan *mainchan_new(SshLayer *ppl, ConnLayer *cl, Conf *conf, int term_width,
                       int term_height, bool is_simple, ConnChannel **sc_out);
// The main channel's local end, as the connection layer holds it.
Channel *mainchan_channel(mainchan *mc);
bool mainchan_get_specials(mainchan *mc, add_special_fn_t add, void *ctx);
void mainchan_special_cmd(mainchan *mc, SessionSpecialCode code, int arg);
void mainchan_terminal_size(mainchan *mc, int width, int height);
