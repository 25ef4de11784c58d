// Terminal modes: the fixed mode table, the settings' "A"/"N"/"V" values,
// and the SSH-1 and SSH-2 encodings.
#include "ssh/ttymodes.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/seat.h"

namespace {

// Turns the terminal settings into a set of modes, and converts that set to and from its packet
// form. The set is indexed by opcode, with a have_mode flag beside each value, so a mode can be
// absent, which differs from being present with value 0. The two speeds have slots of their own
// because their wire opcodes depend on the protocol version; the writer and reader translate
// between the two.
enum class ModeKind { Char, Bool };

// The name is the key in the TerminalModes setting and also what the seat is asked for. The opcode
// is both the index into ssh_ttymodes and the byte sent.
struct ModeInfo {
    const char *name;
    int opcode;
    ModeKind kind;
};

constexpr ModeInfo mode_table[] = {
    {"INTR", 1, ModeKind::Char},     {"QUIT", 2, ModeKind::Char},
    {"ERASE", 3, ModeKind::Char},    {"KILL", 4, ModeKind::Char},
    {"EOF", 5, ModeKind::Char},      {"EOL", 6, ModeKind::Char},
    {"EOL2", 7, ModeKind::Char},     {"START", 8, ModeKind::Char},
    {"STOP", 9, ModeKind::Char},     {"SUSP", 10, ModeKind::Char},
    {"DSUSP", 11, ModeKind::Char},   {"REPRINT", 12, ModeKind::Char},
    {"WERASE", 13, ModeKind::Char},  {"LNEXT", 14, ModeKind::Char},
    {"FLUSH", 15, ModeKind::Char},   {"SWTCH", 16, ModeKind::Char},
    {"STATUS", 17, ModeKind::Char},  {"DISCARD", 18, ModeKind::Char},
    {"IGNPAR", 30, ModeKind::Bool},  {"PARMRK", 31, ModeKind::Bool},
    {"INPCK", 32, ModeKind::Bool},   {"ISTRIP", 33, ModeKind::Bool},
    {"INLCR", 34, ModeKind::Bool},   {"IGNCR", 35, ModeKind::Bool},
    {"ICRNL", 36, ModeKind::Bool},   {"IUCLC", 37, ModeKind::Bool},
    {"IXON", 38, ModeKind::Bool},    {"IXANY", 39, ModeKind::Bool},
    {"IXOFF", 40, ModeKind::Bool},   {"IMAXBEL", 41, ModeKind::Bool},
    {"IUTF8", 42, ModeKind::Bool},   {"ISIG", 50, ModeKind::Bool},
    {"ICANON", 51, ModeKind::Bool},  {"XCASE", 52, ModeKind::Bool},
    {"ECHO", 53, ModeKind::Bool},    {"ECHOE", 54, ModeKind::Bool},
    {"ECHOK", 55, ModeKind::Bool},   {"ECHONL", 56, ModeKind::Bool},
    {"NOFLSH", 57, ModeKind::Bool},  {"TOSTOP", 58, ModeKind::Bool},
    {"IEXTEN", 59, ModeKind::Bool},  {"ECHOCTL", 60, ModeKind::Bool},
    {"ECHOKE", 61, ModeKind::Bool},  {"PENDIN", 62, ModeKind::Bool},
    {"OPOST", 70, ModeKind::Bool},   {"OLCUC", 71, ModeKind::Bool},
    {"ONLCR", 72, ModeKind::Bool},   {"OCRNL", 73, ModeKind::Bool},
    {"ONOCR", 74, ModeKind::Bool},   {"ONLRET", 75, ModeKind::Bool},
    {"CS7", 90, ModeKind::Bool},     {"CS8", 91, ModeKind::Bool},
    {"PARENB", 92, ModeKind::Bool},  {"PARODD", 93, ModeKind::Bool},
};
static_assert(sizeof(mode_table) / sizeof(mode_table[0]) == 54);

// Wire opcodes of the speeds.
constexpr int SSH2_OP_ISPEED = 128, SSH2_OP_OSPEED = 129;
// Both lie above 127, so the writer gives the speeds a 32-bit argument in SSH-1 too.
constexpr int SSH1_OP_ISPEED = 192, SSH1_OP_OSPEED = 193;

// Tries the words without regard to case, then a number: "2" gives 1, while "0", an empty string
// and unknown words give 0.
uint32_t bool_value(const char *s) {
    static const char *const yes[] = {"yes", "on", "true", "+"};
    static const char *const no[] = {"no", "off", "false", "-"};
    for (const char *w : yes)
        if (!strcasecmp(s, w))
            return 1;
    for (const char *w : no)
        if (!strcasecmp(s, w))
            return 0;
    return atoi(s) != 0;
}

uint32_t char_value(const char *s) {
    if (!*s)
        return 255; // no character
    const char *next = nullptr;
    // If next stays null, the text was not taken as a control sequence and its first character is
    // used as it is.
    char c = ctrlparse(s, &next);
    if (!next)
        c = s[0];
    // A character with the top bit set stands for itself, not a negative.
    return static_cast<unsigned char>(c);
}

// A decimal number up to the comma or the end, or the default.
uint32_t read_speed(const char *text, const char **rest) {
    char *end;
    unsigned long v = strtoul(text, &end, 10);
    // The number must fill the whole field and fit 32 bits, so "9600x" gives the default.
    bool ok = end != text && (*end == ',' || *end == '\0') && v <= 0xFFFFFFFFUL;
    // The comma is looked for separately from the number, so a bad first field does not lose the
    // second: "abc,9600" yields 38400 and then 9600.
    const char *comma = strchr(text, ',');
    *rest = comma ? comma + 1 : nullptr;
    return ok ? uint32_t(v) : 38400;
}

// The output speed comes first: "19200,9600" sets output 19200 and input 9600. A lone "19200"
// leaves the input at 38400.
void read_speeds(const char *text, uint32_t *ospeed, uint32_t *ispeed) {
    const char *rest;
    *ospeed = read_speed(text, &rest);
    *ispeed = rest ? read_speed(rest, &rest) : 38400;
}

} // namespace

