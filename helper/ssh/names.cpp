// Names for the logs (packet types, disconnect reasons) and the
// comma-separated name lists of SSH negotiation.
#include <cstring>
#include <iterator>

#include "runtime/strbuf.h"
#include "ssh/ssh.h"

// Turns packet numbers and disconnect codes into text by searching fixed tables, and builds and
// splits comma-separated word lists. The SSH-2 lookup takes a key-exchange and an authentication
// context besides the number, because different methods reuse the same numbers; SSH-1 numbers
// stand alone. What no table holds gives "unknown", never null, and the names returned are
// constants that the caller must not free. Adding to a list appends to a strbuf, while
// get_commasep_word hands out slices of the caller's own text without copying.
void add_to_commasep_pl(strbuf *buf, ptrlen word) {
    if (buf->len > 0)
        put_byte(buf, ',');
    put_datapl(buf, word);
}

void add_to_commasep(strbuf *buf, const char *word) {
    add_to_commasep_pl(buf, ptrlen_from_asciz(word));
}

// Takes the next word off the front of *list and moves *list past it. "a,,b" gives "a" and leaves
// ",b", then gives "b" and leaves nothing, then returns false. Empty words are skipped, never
// returned. On false *word is left untouched. The word points into the list's text, so it lives
// only as long as that text.
bool get_commasep_word(ptrlen *list, ptrlen *word) {
    const char *p = static_cast<const char *>(list->ptr);
    size_t n = list->len;
    // The length is tested before the byte is read, so an empty list is never dereferenced.
    while (n > 0 && *p == ',') {
        p++;
        n--;
    }
    if (n == 0) {
        *list = make_ptrlen(p, 0);
        return false;
    }
    const char *comma = static_cast<const char *>(memchr(p, ',', n));
    size_t wlen = comma ? size_t(comma - p) : n;
    *word = make_ptrlen(p, wlen);
    // The comma after the word is consumed with it; the last word has none, and counting one would
    // make n - used wrap round.
    size_t used = comma ? wlen + 1 : wlen;
    *list = make_ptrlen(p + used, n - used);
    return true;
}

