// Serial line speeds: the rates the backend offers and how each reaches
// the kernel.
#pragma once

#include <termios.h>

// The setting values of SerialParity and SerialFlowControl.
enum { SER_PAR_NONE = 0, SER_PAR_ODD = 1, SER_PAR_EVEN = 2, SER_PAR_MARK = 3, SER_PAR_SPACE = 4 };
enum { SER_FLOW_NONE = 0, SER_FLOW_XONXOFF = 1, SER_FLOW_RTSCTS = 2, SER_FLOW_DSRDTR = 3 };

struct SerialSpeed {
    int rate;
    speed_t code; // the termios name; B38400 as a stand-in when unnamed
    bool named;   // false: set through the arbitrary-rate interface
};

// The largest offered rate not above the request (50 below that).
const SerialSpeed &serial_pick_speed(int requested);

// Sets the rate through termios2/BOTHER; returns 0 or an errno value.
int serial_set_arbitrary_speed(int fd, unsigned rate);
