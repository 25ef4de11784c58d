// What every channel kind and both connection layers share: the default
// answers of a local end, the zombie channel, the refusals of connection
// services a layer does not offer, and channel numbering.
#include "runtime/defs.h"
#include "runtime/tree234.h"
#include "ssh/channel.h"
#include "ssh/channel_ids.h"
#include "ssh/layer.h"

// ---------------------------------------------------------------------------
// Local ends

bool chan_default_want_close(bool sent_local_eof, bool rcvd_remote_eof) {
    // One EOF leaves the channel half open, as data may still flow the other way; closing waits
    // for both.
    return sent_local_eof && rcvd_remote_eof;
}

// The rule itself lives in the free function, so it can also be applied without a Channel object.
bool Channel::want_close(bool sent_local_eof, bool rcvd_remote_eof) {
    return chan_default_want_close(sent_local_eof, rcvd_remote_eof);
}
// A channel kind overrides just the requests it handles. The remaining ones, down to
// change_window_size, answer false and ignore their arguments.
bool Channel::rcvd_exit_status(int) { return false; }
bool Channel::rcvd_exit_signal(ptrlen, bool, ptrlen) { return false; }
bool Channel::rcvd_exit_signal_numeric(int, bool, ptrlen) { return false; }
bool Channel::run_shell() { return false; }
bool Channel::run_command(ptrlen) { return false; }
bool Channel::run_subsystem(ptrlen) { return false; }
bool Channel::enable_x11_forwarding(bool, ptrlen, ptrlen, unsigned) { return false; }
bool Channel::enable_agent_forwarding() { return false; }
bool Channel::allocate_pty(ptrlen, unsigned, unsigned, unsigned, unsigned,
                           const ssh_ttymodes &) {
    return false;
}
bool Channel::set_env(ptrlen, ptrlen) { return false; }
bool Channel::send_break(unsigned) { return false; }
bool Channel::send_signal(ptrlen) { return false; }
bool Channel::change_window_size(unsigned, unsigned, unsigned, unsigned) { return false; }
// Unlike the refusals above, arriving here is a logic error: a kind that sends requests wanting a
// reply has to override this.
void Channel::request_response(bool) {
    vn_unreachable("this channel kind never sends a request that wants a reply");
}

namespace {

// A local end without state that swallows every event, so a channel can be wound down when nothing
// behind it is left to serve.
struct ZombieChannel final : Channel {
    void open_confirmation() override {}
    void open_failure(const char *) override {}
    // The data is dropped and 0 returned: nothing is held here, so there is no backlog to wait
    // for.
    size_t send(bool, const void *, size_t) override { return 0; }
    void send_eof() override {}
    void set_input_wanted(bool) override {}
    sfree_ptr<char> log_close_msg() override { return nullptr; }
    // Ignores both flags. With neither EOF seen the default rule says false, while this says true,
    // so closing need not wait for the other side.
    bool want_close(bool, bool) override { return true; }
};

} // namespace

// Each call allocates a new object and keeps no pointer to it; the caller takes it over.
Channel *zombiechan_new() { return new ZombieChannel; }

// ---------------------------------------------------------------------------
// Slots a connection layer may leave empty

#define UNSUPPORTED vn_unreachable("not supported by this connection layer")
// Several users of these macros have a return type but no return statement, which relies on
// vn_unreachable never coming back.
#define CLIENT_ONLY vn_unreachable("Should never be called in the client")

// These bodies let a layer be built without every service. Whatever its callers can actually
// reach, the layer must override.
void ConnChannel::window_override_removed() { UNSUPPORTED; }
void ConnChannel::x11_sharing_handover(ssh_sharing_connstate *, share_channel *, const char *,
                                       int, int, int, int, const void *, int) {
    UNSUPPORTED;
}
// Exit status and exit signals travel from server to client, so a client has no occasion to send
// them.
void ConnChannel::send_exit_status(int) { CLIENT_ONLY; }
void ConnChannel::send_exit_signal(ptrlen, bool, ptrlen) { CLIENT_ONLY; }
void ConnChannel::send_exit_signal_numeric(int, bool, ptrlen) { CLIENT_ONLY; }
void ConnChannel::request_x11_forwarding(bool, const char *, const char *, int, bool) {
    UNSUPPORTED;
}
void ConnChannel::request_agent_forwarding(bool) { UNSUPPORTED; }
void ConnChannel::request_pty(bool, Conf *, int, int) { UNSUPPORTED; }
// The bool result is no polite refusal: unlike the Channel defaults, this does not answer false,
// so callers cannot use it to probe for support.
bool ConnChannel::send_env_var(bool, const char *, const char *) { UNSUPPORTED; }
void ConnChannel::start_shell(bool) { UNSUPPORTED; }
void ConnChannel::start_command(bool, const char *) { UNSUPPORTED; }
bool ConnChannel::start_subsystem(bool, const char *) { UNSUPPORTED; }
bool ConnChannel::send_serial_break(bool, int) { UNSUPPORTED; }
bool ConnChannel::send_signal(bool, const char *) { UNSUPPORTED; }
void ConnChannel::send_terminal_size_change(int, int) { UNSUPPORTED; }
void ConnChannel::hint_channel_is_simple() { UNSUPPORTED; }

