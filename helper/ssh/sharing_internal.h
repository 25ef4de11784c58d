// What the files of the upstream's side of connection sharing share: the
// records of a downstream connection, its channels, half-open and
// refused channels and forwardings, and the share state with its
// listener. sharing.cpp holds sending, records, clean-up, the listener and
// the entry points; sharing_downstream.cpp what a downstream sends;
// sharing_server.cpp what the server sends to a downstream's channels.
#pragma once

#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "network/network.h"
#include "runtime/bufchain.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/settings.h"
#include "runtime/strbuf.h"
#include "ssh/connection2_internal.h"
#include "ssh/layer.h"
#include "ssh/sharing.h"
#include "ssh/ssh.h"
#include "ssh/verstring.h"
#include "ssh/x11fwd.h"

enum class ShareChanState { OPEN = 0, CLOSED_BY_DOWNSTREAM = 1, CLOSED_BY_SERVER = 2,
                            AWAITING_CONFIRMATION = 3 };

struct share_channel {
    unsigned downstream_id = 0, upstream_id = 0, server_id = 0;
    unsigned downstream_maxpkt = 0;
    ShareChanState state = ShareChanState::AWAITING_CONFIRMATION;
    // X11: the substitute authority the server was told, and the
    // downstream's own authority (protocol -1 when none).
    X11FakeAuth *x11_auth_upstream = nullptr;
    int x11_auth_proto = -1;
    secure_bytes x11_auth_data;
    bool x11_one_shot = false;
};

namespace sharing {

constexpr size_t SHARE_MAX_VERSION_LINE = 16400;
constexpr uint32_t SHARE_MAX_PACKET_LEN = 16396;
// An X11 channel handed to a downstream must take at least the greeting.
constexpr unsigned SHARE_X11_MIN_WINDOW = 256;

struct share_xchannel_message {
    int type;
    secure_bytes data;
};

struct share_xchannel {
    unsigned upstream_id = 0, server_id = 0;
    bool live = true;
    unsigned window = 0; // already granted to the server
    std::deque<share_xchannel_message> msgs;
};

struct share_forwarding {
    std::string host;
    int port = 0;
    bool active = false;
    ssh_rportfwd *rpf = nullptr; // null once cancelled
};

enum class GlobreqKind { ADD = 0, CANCEL = 1 };
struct share_globreq {
    share_forwarding *fwd; // null once the forwarding has gone
    bool want_reply;
    GlobreqKind kind;
};

struct ShareState;

struct ShareConn final : ssh_sharing_connstate, Plug {
    unsigned id;
    Socket *sock = nullptr;
    ShareState *parent;
    bool sent_verstring = false, got_verstring = false;
    std::string banner;
    bufchain rx;
    bool in_cleanup_check = false;

    std::set<unsigned> halfchannels; // by server id
    // The records are owned by their by-us maps; the by-server maps index
    // the same records.
    std::map<unsigned, std::unique_ptr<share_channel>> channels_by_us;
    std::map<unsigned, share_channel *> channels_by_server;
    std::map<unsigned, std::unique_ptr<share_xchannel>> xchannels_by_us;
    std::map<unsigned, share_xchannel *> xchannels_by_server;
    std::map<std::pair<std::string, int>, std::unique_ptr<share_forwarding>> forwardings;
    std::deque<share_globreq> globreqs;

    ShareConn(ShareState *p, unsigned i) : id(i), parent(p) {}
    ~ShareConn();

    // ssh_sharing_connstate
    void got_pkt_from_server(int type, ptrlen payload) override;
    void setup_x11_channel(share_channel *chan, unsigned upstream_id, unsigned server_id,
                           unsigned server_currwin, unsigned server_maxpkt,
                           unsigned client_adjusted_window, const char *peer_addr, int peer_port,
                           int endian, int protomajor, int protominor, const void *initial_data,
                           int initial_len) override;

    // Plug
    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    void closing(PlugCloseType type, const char *error_msg) override;
    void receive(int urgent, const char *data, size_t len) override;
    void sent(size_t) override {}

    void logf(const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
    void send_banner();
    void process_input();
    void handle_packet(int type, ptrlen payload);
    void disconnect(const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
    void close_socket();
    void send_to_downstream(int type, ptrlen payload, share_channel *chan);
    void send_failure_to_downstream(int type, unsigned recipient);
    void send_to_server(int type, ptrlen payload, const char *logtext);

    void delete_channel(share_channel *chan);
    void remove_xchannel(share_xchannel *xc);
    void refuse_xchannel(share_xchannel *xc);
    void answer_xchannel_messages(share_xchannel *xc);
    void free_forwarding(share_forwarding *fwd);

    void handle_channel_request(ptrlen payload);
    void handle_x11_request(BinarySource *src, unsigned server_id, ptrlen payload);
    void handle_global_request(ptrlen payload);
    void handle_open_confirmation(ptrlen payload);
    void handle_open_failure(ptrlen payload);

    // Runs the clean-up when the socket has gone; may free this object,
    // so callers do nothing after it.
    void try_cleanup();
    bool settled() const {
        return halfchannels.empty() && channels_by_us.empty() && xchannels_by_us.empty() &&
               forwardings.empty() && globreqs.empty();
    }
};

// The placeholder until the real connection layer exists: downstream
// packets are held until then, so nothing but the "no more downstreams"
// hint ever reaches it.
struct PlaceholderConnLayer final : ConnLayer {
    void sharing_no_more_downstreams() override {}
    void terminal_size(int, int) override {}
    void stdout_unthrottle(size_t) override {}
    size_t stdin_backlog() override { return 0; }
    void throttle_all_channels(bool) override {}
    bool ldisc_option(int) override { return false; }
    bool get_wants_user_input() override { return false; }
    void got_user_input() override {}
};

struct ShareState final : ssh_sharing_state, Plug {
    std::string sockname;
    ShareRendezvous folder; // the per-target folder, removed on free
    std::unique_ptr<Socket, free_with<sk_close>> listensock;
    // A connection is destroyed with its entry: when it has gone
    // (try_cleanup) or with the share state.
    std::map<unsigned, std::unique_ptr<ShareConn>> connections;
    unsigned nextid = 1;
    std::optional<std::string> server_verstring; // set once the server's banner is in
    PlaceholderConnLayer placeholder;
    ConnLayer *cl = &placeholder;
    bool cl_ready = false;
    LogState *logctx = nullptr;

    ~ShareState();

    // ssh_sharing_state
    void set_connlayer(ConnLayer *c) override {
        cl = c ? c : &placeholder;
        cl_ready = c != nullptr;
    }
    void activate(const char *server_vstring) override;
    int count_downstreams() override { return int(connections.size()); }

    // Plug (the listener)
    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    void closing(PlugCloseType type, const char *error_msg) override;
    void receive(int, const char *, size_t) override {}
    void sent(size_t) override {}
    int accepting(accept_fn_t constructor, accept_ctx_t ctx) override;

    bool choose_id(unsigned *out);
};

} // namespace sharing
