// Which parts of an SSH-2 packet the packet log must not show.
#include "ssh/bpp.h"

// Walks the packet body field by field and records the ranges the log must omit or blank,
// returning how many there are. Channel data is considered in both directions, while passwords,
// keyboard-interactive answers and X11 cookies are looked for only in what the client sends.
// Offsets count from the start of pkt, which the callers pass without the type byte.
int ssh2_censor_packet(const PacketLogSettings *pls, int type, bool sender_is_client,
                       ptrlen pkt, logblank_t *blanks) {
    int nblanks = 0;
    BinarySource src(pkt);
    auto add = [&](size_t from, size_t to, int kind) {
        if (nblanks < MAX_BLANKS)
            blanks[nblanks++] = {int(from), int(to - from), kind};
    };

    if (pls->omit_data &&
        (type == SSH2_MSG_CHANNEL_DATA || type == SSH2_MSG_CHANNEL_EXTENDED_DATA)) {
        get_uint32(&src); // channel
        if (type == SSH2_MSG_CHANNEL_EXTENDED_DATA)
            get_uint32(&src); // data type
        // Taken before the string's length field, so the range covers that too: "abc" in
        // CHANNEL_DATA gives offset 4 and length 7.
        size_t start = src.pos;
        get_string(&src);
        if (!get_err(&src))
            add(start, src.pos, PKTLOG_OMIT);
    }

    if (sender_is_client) {
        if (type == SSH2_MSG_USERAUTH_REQUEST) {
            get_string(&src); // user name
            get_string(&src); // service
            ptrlen method = get_string(&src);
            if (ptrlen_eq_string(method, "password")) {
                bool change = get_bool(&src);
                size_t start = src.pos;
                get_string(&src);
                // Since start stays put, one range spans both passwords.
                if (change)
                    get_string(&src); // the new password too
                if (!get_err(&src))
                    add(start, src.pos, PKTLOG_BLANK);
            }
        } else if (pls->authctx == SSH2_PKTCTX_KBDINTER &&
                   type == SSH2_MSG_USERAUTH_INFO_RESPONSE) {
            // This message number is shared between authentication methods, hence the test of
            // authctx as well as the type.
            get_uint32(&src); // response count
            if (!get_err(&src))
                add(src.pos, src.len, PKTLOG_BLANK);
        } else if (type == SSH2_MSG_CHANNEL_REQUEST) {
            get_uint32(&src); // channel
            ptrlen reqtype = get_string(&src);
            if (ptrlen_eq_string(reqtype, "x11-req")) {
                get_bool(&src);   // want reply
                get_bool(&src);   // single connection
                get_string(&src); // authentication protocol
                // The protocol name before this point stays readable in the log.
                size_t start = src.pos;
                get_string(&src); // the cookie
                if (!get_err(&src))
                    add(start, src.pos, PKTLOG_BLANK);
            }
        }
    }
    return nblanks;
}
