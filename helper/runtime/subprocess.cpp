// Waiting for child processes: SIGCHLD writes a byte to a self-pipe, and the
// event loop reaps children when the pipe's read end becomes readable, so no
// real work ever happens inside the signal handler.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/tree234.h"
#include "runtime/uxsel.h"

struct subproc_waiter {
    int pid;
    subproc_waiter_cb callback;
    void *callback_ctx;
};

namespace {

int sigchld_pipe[2] = {-1, -1};
bool waiter_setup_done = false;
tree234 *waiters = nullptr;

int waiter_cmp(void *av, void *bv) {
    int a = static_cast<subproc_waiter *>(av)->pid;
    int b = static_cast<subproc_waiter *>(bv)->pid;
    return a < b ? -1 : a > b ? 1 : 0;
}

int waiter_find(void *keyv, void *elemv) {
    int a = *static_cast<int *>(keyv);
    int b = static_cast<subproc_waiter *>(elemv)->pid;
    return a < b ? -1 : a > b ? 1 : 0;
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
        subproc_waiter *w = waiters
            ? static_cast<subproc_waiter *>(find234(waiters, &pid, waiter_find))
            : nullptr;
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
    waiters = newtree234(waiter_cmp);
    waiter_setup_done = true;
}

} // namespace

subproc_waiter *subproc_waiter_from_pid(int pid) {
    waiter_setup();
    uxsel_set(sigchld_pipe[0], SELECT_R, sigchld_select_result);

    subproc_waiter *w = snew<subproc_waiter>();
    w->pid = pid;
    w->callback = nullptr;
    w->callback_ctx = nullptr;
    void *added = add234(waiters, w);
    vn_assert_msg(added == w, "subprocess waiter registered twice for one pid");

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
    del234(waiters, w);
    safefree(w);
}

int subproc_waiter_force_wait() { return reap_children(); }
