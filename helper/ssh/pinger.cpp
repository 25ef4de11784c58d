// The keepalive timer.
#include "runtime/backend.h"
#include "runtime/conf.h"
#include "runtime/timing.h"
#include "ssh/pinger.h"

// Sends a ping special to a backend whenever a timer runs out. Scheduling and the timer callback
// take turns: the callback pings, then arms the next timer. The next field names the one timer
// that counts.
struct Pinger {
    int interval = 0; // seconds; 0 is off
    bool pending = false;
    unsigned long when_set = 0, next = 0;
    Backend *backend = nullptr;
};

namespace {

void pinger_schedule(Pinger *p);

void pinger_timer(void *ctx, unsigned long now) {
    auto *p = static_cast<Pinger *>(ctx);
    // A stale timer (replaced by an earlier one) is ignored.
    if (!p->pending || now != p->next)
        return;
    backend_special(p->backend, SPECIAL_PING, 0);
    p->pending = false;
    pinger_schedule(p);
}

void pinger_schedule(Pinger *p) {
    if (!p->interval) {
        p->pending = false;
        return;
    }
    unsigned long next = schedule_timer(p->interval * 1000, pinger_timer, p);
    unsigned long now = timing_last_clock();
    // Unsigned differences from when_set survive a clock wrap. With when_set 1000 and next 61000,
    // a new time of 31000 gives 30000 < 60000 and wins; a later one leaves the pending ping in
    // place.
    if (!p->pending || next - p->when_set < p->next - p->when_set) {
        p->next = next;
        p->when_set = now;
        p->pending = true;
    }
}

} // namespace

Pinger *pinger_new(Conf *conf, Backend *backend) {
    auto *p = new Pinger;
    p->interval = conf_get_int(conf, CONF_PingInterval);
    p->backend = backend;
    pinger_schedule(p);
    return p;
}

void pinger_reconfig(Pinger *p, Conf *oldconf, Conf *newconf) {
    int newinterval = conf_get_int(newconf, CONF_PingInterval);
    if (conf_get_int(oldconf, CONF_PingInterval) != newinterval) {
        p->interval = newinterval;
        pinger_schedule(p);
    }
}

void pinger_free(Pinger *p) {
    // Timers still queued carry this pointer, so they go before the memory does.
    expire_timer_context(p);
    delete p;
}
