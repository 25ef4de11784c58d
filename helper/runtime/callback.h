// Toplevel callbacks: work deferred to the event loop and run one at a time,
// first in first out.
#pragma once

using toplevel_callback_fn_t = void (*)(void *ctx);

struct IdempotentCallback {
    toplevel_callback_fn_t fn;
    void *ctx;
    bool queued;
};

void queue_toplevel_callback(toplevel_callback_fn_t fn, void *ctx);
void queue_idempotent_callback(IdempotentCallback *ic);
bool run_toplevel_callbacks();
bool toplevel_callback_pending();
void delete_callbacks_for_context(void *ctx);
using toplevel_callback_predicate_t = bool (*)(void *predctx, toplevel_callback_fn_t fn,
                                               void *ctx);
void delete_callbacks(toplevel_callback_predicate_t pred, void *predctx);
using toplevel_callback_notify_fn_t = void (*)(void *ctx);
void request_callback_notifications(toplevel_callback_notify_fn_t fn, void *ctx);
