// The SSH agent client. An asynchronous query is one connected socket
// watched for reading by the main loop; the pending queries are kept in
// one map ordered by descriptor, which is how a readable event finds its
// query.
#include "ssh/agent.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "network/network.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"
#include "runtime/uxsel.h"

int agent_sync_timeout_ms = 30000;

struct agent_pending_query {
    int fd = -1;
    unsigned char lenbuf[4] = {}; // the length field, until the reply is made
    agent_reply reply;            // the whole reply, once its length is known
    size_t got = 0;               // bytes read, length field included
    agent_callback_fn callback = nullptr;
    void *ctx = nullptr;
};

namespace {

// The map owns the pending queries; the caller's handle is only a name.
std::map<int, std::unique_ptr<agent_pending_query>> &pending_queries() {
    static std::map<int, std::unique_ptr<agent_pending_query>> m;
    return m;
}

enum class ReadResult { More, Complete, Failed };

// One read; the reply is made at its full size once the length is in.
ReadResult agent_read_some(agent_pending_query *q) {
    unsigned char *dest = q->reply ? q->reply.data() : q->lenbuf;
    size_t size = q->reply ? q->reply.size() : sizeof(q->lenbuf);
    ssize_t r = read(q->fd, dest + q->got, size - q->got);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return ReadResult::More;
    if (r <= 0)
        return ReadResult::Failed;
    q->got += size_t(r);
    if (!q->reply && q->got == sizeof(q->lenbuf)) {
        uint32_t len = GET_32BIT_MSB_FIRST(q->lenbuf);
        uint64_t total = uint64_t(len) + 4;
        if (total > 0x7FFFFFFF || total > AGENT_MAX_REPLY)
            return ReadResult::Failed;
        q->reply = agent_reply(snewn<unsigned char>(size_t(total)), size_t(total));
        memcpy(q->reply.data(), q->lenbuf, 4);
    }
    return q->reply && q->got == q->reply.size() ? ReadResult::Complete : ReadResult::More;
}

// Hands the reply (or an empty one) over.
agent_reply agent_take_reply(agent_pending_query *q, bool ok) {
    return ok ? std::move(q->reply) : agent_reply();
}

void agent_finish(agent_pending_query *q) {
    int fd = q->fd;
    uxsel_del(fd);
    close(fd);
    pending_queries().erase(fd); // the query goes with its entry
}

void agent_select_result(int fd, int) {
    auto it = pending_queries().find(fd);
    if (it == pending_queries().end()) {
        uxsel_del(fd);
        return;
    }
    agent_pending_query *q = it->second.get();
    ReadResult r = agent_read_some(q);
    if (r == ReadResult::More)
        return;
    agent_reply reply = agent_take_reply(q, r == ReadResult::Complete);
    agent_callback_fn cb = q->callback;
    void *ctx = q->ctx;
    agent_finish(q);
    cb(ctx, std::move(reply));
}

// Reads the whole reply, waiting for the agent at most the time limit.
bool agent_read_blocking(agent_pending_query *q) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(agent_sync_timeout_ms);
    long remaining = agent_sync_timeout_ms;
    while (true) {
        struct pollfd pfd = {q->fd, POLLIN, 0};
        int n = poll(&pfd, 1, int(remaining));
        if (n < 0 && errno == EINTR)
            n = 0;
        else if (n < 0)
            return false;
        if (n > 0) {
            ReadResult r = agent_read_some(q);
            if (r != ReadResult::More)
                return r == ReadResult::Complete;
        }
        remaining = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                             deadline - clock::now())
                             .count());
        if (remaining <= 0)
            return false;
    }
}

bool write_all(int fd, const unsigned char *p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

// A connected, close-on-exec socket to the agent, or -1.
int agent_open_socket(LogState *logctx) {
    const char *name = getenv("SSH_AUTH_SOCK");
    if (!name || !*name || strlen(name) > AGENT_MAX_SOCKET_PATH)
        return -1;
    int fd = socket(PF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        // Only this query fails; the session goes on without the agent.
        if (logctx)
            logeventf(logctx, "Unable to create agent socket: %s", strerror(errno));
        return -1;
    }
    cloexec(fd);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, name, strlen(name));
    if (connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof(addr)) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool agent_exists() {
    const char *p = getenv("SSH_AUTH_SOCK");
    return p && *p;
}

Socket *agent_connect(Plug *plug) {
    const char *name = getenv("SSH_AUTH_SOCK");
    if (!name || !*name)
        return new_error_socket_fmt(plug, "SSH_AUTH_SOCK not set");
    return sk_new(unix_sock_addr(name), 0, false, false, false, false, plug);
}

agent_pending_query *agent_query(strbuf *request, agent_reply *out, agent_callback_fn callback,
                                 void *ctx, LogState *logctx) {
    out->reset();
    int fd = agent_open_socket(logctx);
    if (fd < 0)
        return nullptr;
    strbuf_finalise_agent_query(request);
    if (!write_all(fd, request->u, request->len)) {
        close(fd);
        return nullptr;
    }
    auto owner = std::make_unique<agent_pending_query>();
    agent_pending_query *q = owner.get();
    q->fd = fd;
    if (callback) {
        q->callback = callback;
        q->ctx = ctx;
        pending_queries()[fd] = std::move(owner);
        uxsel_set(fd, SELECT_R, agent_select_result);
        return q;
    }
    no_nonblock(fd);
    bool ok = agent_read_blocking(q);
    *out = agent_take_reply(q, ok);
    close(fd);
    return nullptr;
}

void agent_cancel_query(agent_pending_query *q) { agent_finish(q); }