namespace {

struct TypeName {
    int type;
    const char *name;
};

// Numbers whose name does not depend on a context.
constexpr TypeName ssh2_fixed_names[] = {
    {1, "SSH2_MSG_DISCONNECT"}, {2, "SSH2_MSG_IGNORE"}, {3, "SSH2_MSG_UNIMPLEMENTED"},
    {4, "SSH2_MSG_DEBUG"}, {5, "SSH2_MSG_SERVICE_REQUEST"}, {6, "SSH2_MSG_SERVICE_ACCEPT"},
    {7, "SSH2_MSG_EXT_INFO"}, {20, "SSH2_MSG_KEXINIT"}, {21, "SSH2_MSG_NEWKEYS"},
    {50, "SSH2_MSG_USERAUTH_REQUEST"}, {51, "SSH2_MSG_USERAUTH_FAILURE"},
    {52, "SSH2_MSG_USERAUTH_SUCCESS"}, {53, "SSH2_MSG_USERAUTH_BANNER"},
    {80, "SSH2_MSG_GLOBAL_REQUEST"}, {81, "SSH2_MSG_REQUEST_SUCCESS"},
    {82, "SSH2_MSG_REQUEST_FAILURE"}, {90, "SSH2_MSG_CHANNEL_OPEN"},
    {91, "SSH2_MSG_CHANNEL_OPEN_CONFIRMATION"}, {92, "SSH2_MSG_CHANNEL_OPEN_FAILURE"},
    {93, "SSH2_MSG_CHANNEL_WINDOW_ADJUST"}, {94, "SSH2_MSG_CHANNEL_DATA"},
    {95, "SSH2_MSG_CHANNEL_EXTENDED_DATA"}, {96, "SSH2_MSG_CHANNEL_EOF"},
    {97, "SSH2_MSG_CHANNEL_CLOSE"}, {98, "SSH2_MSG_CHANNEL_REQUEST"},
    {99, "SSH2_MSG_CHANNEL_SUCCESS"}, {100, "SSH2_MSG_CHANNEL_FAILURE"},
};

// Types 30..34, 40 and 41 by key-exchange context (index 1..6).
constexpr const char *ssh2_kex_names[7][7] = {
    {},
    {"SSH2_MSG_KEXDH_INIT", "SSH2_MSG_KEXDH_REPLY"},
    {"SSH2_MSG_KEX_DH_GEX_REQUEST_OLD", "SSH2_MSG_KEX_DH_GEX_GROUP", "SSH2_MSG_KEX_DH_GEX_INIT",
     "SSH2_MSG_KEX_DH_GEX_REPLY", "SSH2_MSG_KEX_DH_GEX_REQUEST"},
    {"SSH2_MSG_KEX_ECDH_INIT", "SSH2_MSG_KEX_ECDH_REPLY"},
    {"SSH2_MSG_KEX_HYBRID_INIT", "SSH2_MSG_KEX_HYBRID_REPLY"},
    {"SSH2_MSG_KEXGSS_INIT", "SSH2_MSG_KEXGSS_CONTINUE", "SSH2_MSG_KEXGSS_COMPLETE",
     "SSH2_MSG_KEXGSS_HOSTKEY", "SSH2_MSG_KEXGSS_ERROR", "SSH2_MSG_KEXGSS_GROUPREQ",
     "SSH2_MSG_KEXGSS_GROUP"},
    {"SSH2_MSG_KEXRSA_PUBKEY", "SSH2_MSG_KEXRSA_SECRET", "SSH2_MSG_KEXRSA_DONE"},
};

// A name valid only while the given authentication method is in progress; both fields must match.
struct AuthName {
    int authctx, type;
    const char *name;
};
// Type 60 stands here four times, once for each method, so a search by number alone would find the
// wrong name.
constexpr AuthName ssh2_auth_names[] = {
    {SSH2_PKTCTX_PUBLICKEY, 60, "SSH2_MSG_USERAUTH_PK_OK"},
    {SSH2_PKTCTX_PASSWORD, 60, "SSH2_MSG_USERAUTH_PASSWD_CHANGEREQ"},
    {SSH2_PKTCTX_KBDINTER, 60, "SSH2_MSG_USERAUTH_INFO_REQUEST"},
    {SSH2_PKTCTX_KBDINTER, 61, "SSH2_MSG_USERAUTH_INFO_RESPONSE"},
    {SSH2_PKTCTX_GSSAPI, 60, "SSH2_MSG_USERAUTH_GSSAPI_RESPONSE"},
    {SSH2_PKTCTX_GSSAPI, 61, "SSH2_MSG_USERAUTH_GSSAPI_TOKEN"},
    {SSH2_PKTCTX_GSSAPI, 63, "SSH2_MSG_USERAUTH_GSSAPI_EXCHANGE_COMPLETE"},
    {SSH2_PKTCTX_GSSAPI, 64, "SSH2_MSG_USERAUTH_GSSAPI_ERROR"},
    {SSH2_PKTCTX_GSSAPI, 65, "SSH2_MSG_USERAUTH_GSSAPI_ERRTOK"},
    {SSH2_PKTCTX_GSSAPI, 66, "SSH2_MSG_USERAUTH_GSSAPI_MIC"},
};

// The gaps, such as 5, 26 and 38, are numbers that ssh1_pkt_type reports as "unknown".
constexpr TypeName ssh1_names[] = {
    {1, "SSH1_MSG_DISCONNECT"}, {2, "SSH1_SMSG_PUBLIC_KEY"}, {3, "SSH1_CMSG_SESSION_KEY"},
    {4, "SSH1_CMSG_USER"}, {6, "SSH1_CMSG_AUTH_RSA"}, {7, "SSH1_SMSG_AUTH_RSA_CHALLENGE"},
    {8, "SSH1_CMSG_AUTH_RSA_RESPONSE"}, {9, "SSH1_CMSG_AUTH_PASSWORD"},
    {10, "SSH1_CMSG_REQUEST_PTY"}, {11, "SSH1_CMSG_WINDOW_SIZE"}, {12, "SSH1_CMSG_EXEC_SHELL"},
    {13, "SSH1_CMSG_EXEC_CMD"}, {14, "SSH1_SMSG_SUCCESS"}, {15, "SSH1_SMSG_FAILURE"},
    {16, "SSH1_CMSG_STDIN_DATA"}, {17, "SSH1_SMSG_STDOUT_DATA"}, {18, "SSH1_SMSG_STDERR_DATA"},
    {19, "SSH1_CMSG_EOF"}, {20, "SSH1_SMSG_EXIT_STATUS"},
    {21, "SSH1_MSG_CHANNEL_OPEN_CONFIRMATION"}, {22, "SSH1_MSG_CHANNEL_OPEN_FAILURE"},
    {23, "SSH1_MSG_CHANNEL_DATA"}, {24, "SSH1_MSG_CHANNEL_CLOSE"},
    {25, "SSH1_MSG_CHANNEL_CLOSE_CONFIRMATION"}, {27, "SSH1_SMSG_X11_OPEN"},
    {28, "SSH1_CMSG_PORT_FORWARD_REQUEST"}, {29, "SSH1_MSG_PORT_OPEN"},
    {30, "SSH1_CMSG_AGENT_REQUEST_FORWARDING"}, {31, "SSH1_SMSG_AGENT_OPEN"},
    {32, "SSH1_MSG_IGNORE"}, {33, "SSH1_CMSG_EXIT_CONFIRMATION"},
    {34, "SSH1_CMSG_X11_REQUEST_FORWARDING"}, {35, "SSH1_CMSG_AUTH_RHOSTS_RSA"},
    {36, "SSH1_MSG_DEBUG"}, {37, "SSH1_CMSG_REQUEST_COMPRESSION"}, {39, "SSH1_CMSG_AUTH_TIS"},
    {40, "SSH1_SMSG_AUTH_TIS_CHALLENGE"}, {41, "SSH1_CMSG_AUTH_TIS_RESPONSE"},
    {70, "SSH1_CMSG_AUTH_CCARD"}, {71, "SSH1_SMSG_AUTH_CCARD_CHALLENGE"},
    {72, "SSH1_CMSG_AUTH_CCARD_RESPONSE"},
};

// Position is meaning: the entry for code n sits at index n - 1, so entries may be added only at
// the end.
constexpr const char *disconnect_reasons[] = {
    "host not allowed to connect", "protocol error", "key exchange failed",
    "host authentication failed", "MAC error", "compression error", "service not available",
    "protocol version not supported", "host key not verifiable", "connection lost",
    "by application", "too many connections", "auth cancelled by user",
    "no more auth methods available", "illegal user name",
};

} // namespace

