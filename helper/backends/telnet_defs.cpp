/*
 * Turns Telnet option numbers into printable names and escapes text bound for a subnegotiation.
 * Both functions keep no state; the escaping reads its text up to the first zero byte and appends
 * to the caller's buffer.
 */
#include "backends/telnet_defs.h"

#include "runtime/strbuf.h"

using namespace telnet_wire;

const char *telopt(int option) {
    static const char *const names[] = {
        "BINARY",        "ECHO",           "RCP",         "SGA",         "NAMS",
        "STATUS",        "TM",             "RCTE",        "NAOL",        "NAOP",
        "NAOCRD",        "NAOHTS",         "NAOHTD",      "NAOFFD",      "NAOVTS",
        "NAOVTD",        "NAOLFD",         "XASCII",      "LOGOUT",      "BM",
        "DET",           "SUPDUP",         "SUPDUPOUTPUT", "SNDLOC",     "TTYPE",
        "EOR",           "TUID",           "OUTMRK",      "TTYLOC",      "3270REGIME",
        "X3PAD",         "NAWS",           "TSPEED",      "LFLOW",       "LINEMODE",
        "XDISPLOC",      "OLD_ENVIRON",    "AUTHENTICATION", "ENCRYPT",  "NEW_ENVIRON",
        "TN3270E",       "XAUTH",          "CHARSET",     "RSP",         "COM_PORT_OPTION",
        "SLE",           "STARTTLS",       "KERMIT",      "SEND_URL",    "FORWARD_X",
    };
    // Option numbers index the table directly, 0 to 49, so 39 gives "NEW_ENVIRON". Entries must
    // keep their positions.
    if (option >= 0 && option < int(sizeof(names) / sizeof(names[0])))
        return names[option];
    switch (option) {
    case 138: return "PRAGMA_LOGON";
    case 139: return "SSPI_LOGON";
    case 140: return "PRAGMA_HEARTBEAT";
    case 255: return "EXOPL";
    default: return "<unknown>";
    }
}

void telnet_put_escaped(strbuf *sb, const char *text, bool environment) {
    // Read as unsigned: a signed 0xFF would be -1, missing the IAC test and passing as an
    // environment code. With environment set, bytes FF 01 become FF FF 02 01.
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        if (*p == IAC)
            put_byte(sb, IAC);
        else if (environment && *p <= ENV_USERVAR)
            put_byte(sb, ENV_ESC);
        put_byte(sb, *p);
    }
}
