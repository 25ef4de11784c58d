// Stand-ins for the protocol layers not yet built, behind the layer
// interface so that the rest of the stack runs against real servers.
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
    // The layers above, kept only to be freed with this one.
    SshLayer *higher;
    StubLayer(const char *svc, const char *w, SshLayer *h) : service(svc), what(w), higher(h) {}
    ~StubLayer() override {
        if (higher)
            ssh_ppl_free(higher);
    }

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

SshLayer *ssh2_transport_stub_new(SshLayer *higher_layer) {
    return new StubLayer(nullptr, "SSH-2 key exchange", higher_layer);
}

// What user authentication asks of its transport; the stand-in never gets
// that far, having no session.
ptrlen ssh2_transport_get_session_id(SshLayer *) { return make_ptrlen("", 0); }
void ssh2_transport_notify_auth_done(SshLayer *) {}
