// Waiting for child processes: SIGCHLD writes a byte to a self-pipe, and the
// event loop reaps children when the pipe's read end becomes readable, so no
// real work ever happens inside the signal handler.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/defs.h"
#include "runtime/platform.h"
#include "runtime/uxsel.h"

struct subproc_waiter {
    int pid;
    subproc_waiter_cb callback;
    void *callback_ctx;
};

namespace {

int sigchld_pipe[2] = {-1, -1};
bool waiter_setup_done = false;
// The registry owns the waiters, keyed by pid; built on first use, like
// the other registries of the loop.
std::map<int, std::unique_ptr<subproc_waiter>> &waiters() {
    static std::map<int, std::unique_ptr<subproc_waiter>> map;
    return map;
}

void sigchld_handler(int) {
    // Only async-signal-safe work here. A full pipe drops the byte, which
    // is fine: one pending byte is enough to make the loop reap everyone.
    int saved_errno = errno;
    ssize_t ignored = write(sigchld_pipe[1], "x", 1);
    (void)ignored;
    errno = saved_errno;
}

// Reaps every finished child and tells its waiter; returns the last waitpid
// result (0 when children remain, negative when there are none).
int reap_children() {
    int pid, status;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        if (WIFSTOPPED(status))
            continue;
        auto found = waiters().find(pid);
        subproc_waiter *w = found == waiters().end() ? nullptr : found->second.get();
        if (w && w->callback) {
            bool signalled = WIFSIGNALED(status);
            int code = signalled ? WTERMSIG(status) : WEXITSTATUS(status);
            // The owner may free the waiter from inside the callback.
            w->callback(w->callback_ctx, signalled, code);
        }
    }
    return pid;
}

void sigchld_select_result(int fd, int) {
    if (fd != sigchld_pipe[0])
        return;
    char buf[512];
    while (read(sigchld_pipe[0], buf, sizeof(buf)) > 0)
        ;
    reap_children();
}

void waiter_setup() {
    if (waiter_setup_done)
        return;
    if (pipe(sigchld_pipe) < 0) {
        perror("pipe");
        exit(1);
    }
    cloexec(sigchld_pipe[0]);
    cloexec(sigchld_pipe[1]);
    nonblock(sigchld_pipe[0]);
    nonblock(sigchld_pipe[1]);
    zarvo_signal(SIGCHLD, sigchld_handler);
    waiter_setup_done = true;
}

} // namespace

subproc_waiter *subproc_waiter_from_pid(int pid) {
    waiter_setup();
    uxsel_set(sigchld_pipe[0], SELECT_R, sigchld_select_result);

    auto [it, added] = waiters().try_emplace(pid);
    vn_assert_msg(added, "subprocess waiter registered twice for one pid");
    it->second = std::make_unique<subproc_waiter>(subproc_waiter{pid, nullptr, nullptr});
    subproc_waiter *w = it->second.get();

    // The child may have ended before the handler was installed, and then
    // no SIGCHLD would ever wake the loop for it: make the loop look once.
    sigchld_handler(SIGCHLD);
    return w;
}

void subproc_waiter_set_callback(subproc_waiter *w, subproc_waiter_cb cb, void *ctx) {
    w->callback = cb;
    w->callback_ctx = ctx;
}

void subproc_waiter_free(subproc_waiter *w) {
    if (!w)
        return;
    waiters().erase(w->pid);
}

int subproc_waiter_force_wait() { return reap_children(); }
