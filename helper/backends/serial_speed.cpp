/*
 * Rounds a requested line rate down to one of a fixed set of offered rates, in a single pass over
 * a table.
 */
#include "backends/serial_speed.h"

#include <cstddef>

namespace {

// Keep this ascending: the search takes the last entry that fits.
const SerialSpeed speeds[] = {
    {50, B50, true},         {75, B75, true},         {110, B110, true},
    {134, B134, true},       {150, B150, true},       {200, B200, true},
    {300, B300, true},       {600, B600, true},       {1200, B1200, true},
    {1800, B1800, true},     {2400, B2400, true},     {4800, B4800, true},
    {9600, B9600, true},     {19200, B19200, true},   {38400, B38400, true},
    {57600, B57600, true},   {76800, B38400, false},  {115200, B115200, true},
    {230400, B230400, true},
};

} // namespace

const SerialSpeed &serial_pick_speed(int requested) {
    const SerialSpeed *best = &speeds[0];
    // For example, 100000 passes 57600 and 76800 and yields 76800.
    for (const SerialSpeed &s : speeds)
        if (s.rate <= requested)
            best = &s;
    return *best;
}
