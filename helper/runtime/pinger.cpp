// The keepalive timer. Only the most recently scheduled timer counts: a
// stale one (left over from an interval change) fires harmlessly.
#include "runtime/pinger.h"

#include <climits>

#include "runtime/backend.h"
#include "runtime/conf.h"
#include "runtime/timing.h"

// Sends a ping to the backend over and over, each accepted firing scheduling the next. Timers
// already queued are not withdrawn when the interval changes; pending and next identify the one
// firing that will be acted on. The backend is borrowed, so it must outlive the pinger.
struct Pinger {
    int interval = 0; // seconds
    bool pending = false;
    unsigned long when_set = 0, next = 0;
    Backend *backend = nullptr;
};

static void pinger_schedule(Pinger *pinger);

static void pinger_timer(void *ctx, unsigned long now) {
    Pinger *pinger = static_cast<Pinger *>(ctx);
    if (!pinger->pending || now != pinger->next)
        return;
    pinger->pending = false;
    backend_special(pinger->backend, SPECIAL_PING, 0);
    pinger_schedule(pinger);
}

static void pinger_schedule(Pinger *pinger) {
    if (pinger->interval <= 0) {
        pinger->pending = false;
        return;
    }
    // A stored interval past what the tick counter can hold means "rarely".
    int ms = pinger->interval > INT_MAX / 1000 ? INT_MAX : pinger->interval * 1000;
    unsigned long next = schedule_timer(ms, pinger_timer, pinger);
    unsigned long now = timing_last_clock();
    // Both times are measured from when_set, so the unsigned comparison survives a wrap of the
    // tick counter. With a ping set at 1000 for 61000, a change at 11000 to 10 seconds gives 20000
    // < 60000 and moves it to 21000; a change to 120 seconds leaves it at 61000.
    if (!pinger->pending || next - pinger->when_set < pinger->next - pinger->when_set) {
        pinger->next = next;
        pinger->when_set = now;
        pinger->pending = true;
    }
}

Pinger *pinger_new(Conf *conf, Backend *backend) {
    Pinger *pinger = new Pinger;
    pinger->interval = conf_get_int(conf, CONF_PingInterval);
    pinger->backend = backend;
    pinger_schedule(pinger);
    return pinger;
}

void pinger_reconfig(Pinger *pinger, Conf *oldconf, Conf *newconf) {
    (void)oldconf;
    int interval = conf_get_int(newconf, CONF_PingInterval);
    if (interval == pinger->interval)
        return;
    pinger->interval = interval;
    pinger_schedule(pinger);
}

void pinger_free(Pinger *pinger) {
    if (!pinger)
        return;
    // Queued timers hold this raw pointer, so they must go before the delete.
    expire_timer_context(pinger);
    delete pinger;
}
