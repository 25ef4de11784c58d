// Runs the event loop (toplevel callbacks, then one poll of every
// registered descriptor at a time) until pred holds or the deadline
// passes; returns whether pred held.
#pragma once

#include <cerrno>
#include <chrono>
#include <functional>
#include <vector>

#include "runtime/callback.h"
#include "runtime/uxsel.h"

inline bool run_event_loop_until(const std::function<bool()> &pred, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    pollwrapper *pw = pollwrap_new();
    bool ok = false;
    for (;;) {
        // A callback may queue another, so the queue is drained before pred looks at the result.
        while (run_toplevel_callbacks()) {
        }
        // Tested before the deadline, so even a timeout of 0 gives pred one chance.
        if (pred()) {
            ok = true;
            break;
        }
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        pollwrap_clear(pw);
        // The handlers below may add or remove descriptors, so the ready ones are dispatched from
        // this list and not from the live registry.
        std::vector<int> fds;
        int state, rwx;
        for (int fd = first_fd(&state, &rwx); fd >= 0; fd = next_fd(&state, &rwx)) {
            fds.push_back(fd);
            pollwrap_add_fd_rwx(pw, fd, rwx);
        }
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now)
                           .count());
        // Waits 50 ms at most, so pred is tested again even when no descriptor stirs; with 20 ms
        // left it waits only 20.
        int ret = pollwrap_poll_timeout(pw, left < 50 ? left : 50);
        if (ret < 0 && errno != EINTR)
            break;
        for (int fd : fds) {
            int ready = pollwrap_get_fd_rwx(pw, fd);
            for (int ev : {SELECT_X, SELECT_R, SELECT_W})
                if (ready & ev)
                    select_result(fd, ev);
        }
    }
    pollwrap_free(pw);
    return ok;
}
