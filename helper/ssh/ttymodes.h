// Terminal modes of a pty request: built from the settings (asking the
// seat for the local terminal's values where told to) and encoded in the
// SSH-1 or SSH-2 form.
#pragma once

#include <cstdint>

#include "runtime/marshal.h"

struct Conf;
struct Seat;

// Indices 1..255 are the RFC 4254 opcodes; then the two speeds.
constexpr int TTYMODE_ISPEED = 256;
constexpr int TTYMODE_OSPEED = 257;
constexpr int TTYMODE_LIMIT = 258;

struct ssh_ttymodes {
    bool have_mode[TTYMODE_LIMIT] = {};
    uint32_t mode_val[TTYMODE_LIMIT] = {};
};

ssh_ttymodes get_ttymodes_from_conf(Seat *seat, Conf *conf);
void write_ttymodes_to_packet(BinarySink *bs, int ssh_version, const ssh_ttymodes &modes);
