// The two interfaces of the SSH stack: a PacketFramer turns raw bytes into
// packets and back; SshLayer objects above it pass packets up and down
// through packet queues. Both are resumable: each step returns when it
// needs input and is woken by a callback when some arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "runtime/backend.h"
#include "runtime/bufchain.h"
#include "runtime/callback.h"
#include "runtime/memory.h"
#include "ssh/packet.h"
#include "ssh/ssh.h"

struct Conf;
struct LogState;
struct Seat;
struct Interactor;
struct prompts_t;
struct Channel;
struct ConnChannel;
struct EndpointInfo;
struct PortFwdRecord;
struct ssh_rportfwd;
struct X11FakeAuth;
struct X11Display;
struct ssh_sharing_connstate;
struct share_channel;

struct PacketFramer {
    bufchain *in_raw = nullptr, *out_raw = nullptr; // owned by the SSH object
    bool input_eof = false;
    PktInQueue in_pq;
    PktOutQueue out_pq;
    PacketLogSettings *pls = nullptr;
    LogState *logctx = nullptr;
    Ssh *ssh = nullptr;
    IdempotentCallback ic_in_raw{}, ic_out_pq{};
    unsigned remote_bugs = 0;
    bool ext_info_rsa_sha256_ok = false, ext_info_rsa_sha512_ok = false;
    bool expect_close = false;
    // The SSH-2 transport's queue to the layers above it, while it lives: the
    // end of input waits for that queue too.
    PktInQueue *higher_in_pq = nullptr;
    bool eof_turn_given = false;
    const uint32_t max_payload;

    explicit PacketFramer(uint32_t maxpl);
    virtual ~PacketFramer() = default;
    PacketFramer(const PacketFramer &) = delete;
    PacketFramer &operator=(const PacketFramer &) = delete;

    virtual void handle_input() = 0;
    virtual void handle_output() = 0;
    virtual TxPacket *new_pktout(int type) = 0;
    virtual void queue_disconnect(const char *msg, int category) = 0;
};

// Binds the callbacks and queues; every framer's constructor ends with it.
void ssh_bpp_common_setup(PacketFramer *bpp);
// Drops the framer's queued callbacks, then frees it.
void ssh_bpp_free(PacketFramer *bpp);
using bpp_ptr = std::unique_ptr<PacketFramer, free_with<ssh_bpp_free>>;
void ssh2_bpp_queue_disconnect(PacketFramer *bpp, const char *msg, int category);
bool ssh2_bpp_check_unimplemented(PacketFramer *bpp, RxPacket *pktin);
inline TxPacket *ssh_bpp_new_pktout(PacketFramer *bpp, int type) { return bpp->new_pktout(type); }

// The services of a connection layer to the SSH object, the main channel,
// port, X11 and agent forwarding and connection sharing. Slots a given
// layer does not support stop with an internal error if called.
struct ConnLayer {
    LogState *logctx = nullptr;

    // Remote port forwarding: a record, or null when the same listen host
    // and port are already forwarded.
    virtual ssh_rportfwd *rportfwd_alloc(const char *shost, int sport, const char *dhost,
                                          int dport, int addressfamily, const char *log_perm_desc,
                                          PortFwdRecord *pfr, ssh_sharing_connstate *share_ctx);
    virtual void rportfwd_remove(ssh_rportfwd *rpf);
    virtual ConnChannel *lportfwd_open(const char *hostname, int port, const char *description,
                                       const EndpointInfo *peerinfo, Channel *chan);
    virtual ConnChannel *session_open(Channel *chan);
    virtual ConnChannel *serverside_x11_open(Channel *chan, const EndpointInfo *peerinfo);
    virtual ConnChannel *serverside_agent_open(Channel *chan);
    virtual X11FakeAuth *add_x11_display(int authtype, X11Display *disp);
    virtual X11FakeAuth *add_sharing_x11_display(int authtype, ssh_sharing_connstate *share_cs,
                                                 share_channel *share_chan);
    virtual void remove_sharing_x11_display(X11FakeAuth *auth);
    virtual void send_packet_from_downstream(unsigned id, int type, const void *pkt, int pktlen,
                                             const char *additional_log_text);
    virtual unsigned alloc_sharing_channel(ssh_sharing_connstate *connstate);
    virtual void delete_sharing_channel(unsigned localid);
    virtual void sharing_queue_global_request(ssh_sharing_connstate *connstate);
    virtual void sharing_no_more_downstreams() = 0;
    virtual bool agent_forwarding_permitted();
    virtual void terminal_size(int width, int height) = 0;
    virtual void stdout_unthrottle(size_t bufsize) = 0;
    virtual size_t stdin_backlog() = 0;
    virtual void throttle_all_channels(bool throttled) = 0;
    virtual bool ldisc_option(int option) = 0;
    virtual void set_ldisc_option(int option, bool value);
    virtual void enable_x_fwd();
    virtual void set_wants_user_input(bool wanted);
    virtual bool get_wants_user_input() = 0;
    virtual void got_user_input() = 0;

