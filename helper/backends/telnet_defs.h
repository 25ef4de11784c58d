// Telnet wire constants, option names and the escaping of text sent in
// subnegotiations.
#pragma once

#include <cstddef>

struct strbuf;

namespace telnet_wire {

enum : unsigned char {
    IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, GA = 249, EL = 248,
    EC = 247, AYT = 246, AO = 245, IP = 244, BREAK = 243, DM = 242, NOP = 241, SE = 240,
    EOR = 239, ABORT = 238, SUSP = 237, xEOF = 236,
};

enum : unsigned char {
    TELOPT_BINARY = 0, TELOPT_ECHO = 1, TELOPT_SGA = 3, TELOPT_TTYPE = 24, TELOPT_NAWS = 31,
    TELOPT_TSPEED = 32, TELOPT_OLD_ENVIRON = 36, TELOPT_NEW_ENVIRON = 39,
};

enum : unsigned char { TELQUAL_IS = 0, TELQUAL_SEND = 1 };

// Environment codes (RFC 1572); ESC protects data bytes that equal one.
enum : unsigned char { ENV_VAR = 0, ENV_VALUE = 1, ENV_ESC = 2, ENV_USERVAR = 3 };

// Received data reaches the seat in blocks of at most this size.
constexpr size_t TELNET_OUTBUF = 4096;
// A subnegotiation longer than this is cut: the peer picks its length.
constexpr int TELNET_MAX_SUBNEG = 65536;

} // namespace telnet_wire

// The option's registry name, or "<unknown>".
const char *telopt(int option);

// Appends text with IAC doubled; with environment set, the four
// environment codes are also escaped.
void telnet_put_escaped(strbuf *sb, const char *text, bool environment);
