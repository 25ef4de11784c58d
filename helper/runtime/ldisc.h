// The line discipline: whether keystrokes are echoed and lines edited
// locally, and the path of typed input to the backend. Without a terminal
// (the session helper's case: the application echoes and edits itself) it
// only tracks its settings and reports the echo and edit state to the seat.
#pragma once

#include <cstddef>

struct Backend;
struct Conf;
struct Seat;
struct Ldisc;

// The terminal and its line editor belong to a front end that has one; the
// helper has none and passes null.
struct Terminal;
struct TermLineEditor;

Ldisc *ldisc_create(Conf *conf, Terminal *term, Backend *backend, Seat *seat);
void ldisc_configure(Ldisc *ldisc, Conf *conf);
void ldisc_free(Ldisc *ldisc);
void ldisc_echoedit_update(Ldisc *ldisc);
void ldisc_check_sendok(Ldisc *ldisc);
void ldisc_provide_userpass_le(Ldisc *ldisc, TermLineEditor *le);
// The terminal input path; a negative length means a C string of dedicated
// input (a special key). Needs a terminal.
void ldisc_send(Ldisc *ldisc, const void *buf, int len, bool interactive);

// The current decisions, as ldisc_echoedit_update reports them.
bool ldisc_echoing(Ldisc *ldisc);
bool ldisc_editing(Ldisc *ldisc);

struct prompts_t;
struct SeatPromptReply;
// The helper's terminal placeholder: there is no terminal to ask in.
SeatPromptReply term_get_userpass_input(Terminal *term, prompts_t *p);
