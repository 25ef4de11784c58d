// The in-process agent-forwarding channel.
#include "ssh/agentf.h"

#include "runtime/bufchain.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"
#include "ssh/agent.h"
#include "ssh/channel.h"
#include "ssh/portfwd.h"
#include "network/network.h"

namespace {

// A message of length 1 holding the agent's failure code.
constexpr unsigned char failure_reply[] = {0, 0, 0, 1, 5};

// Serves one agent channel: bytes from send gather in inbuffer, try_forward cuts whole messages
// from them, and write_reply sends each answer. At most one query is pending at a time, which
// keeps the replies in request order.
struct agentf final : Channel {
    ConnChannel *c;
    bufchain inbuffer;
    agent_pending_query *pending = nullptr;
    bool input_wanted = true;
    bool rcvd_eof = false;
    // EOF has gone out: nothing more may be written on the channel.
    bool sent_eof = false;

    explicit agentf(ConnChannel *cc) : c(cc) { bufchain_init(&inbuffer); }
    // A pending query holds this object as its callback context, so it must be cancelled before
    // the object goes.
    ~agentf() override {
        if (pending)
            agent_cancel_query(pending);
        bufchain_clear(&inbuffer);
    }

    void open_confirmation() override { vn_assert_msg(false, "agent channels are opened by the server"); }
    void open_failure(const char *) override { vn_assert_msg(false, "agent channels are opened by the server"); }
    size_t send(bool is_stderr, const void *buf, size_t len) override;
    void send_eof() override;
    void set_input_wanted(bool wanted) override;
    sfree_ptr<char> log_close_msg() override {
        return sfree_ptr<char>(dupstr("Agent-forwarding connection closed"));
    }

    void try_forward();
    void write_reply(const void *reply, int replylen);
    void finish_eof();
    static void callback(void *ctx, agent_reply reply);
};

// A null or empty reply, which is how a failed query shows itself, becomes the failure message, so
// a request still gets an answer.
void agentf::write_reply(const void *reply, int replylen) {
    if (sent_eof)
        return;
    if (reply && replylen > 0)
        c->write(false, reply, size_t(replylen));
    else
        c->write(false, failure_reply, sizeof(failure_reply));
}

void agentf::finish_eof() {
    if (!sent_eof) {
        sent_eof = true;
        c->write_eof();
    }
}

void agentf::try_forward() {
    while (!pending && input_wanted && !sent_eof && bufchain_size(&inbuffer) >= 4) {
        unsigned char lenbuf[4];
        // The length is only copied here and consumed further down, so a message still incomplete
        // is looked at afresh on the next call.
        bufchain_fetch(&inbuffer, lenbuf, 4);
        unsigned long length = GET_32BIT_MSB_FIRST(lenbuf);
        if (length > AGENTF_MAX_MESSAGE) {
            // Nothing after this is answered: the stream cannot be resynchronised.
            write_reply(nullptr, 0);
            finish_eof();
            bufchain_clear(&inbuffer);
            bufchain_init(&inbuffer);
            return;
        }
        if (bufchain_size(&inbuffer) < 4 + length)
            return;
        bufchain_consume(&inbuffer, 4);
        if (length == 0) {
            // An empty message is no request an agent could answer.
            write_reply(nullptr, 0);
            continue;
        }
        strbuf *message = strbuf_new_for_agent_query();
        bufchain_fetch_consume(&inbuffer, strbuf_append(message, length), length);
        agent_reply reply;
        // A non-null result means callback will resume the loop later. Null means the query has
        // already ended, and its reply, possibly empty, is written at once.
        pending = agent_query(message, &reply, callback, this);
        strbuf_free(message);
        if (pending)
            return;
        write_reply(reply.data(), int(reply.size()));
    }
    if (!pending && rcvd_eof)
        finish_eof();
}

void agentf::callback(void *ctx, agent_reply reply) {
    auto *af = static_cast<agentf *>(ctx);
    // The query is destroyed before its callback runs, so this pointer is already stale. Clearing
    // it keeps the destructor from cancelling it and lets try_forward go on.
    af->pending = nullptr;
    af->write_reply(reply.data(), int(reply.size()));
    // The reply is let go here so that it does not stay in memory while the next request is made.
    reply.reset();
    af->try_forward();
}

// Returns the backlog while a query is pending. Otherwise it returns 0, even with part of a
// message buffered, because only more input can complete that message.
size_t agentf::send(bool, const void *buf, size_t len) {
    bufchain_add(&inbuffer, buf, len);
    try_forward();
    return pending ? bufchain_size(&inbuffer) : 0;
}

void agentf::send_eof() {
    rcvd_eof = true;
    try_forward();
}

void agentf::set_input_wanted(bool wanted) {
    input_wanted = wanted;
    if (wanted)
        try_forward();
}

} // namespace

Channel *agentf_new(ConnChannel *c) { return new agentf(c); }

Channel *agent_forwarding_channel_new(ConnLayer *cl, ConnChannel *c) {
    Plug *plug = nullptr;
    // The raw channel comes first because it supplies the plug the connection needs. A failed
    // connection is still a socket object, so it has to be closed before falling back.
    Channel *raw = portfwd_raw_new(cl, &plug, true);
    Socket *s = agent_connect(plug);
    if (!sk_socket_error(s)) {
        portfwd_raw_setup(raw, s, c);
        return raw;
    }
    portfwd_raw_free(raw);
    sk_close(s);
    return agentf_new(c);
}