  protected:
    ConnLayer() = default;
    ~ConnLayer() = default;
};

// ldisc_option numbers: LD_EDIT and LD_ECHO (runtime/backend.h).
constexpr int LD_N_OPTIONS = 2;

using add_special_fn_t = void (*)(void *ctx, const char *text, SessionSpecialCode code,
                                  int arg);

// Every layer is a state machine of the same form: a state enum, one step
// function per state, a driver loop that runs steps while they return
// Continue. A step that needs a packet, an answer or a callback returns
// Wait; one after which the connection has ended (and the layer may be
// gone) returns Ended, and the driver returns at once.
enum class LayerStep { Continue, Wait, Ended };

struct SshLayer {
    PacketFramer *bpp = nullptr;
    PktInQueue *in_pq = nullptr;
    PktOutQueue *out_pq = nullptr;
    IdempotentCallback ic_process_queue{};
    SshLayer **selfptr = nullptr;
    LogState *logctx = nullptr;
    Seat *seat = nullptr;
    Interactor *interactor = nullptr;
    Ssh *ssh = nullptr;
    unsigned remote_bugs = 0;

    SshLayer();
    virtual ~SshLayer() = default;
    SshLayer(const SshLayer &) = delete;
    SshLayer &operator=(const SshLayer &) = delete;

    virtual void process_queue() = 0;
    virtual bool get_specials(add_special_fn_t add, void *ctx) {
        (void)add;
        (void)ctx;
        return false;
    }
    virtual void special_cmd(SessionSpecialCode code, int arg) {
        (void)code;
        (void)arg;
    }
    virtual void reconfigure(Conf *conf) { (void)conf; }
    virtual size_t queued_data_size();
    virtual void final_output() {}
    // The service name this layer is requested by; null for the transport.
    virtual const char *name() const { return nullptr; }

    // The current state's printable name, for the event log and for
    // assertion texts.
    virtual const char *state_name() const { return "running"; }
    // The next packet for the state machine after the layer's own filters:
    // Continue with *out set, Wait when none has arrived, Ended when the
    // filters saw the connection end.
    virtual LayerStep next_packet(RxPacket **out);
    // A packet of a type the current state does not take: the layer's
    // protocol error, in its own words for that state. `what` names the
    // message the state waited for.
    virtual void report_unexpected(const RxPacket *pkt, const char *what);
    // The one opening of every step that waits for a message: fetches the
    // next packet and takes it only if its type is one of `types`; any
    // other type is reported (report_unexpected) and ends the layer.
    LayerStep expect(RxPacket **out, std::initializer_list<int> types, const char *what);
};

void ssh_ppl_setup_queues(SshLayer *ppl, PktInQueue *inq, PktOutQueue *outq);
void ssh_ppl_replace(SshLayer *old, SshLayer *newppl);
void ssh_ppl_free(SshLayer *ppl);
void ssh_ppl_user_output_string_and_free(SshLayer *ppl, char *text);
// The same for a text the caller keeps.
void ssh_ppl_user_output_string(SshLayer *ppl, const char *text);
prompts_t *ssh_ppl_new_prompts(SshLayer *ppl);

// Handles DISCONNECT, IGNORE, DEBUG and EXT_INFO at the head of the
// layer's input queue. True means the connection has ended and the layer
// is gone: the caller returns at once.
bool ssh2_common_filter_queue(SshLayer *ppl);
