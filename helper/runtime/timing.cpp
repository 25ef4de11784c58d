// Timers, kept in a tree234 ordered by due tick relative to the last clock
// reading. A timer belongs to a context; expiring the context stops all its
// timers without finding them: they are dropped when they reach the head.
#include "runtime/timing.h"

#include <cstdint>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/tree234.h"

namespace {
struct timer {
    timer_fn_t fn;
    void *ctx;
    unsigned long now;     // due tick
    unsigned long when_set;
};
} // namespace

static tree234 *timers = nullptr;
static tree234 *timer_contexts = nullptr;
static unsigned long now = 0;
static timing_clock_fn clock_fn = nullptr;

void timing_set_clock(timing_clock_fn fn) { clock_fn = fn; }
unsigned long timing_now() { return clock_fn ? clock_fn() : getticks(); }

// Nothing in this program needs telling when the earliest timer changes.
void timer_change_notify(unsigned long) {}

static int compare_timers(void *av, void *bv) {
    auto *a = static_cast<timer *>(av), *b = static_cast<timer *>(bv);
    // Signed distances from `now` keep the order right across a wrap.
    long at = static_cast<long>(a->now - now), bt = static_cast<long>(b->now - now);
    if (at != bt)
        return at < bt ? -1 : +1;
    int c = std::memcmp(&a->fn, &b->fn, sizeof(a->fn));
    if (c != 0)
        return c < 0 ? -1 : +1;
    auto ac = reinterpret_cast<uintptr_t>(a->ctx), bc = reinterpret_cast<uintptr_t>(b->ctx);
    return ac < bc ? -1 : ac > bc ? +1 : 0;
}

static int compare_contexts(void *av, void *bv) {
    auto a = reinterpret_cast<uintptr_t>(av), b = reinterpret_cast<uintptr_t>(bv);
    return a < b ? -1 : a > b ? +1 : 0;
}

static void init_timers() {
    if (!timers) {
        timers = newtree234(compare_timers);
        timer_contexts = newtree234(compare_contexts);
        now = timing_now();
    }
}

unsigned long schedule_timer(int ticks, timer_fn_t fn, void *ctx) {
    init_timers();
    now = timing_now();
    // A zero delay would be due already; make it the next tick.
    unsigned long when = now + (ticks == 0 ? 1UL : static_cast<unsigned long>(long(ticks)));

    timer *t = snew<timer>();
    t->fn = fn;
    t->ctx = ctx;
    t->now = when;
    t->when_set = now;
    if (add234(timers, t) != t)
        safefree(t); // already scheduled for this very tick
    add234(timer_contexts, ctx);

    timer *first = static_cast<timer *>(index234(timers, 0));
    if (first == t)
        timer_change_notify(first->now);
    return when;
}

bool run_timers(unsigned long, unsigned long *next) {
    init_timers();
    now = timing_now();
    for (;;) {
        timer *first = static_cast<timer *>(index234(timers, 0));
        if (!first)
            return false;
        if (!find234(timer_contexts, first->ctx, nullptr)) {
            delpos234(timers, 0);
            safefree(first);
            continue;
        }
        // Both distances count from ten ticks before the timer was set, so
        // a clock that steps back slightly does not fire it early.
        unsigned long origin = first->when_set - 10;
        if (now - origin > first->now - origin) {
            delpos234(timers, 0);
            timer_fn_t fn = first->fn;
            void *ctx = first->ctx;
            unsigned long due = first->now;
            safefree(first);
            fn(ctx, due);
        } else {
            *next = first->now;
            return true;
        }
    }
}

void expire_timer_context(void *ctx) {
    init_timers();
    del234(timer_contexts, ctx);
}

unsigned long timing_last_clock() { return now; }
