// The toplevel callback queue: first in, first out, one callback per call
// of run_toplevel_callbacks so that the main loop checks its descriptors
// between any two of them.
#include "runtime/callback.h"

#include <deque>

namespace {
struct callback {
    toplevel_callback_fn_t fn;
    void *ctx;
};
} // namespace

// The queue keeps its blocks as it drains and refills, so queueing a
// callback does not allocate once the loop has run a while.
static std::deque<callback> &queue() {
    // Built on first use, so that a callback queued while statics are
    // being initialised finds it.
    static std::deque<callback> q;
    return q;
}
static int running = 0; // callbacks running now (nested loops run more)
static toplevel_callback_notify_fn_t notify_frontend = nullptr;
static void *notify_ctx = nullptr;

void request_callback_notifications(toplevel_callback_notify_fn_t fn, void *ctx) {
    notify_frontend = fn;
    notify_ctx = ctx;
}

static void run_idempotent_callback(void *ctx) {
    auto *ic = static_cast<IdempotentCallback *>(ctx);
    ic->queued = false; // cleared first, so the callback may queue itself again
    ic->fn(ic->ctx);
}

void queue_idempotent_callback(IdempotentCallback *ic) {
    if (ic->queued)
        return;
    ic->queued = true;
    queue_toplevel_callback(run_idempotent_callback, ic);
}

void queue_toplevel_callback(toplevel_callback_fn_t fn, void *ctx) {
    if (notify_frontend && queue().empty() && running == 0)
        notify_frontend(notify_ctx);
    queue().push_back(callback{fn, ctx});
}

bool run_toplevel_callbacks() {
    if (queue().empty())
        return false;
    callback cb = queue().front();
    queue().pop_front();

    // Counted rather than flagged: a callback may run a nested main loop,
    // which runs further callbacks through this same function.
    running++;
    cb.fn(cb.ctx);
    running--;
    return true;
}

bool toplevel_callback_pending() { return !queue().empty() || running > 0; }

void delete_callbacks(toplevel_callback_predicate_t pred, void *predctx) {
    std::erase_if(queue(), [&](const callback &cb) {
        if (!pred(predctx, cb.fn, cb.ctx))
            return false;
        // A dropped idempotent callback must be queueable again later.
        if (cb.fn == run_idempotent_callback)
            static_cast<IdempotentCallback *>(cb.ctx)->queued = false;
        return true;
    });
}

static bool callback_is_for_context(void *predctx, toplevel_callback_fn_t fn, void *ctx) {
    if (ctx == predctx)
        return true;
    return fn == run_idempotent_callback &&
           static_cast<IdempotentCallback *>(ctx)->ctx == predctx;
}

void delete_callbacks_for_context(void *ctx) {
    delete_callbacks(callback_is_for_context, ctx);
}
