// Stand-ins for the protocol layers not yet built, behind the layer
// interface so that the rest of the stack runs against real servers.
#include "runtime/logging.h"
#include "ssh/stub_layer.h"

namespace {

enum class StubState { Waiting, Ended };

const char *stub_state_name(StubState s) {
    return s == StubState::Waiting ? "waiting" : "ended";
}

struct StubLayer final : SshLayer {
    StubState state = StubState::Waiting;
    const char *service;
    const char *what;
    StubLayer(const char *svc, const char *w) : service(svc), what(w) {}

    const char *name() const override { return service; }
    const char *state_name() const { return stub_state_name(state); }
    void process_queue() override;
    bool step_waiting();
};

// True when the connection ended (and this layer is gone).
bool StubLayer::step_waiting() {
    if (ssh2_common_filter_queue(this))
        return true;
    RxPacket *pktin = pq_pop(in_pq);
    if (!pktin)
        return false;
    state = StubState::Ended;
    ssh_sw_abort(ssh, "%s is not available in this build (server sent %s)", what,
                 ssh2_pkt_type(0, 0, pktin->type));
    return true;
}

void StubLayer::process_queue() {
    while (state == StubState::Waiting) {
        if (step_waiting())
            return;
        if (pq_empty(in_pq))
            return;
    }
}

} // namespace

SshLayer *ssh2_transport_stub_new() { return new StubLayer(nullptr, "SSH-2 key exchange"); }

SshLayer *ssh2_bare_connection_stub_new() {
    return new StubLayer("ssh-connection", "The connection layer");
}

namespace {

// Asked for once the key exchange is done; as soon as the server accepts
// the service it logs that and ends the connection without an error.
struct UserauthStub final : SshLayer {
    bool ended = false;
    const char *name() const override { return "ssh-userauth"; }
    void process_queue() override {
        if (ended)
            return;
        ended = true;
        logevent(logctx, "Server accepted the ssh-userauth service");
        ssh_user_close(ssh, "User authentication is not available in this build");
    }
};

} // namespace

SshLayer *ssh2_userauth_stub_new() { return new UserauthStub; }
