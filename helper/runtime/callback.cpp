// The toplevel callback queue: first in, first out, one callback per call
// of run_toplevel_callbacks so that the main loop checks its descriptors
// between any two of them.
#include "runtime/callback.h"

#include "runtime/memory.h"

namespace {
struct callback {
    callback *next;
    toplevel_callback_fn_t fn;
    void *ctx;
};
} // namespace

static callback *cbhead = nullptr, *cbtail = nullptr;
static callback *cbcurr = nullptr; // the one running now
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
    if (notify_frontend && !cbhead && !cbcurr)
        notify_frontend(notify_ctx);

    callback *cb = snew<callback>();
    cb->fn = fn;
    cb->ctx = ctx;
    cb->next = nullptr;
    if (cbtail)
        cbtail->next = cb;
    else
        cbhead = cb;
    cbtail = cb;
}

bool run_toplevel_callbacks() {
    if (!cbhead)
        return false;
    callback *cb = cbhead;
    cbhead = cb->next;
    if (!cbhead)
        cbtail = nullptr;

    // Kept in a local as well: a callback may run a nested main loop, which
    // runs further callbacks through this same function.
    callback *outer = cbcurr;
    cbcurr = cb;
    cb->fn(cb->ctx);
    cbcurr = outer;
    safefree(cb);
    return true;
}

bool toplevel_callback_pending() { return cbhead != nullptr || cbcurr != nullptr; }

void delete_callbacks(toplevel_callback_predicate_t pred, void *predctx) {
    callback **link = &cbhead;
    callback *last = nullptr;
    while (callback *cb = *link) {
        if (pred(predctx, cb->fn, cb->ctx)) {
            // A dropped idempotent callback must be queueable again later.
            if (cb->fn == run_idempotent_callback)
                static_cast<IdempotentCallback *>(cb->ctx)->queued = false;
            *link = cb->next;
            safefree(cb);
        } else {
            last = cb;
            link = &cb->next;
        }
    }
    cbtail = last;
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
