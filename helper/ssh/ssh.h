// What every piece of the SSH stack shares: message numbers, the remote-bug
// flags, the services of the SSH object (its five endings and its flow
// control), comma-separated name lists and the packet type names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/defs.h"
#include "runtime/marshal.h"

struct strbuf;
struct LogState;
struct SeatPromptReply;

// SSH-2 message numbers the stack itself looks at.
enum {
    SSH2_MSG_DISCONNECT = 1,
    SSH2_MSG_IGNORE = 2,
    SSH2_MSG_UNIMPLEMENTED = 3,
    SSH2_MSG_DEBUG = 4,
    SSH2_MSG_SERVICE_REQUEST = 5,
    SSH2_MSG_SERVICE_ACCEPT = 6,
    SSH2_MSG_EXT_INFO = 7,
    SSH2_MSG_KEXINIT = 20,
    SSH2_MSG_NEWKEYS = 21,
    SSH2_MSG_USERAUTH_REQUEST = 50,
    SSH2_MSG_USERAUTH_FAILURE = 51,
    SSH2_MSG_USERAUTH_SUCCESS = 52,
    SSH2_MSG_USERAUTH_BANNER = 53,
    SSH2_MSG_USERAUTH_INFO_RESPONSE = 61,
    SSH2_MSG_CHANNEL_DATA = 94,
    SSH2_MSG_CHANNEL_EXTENDED_DATA = 95,
    SSH2_MSG_CHANNEL_REQUEST = 98,
};
// The type of a packet that carried no type byte at all.
constexpr int SSH_MSG_NO_TYPE_CODE = 256;
// Authentication messages are the range 50..69.
inline bool ssh2_msg_is_userauth(int type) { return type >= 50 && type < 70; }

enum { SSH2_DISCONNECT_PROTOCOL_ERROR = 2, SSH2_DISCONNECT_BY_APPLICATION = 11 };

// Workarounds for known server bugs, decided in the version exchange.
enum : unsigned {
    BUG_CHOKES_ON_SSH1_IGNORE = 0x1,
    BUG_SSH2_HMAC = 0x2,
    BUG_NEEDS_SSH1_PLAIN_PASSWORD = 0x4,
    BUG_CHOKES_ON_RSA = 0x8,
    BUG_SSH2_RSA_PADDING = 0x10,
    BUG_SSH2_DERIVEKEY = 0x20,
    BUG_SSH2_REKEY = 0x40,
    BUG_SSH2_PK_SESSIONID = 0x80,
    BUG_SSH2_MAXPKT = 0x100,
    BUG_CHOKES_ON_SSH2_IGNORE = 0x200,
    BUG_CHOKES_ON_WINADJ = 0x400,
    BUG_SENDS_LATE_REQUEST_REPLY = 0x800,
    BUG_SSH2_OLDGEX = 0x1000,
    BUG_REQUIRES_FILTERED_KEXINIT = 0x2000,
    BUG_RSA_SHA2_CERT_USERAUTH = 0x4000,
};

// Above this many bytes waiting, a direction of the connection is throttled.
constexpr size_t SSH_MAX_BACKLOG = 32768;
// Our output waiting in the socket above which the connection stops reading
// (so that replies to a server that reads nothing stay bounded).
constexpr size_t SSH_MAX_REPLY_BACKLOG = 1 << 20;

// Per direction: bytes left before the transport must exchange keys again.
struct DataTransferStatsDirection {
    bool running = false, expired = false;
    uint64_t remaining = 0;
};
struct RekeyDataCounters {
    DataTransferStatsDirection in, out;
};
// n bytes passed: true when this made the direction expire.
inline bool rekey_counter_consume(DataTransferStatsDirection *d, uint64_t n) {
    if (!d->running)
        return false;
    if (n >= d->remaining) {
        d->running = false;
        d->expired = true;
        return true;
    }
    d->remaining -= n;
    return false;
}

// The SSH object as the framers and layers see it. Every ending goes
// through one of the five endings; a caller must return at once after one,
// since the ending may have freed the caller.
struct Ssh {
    virtual void remote_error(const char *msg) = 0;
    virtual void remote_eof(const char *msg) = 0;
    virtual void proto_error(const char *msg) = 0;
    virtual void sw_abort(const char *msg) = 0;
    virtual void user_close(const char *msg) = 0;
    virtual void sw_abort_deferred(const char *msg) = 0;
    virtual void check_frozen() = 0;
    virtual void sendbuffer_changed() = 0;
    virtual void throttle_conn(int adjust) = 0;
    virtual void got_exitcode(int status) = 0;
    virtual bool is_bare() = 0;
    // The line discipline's re-checks; nothing to do without one.
    virtual void check_sendok() {}
    virtual void ldisc_update() {}
    virtual LogState *get_logctx() { return nullptr; }

  protected:
    Ssh() = default;
    ~Ssh() = default;
    Ssh(const Ssh &) = delete;
    Ssh &operator=(const Ssh &) = delete;
};

void ssh_remote_error(Ssh *ssh, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
void ssh_remote_eof(Ssh *ssh, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
void ssh_proto_error(Ssh *ssh, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
void ssh_sw_abort(Ssh *ssh, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
void ssh_user_close(Ssh *ssh, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
void ssh_sw_abort_deferred(Ssh *ssh, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
inline void ssh_check_frozen(Ssh *ssh) { ssh->check_frozen(); }
inline void ssh_conn_processed_data(Ssh *ssh) { ssh->check_frozen(); }
inline void ssh_sendbuffer_changed(Ssh *ssh) { ssh->sendbuffer_changed(); }
inline void ssh_throttle_conn(Ssh *ssh, int adjust) { ssh->throttle_conn(adjust); }
inline void ssh_got_exitcode(Ssh *ssh, int status) { ssh->got_exitcode(status); }
inline bool ssh_is_bare(Ssh *ssh) { return ssh->is_bare(); }
inline void ssh_check_sendok(Ssh *ssh) { ssh->check_sendok(); }
inline void ssh_ldisc_update(Ssh *ssh) { ssh->ldisc_update(); }
inline LogState *ssh_get_logctx(Ssh *ssh) { return ssh->get_logctx(); }
// Ends the connection after a refused interaction: a user abort closes
// with "User aborted at <context>", a software abort with its message.
void ssh_spr_close(Ssh *ssh, SeatPromptReply spr, const char *context);

// Comma-separated name lists of SSH negotiation.
void add_to_commasep(strbuf *buf, const char *word);
void add_to_commasep_pl(strbuf *buf, ptrlen word);
bool get_commasep_word(ptrlen *list, ptrlen *word);

// Packet type names for the logs; the contexts decide the numbers whose
// meaning depends on the method in use.
enum { SSH2_PKTCTX_NOKEX = 0, SSH2_PKTCTX_DHGROUP, SSH2_PKTCTX_DHGEX, SSH2_PKTCTX_ECDHKEX,
       SSH2_PKTCTX_HYBRIDKEX, SSH2_PKTCTX_GSSKEX, SSH2_PKTCTX_RSAKEX };
enum { SSH2_PKTCTX_NOAUTH = 0, SSH2_PKTCTX_PUBLICKEY, SSH2_PKTCTX_PASSWORD,
       SSH2_PKTCTX_GSSAPI, SSH2_PKTCTX_KBDINTER };
const char *ssh2_pkt_type(int kex_ctx, int auth_ctx, int type);
const char *ssh1_pkt_type(int type);
const char *ssh2_disconnect_reason(unsigned long code);
