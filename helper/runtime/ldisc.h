// What a backend asks of the line discipline between the user's input and
// itself.
#pragma once

struct Ldisc;

// Input held back while the backend could not take it goes out now if it can.
void ldisc_check_sendok(Ldisc *ldisc);
// The backend's echo and line-editing wishes changed.
void ldisc_echoedit_update(Ldisc *ldisc);
