// The main loop: poll the registered descriptors, run due timers and one
// toplevel callback per turn. It may be entered again from inside one of its
// own callbacks; the nested loop shares the queue, timers and registry.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <vector>

#include "runtime/callback.h"
#include "runtime/timing.h"
#include "runtime/uxsel.h"

bool cliloop_no_pw_setup(void *, pollwrapper *) { return true; }
void cliloop_no_pw_check(void *, pollwrapper *) {}
bool cliloop_always_continue(void *, bool, bool) { return true; }

// Polls until the earliest timer falls due (in steps of at most INT_MAX ms),
// repeating a poll that a signal interrupts.
static int poll_until_timer(pollwrapper *pw, unsigned long next, unsigned long *then) {
    int ret;
    do {
        unsigned long clock = timing_now();
        int ticks;
        bool capped = false;
        if (clock - *then > next - *then) {
            ticks = 0;
        } else if (next - clock > static_cast<unsigned long>(INT_MAX)) {
            ticks = INT_MAX;
            capped = true;
        } else {
            ticks = static_cast<int>(next - clock);
        }
        ret = pollwrap_poll_timeout(pw, ticks);
        // After a full timeout the timer is due even if the clock lags.
        if (ret == 0 && !capped)
            *then = next;
        else
            *then = timing_now();
    } while (ret < 0 && errno == EINTR);
    return ret;
}

void cli_main_loop(cliloop_pw_setup_t setup, cliloop_pw_check_t check, cliloop_continue_t cont,
                   void *ctx) {
    unsigned long then = timing_now();
    pollwrap_ptr owned_pw(pollwrap_new());
    pollwrapper *pw = owned_pw.get();
    // Kept across turns: a turn allocates nothing once it has grown.
    std::vector<int> fdlist;

    for (;;) {
        pollwrap_clear(pw);
        if (!setup(ctx, pw))
            break;

        int fdstate, rwx;
        fdlist.clear();
        for (int fd = first_fd(&fdstate, &rwx); fd >= 0; fd = next_fd(&fdstate, &rwx)) {
            fdlist.push_back(fd);
            pollwrap_add_fd_rwx(pw, fd, rwx);
        }

        int ret;
        unsigned long next;
        bool timers = !toplevel_callback_pending() && run_timers(timing_now(), &next);
        // A timer that just ran may have queued work: that must not wait for
        // the next timer or for unrelated input.
        if (toplevel_callback_pending())
            ret = pollwrap_poll_instant(pw);
        else if (timers)
            ret = poll_until_timer(pw, next, &then);
        else
            ret = pollwrap_poll_endless(pw);

        if (ret < 0 && errno == EINTR)
            continue;
        if (ret < 0) {
            perror("poll");
            exit(1);
        }

        for (int fd : fdlist) {
            int ready = pollwrap_get_fd_rwx(pw, fd);
            if (ready & SELECT_X)
                select_result(fd, SELECT_X);
            if (ready & SELECT_R)
                select_result(fd, SELECT_R);
            if (ready & SELECT_W)
                select_result(fd, SELECT_W);
            // A closed descriptor left registered would wake every poll at
            // once; its handler has had its chance to meet the error.
            if (pollwrap_get_fd_events(pw, fd) & POLLNVAL)
                uxsel_del(fd);
        }

        check(ctx, pw);
        bool ran = run_toplevel_callbacks();
        if (!cont(ctx, ret > 0, ran))
            break;
    }
}
