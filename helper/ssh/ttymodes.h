// The terminal modes a pty request carries: built from the settings,
// encoded for SSH-1 or SSH-2, and decoded from a packet.
#pragma once

#include <cstdint>

#include "runtime/marshal.h"

struct Conf;
struct Seat;

// Indices 1-255 are the RFC 4254 opcodes (IUTF8 from RFC 8160); the two
// speeds sit past them.
enum { TTYMODE_ISPEED = 256, TTYMODE_OSPEED = 257, TTYMODE_LIMIT = 258 };

struct ssh_ttymodes {
    bool have_mode[TTYMODE_LIMIT] = {};
    uint32_t mode_val[TTYMODE_LIMIT] = {};
};

ssh_ttymodes get_ttymodes_from_conf(Seat *seat, Conf *conf);
// Appends the modes in ascending order, the speeds last, then the 0 end.
void write_ttymodes_to_packet(BinarySink *bs, int ssh_version, const ssh_ttymodes &modes);
// Reads opcodes until 0 or one of 160 and above; the caller checks that
// the whole string was consumed.
ssh_ttymodes read_ttymodes_from_packet(BinarySource *bs, int ssh_version);
