// Terminal modes: the settings' TerminalModes and TerminalSpeed turned
// into the mode list of a pty request.
#include "ssh/ttymodes.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/seat.h"
#include "runtime/settings.h"

namespace {

// The opcodes of the settings' mode names, in the same order.
const uint8_t mode_opcodes[54] = {
    1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, // characters
    30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,                     // input flags
    50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62,                     // local flags
    70, 71, 72, 73, 74, 75,                                                 // output flags
    90, 91, 92, 93,                                                         // control flags
};
constexpr int N_CHAR_MODES = 18;

uint32_t flag_value(const char *v) {
    for (const char *t : {"yes", "on", "true", "+"})
        if (!strcasecmp(v, t))
            return 1;
    for (const char *f : {"no", "off", "false", "-"})
        if (!strcasecmp(v, f))
            return 0;
    return strtol(v, nullptr, 10) != 0;
}

uint32_t char_value(const char *v) {
    if (!*v)
        return 255;
    const char *next = nullptr;
    char c = ctrlparse(v, &next);
    if (!next)
        c = v[0];
    return static_cast<unsigned char>(c);
}

} // namespace

ssh_ttymodes get_ttymodes_from_conf(Seat *seat, Conf *conf) {
    static_assert(std::size(mode_opcodes) == std::size(ttymode_names));
    ssh_ttymodes modes;
    for (size_t i = 0; i < std::size(mode_opcodes); i++) {
        const char *name = ttymode_names[i];
        const char *sval = conf_get_str_str_opt(conf, CONF_TerminalModes, name);
        if (!sval)
            sval = "N";
        char *asked = nullptr;
        const char *value;
        if (sval[0] == 'A') {
            asked = seat->get_ttymode(name);
            if (!asked)
                continue;
            value = asked;
        } else if (sval[0] == 'V') {
            value = sval + 1;
        } else {
            continue;
        }
        int op = mode_opcodes[i];
        modes.have_mode[op] = true;
        modes.mode_val[op] = int(i) < N_CHAR_MODES ? char_value(value) : flag_value(value);
        safefree(asked);
    }

    uint32_t ospeed = 38400, ispeed = 38400;
    const char *speed = conf_get_str(conf, CONF_TerminalSpeed);
    char *end = nullptr;
    unsigned long o = strtoul(speed, &end, 10);
    if (end != speed) {
        ospeed = uint32_t(o);
        if (*end == ',') {
            const char *second = end + 1;
            unsigned long in = strtoul(second, &end, 10);
            if (end != second)
                ispeed = uint32_t(in);
        }
    }
    modes.have_mode[TTYMODE_ISPEED] = modes.have_mode[TTYMODE_OSPEED] = true;
    modes.mode_val[TTYMODE_ISPEED] = ispeed;
    modes.mode_val[TTYMODE_OSPEED] = ospeed;
    return modes;
}

void write_ttymodes_to_packet(BinarySink *bs, int ssh_version, const ssh_ttymodes &modes) {
    for (int i = 1; i < TTYMODE_LIMIT; i++) {
        if (!modes.have_mode[i])
            continue;
        int op;
        if (i == TTYMODE_ISPEED)
            op = ssh_version == 1 ? 192 : 128;
        else if (i == TTYMODE_OSPEED)
            op = ssh_version == 1 ? 193 : 129;
        else
            op = i;
        put_byte(bs, static_cast<unsigned char>(op));
        if (ssh_version == 1 && op < 128)
            put_byte(bs, static_cast<unsigned char>(modes.mode_val[i] & 0xFF));
        else
            put_uint32(bs, modes.mode_val[i]);
    }
    put_byte(bs, 0);
}