// Tries the fixed numbers first, then the key-exchange table, then the authentication table. Their
// number ranges do not overlap, so a type is never claimed by two of them.
const char *ssh2_pkt_type(int kex_ctx, int auth_ctx, int type) {
    for (const TypeName &t : ssh2_fixed_names)
        if (t.type == type)
            return t.name;
    // Packs the two separate ranges into the seven columns of ssh2_kex_names: 30 to 34 become 0 to
    // 4, and 40 and 41 become 5 and 6. Other types get -1, which the next test rejects.
    int kexslot = (type >= 30 && type <= 34) ? type - 30 : (type == 40 || type == 41) ? type - 35
                                                                                      : -1;
    // Type 31 is slot 1: "SSH2_MSG_KEXDH_REPLY" in context 1, but "SSH2_MSG_KEX_DH_GEX_GROUP" in
    // context 2. Rows shorter than seven are filled with null, so type 34 in context 1 falls
    // through to "unknown".
    if (kexslot >= 0 && kex_ctx >= 1 && kex_ctx <= 6 && ssh2_kex_names[kex_ctx][kexslot])
        return ssh2_kex_names[kex_ctx][kexslot];
    for (const AuthName &a : ssh2_auth_names)
        if (a.authctx == auth_ctx && a.type == type)
            return a.name;
    return "unknown";
}

const char *ssh1_pkt_type(int type) {
    for (const TypeName &t : ssh1_names)
        if (t.type == type)
            return t.name;
    return "unknown";
}

const char *ssh2_disconnect_reason(unsigned long code) {
    // Code 2 reads index 1, "protocol error". Code 0 must be turned away first, since the unsigned
    // 0 - 1 would wrap to a huge index; codes above 15 are past the table.
    if (code >= 1 && code <= std::size(disconnect_reasons))
        return disconnect_reasons[code - 1];
    return "unknown";
}