ssh_rportfwd *ConnLayer::rportfwd_alloc(const char *, int, const char *, int, int, const char *,
                                         PortFwdRecord *, ssh_sharing_connstate *) {
    UNSUPPORTED;
}
void ConnLayer::rportfwd_remove(ssh_rportfwd *) { UNSUPPORTED; }
ConnChannel *ConnLayer::lportfwd_open(const char *, int, const char *, const EndpointInfo *,
                                      Channel *) {
    UNSUPPORTED;
}
ConnChannel *ConnLayer::session_open(Channel *) { UNSUPPORTED; }
// Opening X11 and agent channels towards the client is the server's part of the protocol.
ConnChannel *ConnLayer::serverside_x11_open(Channel *, const EndpointInfo *) { CLIENT_ONLY; }
ConnChannel *ConnLayer::serverside_agent_open(Channel *) { CLIENT_ONLY; }
X11FakeAuth *ConnLayer::add_x11_display(int, X11Display *) { UNSUPPORTED; }
X11FakeAuth *ConnLayer::add_sharing_x11_display(int, ssh_sharing_connstate *, share_channel *) {
    UNSUPPORTED;
}
void ConnLayer::remove_sharing_x11_display(X11FakeAuth *) { UNSUPPORTED; }
void ConnLayer::send_packet_from_downstream(unsigned, int, const void *, int, const char *) {
    UNSUPPORTED;
}
unsigned ConnLayer::alloc_sharing_channel(ssh_sharing_connstate *) { UNSUPPORTED; }
void ConnLayer::delete_sharing_channel(unsigned) { UNSUPPORTED; }
void ConnLayer::sharing_queue_global_request(ssh_sharing_connstate *) { UNSUPPORTED; }
// Even this plain question has no default answer; a layer that may be asked must supply its own.
bool ConnLayer::agent_forwarding_permitted() { UNSUPPORTED; }
void ConnLayer::set_ldisc_option(int, bool) { UNSUPPORTED; }
void ConnLayer::enable_x_fwd() { UNSUPPORTED; }
void ConnLayer::set_wants_user_input(bool) { UNSUPPORTED; }

#undef UNSUPPORTED
#undef CLIENT_ONLY

// ---------------------------------------------------------------------------
// Channel numbers

unsigned alloc_channel_id_general(tree234 *channels, unsigned (*localid_of)(void *)) {
    // The lowest free number from CHANNEL_ID_BASE up. Where a node's number
    // equals its position plus the base, every lower number is taken and
    // the gap lies to the right; otherwise it lies to the left.
    search234_state ss;
    // The search needs a tree sorted by local number, without duplicates and with no number below
    // CHANNEL_ID_BASE. Otherwise position and number could not be compared to tell which side the
    // gap is on.
    search234_start(&ss, channels);
    while (ss.element) {
        unsigned localid = localid_of(ss.element);
        // Take base+0, base+1 and base+3. At index 1 the number matches, so the search goes right;
        // index 2 holds base+3 instead of base+2, so it goes left, runs out of elements at index 2
        // and yields base+2.
        if (localid == unsigned(ss.index) + CHANNEL_ID_BASE)
            search234_step(&ss, +1);
        else
            search234_step(&ss, -1);
    }
    // Once no element is left, the index is the place where the new number would be inserted. An
    // empty tree gives the base itself, and one without gaps gives the number after the last.
    // Nothing is reserved here: until the caller adds its channel to the tree, another call
    // returns the same number.
    return unsigned(ss.index) + CHANNEL_ID_BASE;
}
