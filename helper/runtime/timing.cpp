// Timers, kept in an ordered set by due tick relative to the last clock
// reading. A timer belongs to a context; expiring the context stops all its
// timers without finding them: they are dropped when they reach the head.
#include "runtime/timing.h"

#include <cstdint>
#include <cstring>
#include <set>

#include "runtime/platform.h"

namespace {
struct timer {
    timer_fn_t fn;
    void *ctx;
    unsigned long now;     // due tick
    unsigned long when_set;
};
} // namespace

static unsigned long now = 0;
static timing_clock_fn clock_fn = nullptr;

void timing_set_clock(timing_clock_fn fn) { clock_fn = fn; }
unsigned long timing_now() { return clock_fn ? clock_fn() : getticks(); }

// Nothing in this program needs telling when the earliest timer changes.
void timer_change_notify(unsigned long) {}

namespace {
struct timer_order {
    bool operator()(const timer &a, const timer &b) const {
        // Signed distances from `now` keep the order right across a wrap.
        long at = static_cast<long>(a.now - now), bt = static_cast<long>(b.now - now);
        if (at != bt)
            return at < bt;
        int c = std::memcmp(&a.fn, &b.fn, sizeof(a.fn));
        if (c != 0)
            return c < 0;
        return reinterpret_cast<uintptr_t>(a.ctx) < reinterpret_cast<uintptr_t>(b.ctx);
    }
};
} // namespace

// One timer per (tick, function, context): scheduling the same one again
// for the same tick keeps the first.
// Built on first use: a timer may be set while other files' statics are
// still being initialised (the random pool's noise timer, for one).
static std::set<timer, timer_order> &timers() {
    static std::set<timer, timer_order> set;
    return set;
}
static std::set<uintptr_t> &timer_contexts() {
    static std::set<uintptr_t> set;
    return set;
}
static bool timers_started = false;

static void init_timers() {
    if (!timers_started) {
        timers_started = true;
        now = timing_now();
    }
}

static uintptr_t context_key(void *ctx) { return reinterpret_cast<uintptr_t>(ctx); }

unsigned long schedule_timer(int ticks, timer_fn_t fn, void *ctx) {
    init_timers();
    now = timing_now();
    // A zero delay would be due already; make it the next tick.
    unsigned long when = now + (ticks == 0 ? 1UL : static_cast<unsigned long>(long(ticks)));

    auto [it, added] = timers().insert(timer{fn, ctx, when, now});
    timer_contexts().insert(context_key(ctx));

    if (added && it == timers().begin())
        timer_change_notify(it->now);
    return when;
}

bool run_timers(unsigned long, unsigned long *next) {
    init_timers();
    now = timing_now();
    for (;;) {
        if (timers().empty())
            return false;
        auto first = timers().begin();
        if (!timer_contexts().count(context_key(first->ctx))) {
            timers().erase(first);
            continue;
        }
        // Both distances count from ten ticks before the timer was set, so
        // a clock that steps back slightly does not fire it early.
        unsigned long origin = first->when_set - 10;
        if (now - origin > first->now - origin) {
            timer_fn_t fn = first->fn;
            void *ctx = first->ctx;
            unsigned long due = first->now;
            timers().erase(first);
            fn(ctx, due);
        } else {
            *next = first->now;
            return true;
        }
    }
}

void expire_timer_context(void *ctx) {
    init_timers();
    timer_contexts().erase(context_key(ctx));
}

unsigned long timing_last_clock() { return now; }