ssh_ttymodes get_ttymodes_from_conf(Seat *seat, Conf *conf) {
    ssh_ttymodes modes;
    for (const ModeInfo &m : mode_table) {
        const char *sval = conf_get_str_str_opt(conf, CONF_TerminalModes, m.name);
        // A mode missing from the settings is treated as "N" and left out of the set.
        if (!sval)
            sval = "N";
        // Declared outside the branches so that the seat's string lives until the value has been
        // converted below.
        sfree_ptr<char> owned;
        const char *value;
        if (sval[0] == 'A') {
            owned = seat->get_ttymode(m.name);
            if (!owned)
                continue;
            value = owned.get();
        } else if (sval[0] == 'V') {
            value = sval + 1;
        } else {
            continue;
        }
        // Set even when the value is 0: "Vno" for ECHO sends opcode 53 with 0, while "N" sends
        // nothing.
        modes.have_mode[m.opcode] = true;
        modes.mode_val[m.opcode] = m.kind == ModeKind::Bool ? bool_value(value) : char_value(value);
    }
    uint32_t ospeed, ispeed;
    read_speeds(conf_get_str(conf, CONF_TerminalSpeed), &ospeed, &ispeed);
    modes.have_mode[TTYMODE_ISPEED] = modes.have_mode[TTYMODE_OSPEED] = true;
    modes.mode_val[TTYMODE_ISPEED] = ispeed;
    modes.mode_val[TTYMODE_OSPEED] = ospeed;
    return modes;
}

void write_ttymodes_to_packet(BinarySink *bs, int ssh_version, const ssh_ttymodes &modes) {
    // Starts at 1 because opcode 0 ends the list on the wire.
    for (int i = 1; i < TTYMODE_LIMIT; i++) {
        if (!modes.have_mode[i])
            continue;
        int opcode = i;
        if (i == TTYMODE_ISPEED)
            opcode = ssh_version == 1 ? SSH1_OP_ISPEED : SSH2_OP_ISPEED;
        else if (i == TTYMODE_OSPEED)
            opcode = ssh_version == 1 ? SSH1_OP_OSPEED : SSH2_OP_OSPEED;
        put_byte(bs, static_cast<unsigned char>(opcode));
        // The argument's width depends on version and opcode. INTR with value 3 goes out as 01 03
        // in SSH-1, but as 01 00 00 00 03 in SSH-2.
        if (ssh_version == 1 && opcode < 128)
            put_byte(bs, static_cast<unsigned char>(modes.mode_val[i]));
        else
            put_uint32(bs, modes.mode_val[i]);
    }
    put_byte(bs, 0);
}

// Reads up to the terminator and returns what it has got so far if the data ends early or an
// opcode of 160 or more turns up.
ssh_ttymodes read_ttymodes_from_packet(BinarySource *bs, int ssh_version) {
    ssh_ttymodes modes;
    while (true) {
        unsigned opcode = get_byte(bs);
        if (get_err(bs) || opcode == 0 || opcode >= 160)
            break;
        uint32_t val = ssh_version == 1 && opcode < 128 ? get_byte(bs) : get_uint32(bs);
        // Checked before storing, so a cut-off argument does not leave a mode marked as present.
        if (get_err(bs))
            break;
        // SSH-2 opcodes 128 and 129 are moved to the slots get_ttymodes_from_conf fills, where the
        // writer looks for the speeds.
        int index = int(opcode);
        if (ssh_version == 2 && opcode == SSH2_OP_ISPEED)
            index = TTYMODE_ISPEED;
        else if (ssh_version == 2 && opcode == SSH2_OP_OSPEED)
            index = TTYMODE_OSPEED;
        modes.have_mode[index] = true;
        modes.mode_val[index] = val;
    }
    return modes;
}
