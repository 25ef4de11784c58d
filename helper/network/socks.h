// SOCKS protocol numbers and texts shared by the SOCKS 5 client.
#pragma once

#include "runtime/marshal.h"
#include "runtime/memory.h"

enum {
    SOCKS5_AUTH_NONE = 0,
    SOCKS5_AUTH_GSSAPI = 1,
    SOCKS5_AUTH_PASSWORD = 2,
    SOCKS5_AUTH_CHAP = 3,
};

// CHAP attribute types and the one algorithm we speak.
enum {
    SOCKS5_CHAP_STATUS = 0x00,
    SOCKS5_CHAP_USER_IDENTITY = 0x02,
    SOCKS5_CHAP_CHALLENGE = 0x03,
    SOCKS5_CHAP_RESPONSE = 0x04,
    SOCKS5_CHAP_ALGORITHMS = 0x11,
    SOCKS5_CHAP_HMAC_MD5 = 0x85,
};

extern const bool socks5_chap_available;
const char *socks5_method_name(int method);
const char *socks5_reply_text(int code);
// HMAC-MD5 of the challenge keyed with the password.
secure_bytes chap_response(ptrlen challenge, ptrlen password);
