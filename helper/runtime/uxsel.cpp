// The descriptor registry the main loop polls, and the poll wrapper that
// turns interest bits into poll events and back.
#include "runtime/uxsel.h"

#include <poll.h>

#include "runtime/defs.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/tree234.h"
#include "runtime/uxsel_testing.h"

namespace {
struct fd_entry {
    int fd;
    int rwx;
    uxsel_callback_fn callback;
    unsigned long id;
};

struct fd_pos {
    int fd;
    size_t pos;
};
} // namespace

// Both record types start with the descriptor, so one comparison serves
// them and a bare int as the search key.
static int compare_fd_first(void *av, void *bv) {
    int a = *static_cast<int *>(av), b = *static_cast<int *>(bv);
    return a < b ? -1 : a > b ? +1 : 0;
}

static tree234 *fds = nullptr;

void uxsel_init() {
    if (!fds)
        fds = newtree234(compare_fd_first);
}

// Nothing here needs a separate input source per descriptor.
unsigned long uxsel_input_add(int, int) { return 0; }
void uxsel_input_remove(unsigned long) {}

void uxsel_del(int fd) {
    if (!fds)
        return;
    auto *e = static_cast<fd_entry *>(find234(fds, &fd, nullptr));
    if (e) {
        uxsel_input_remove(e->id);
        del234(fds, e);
        safefree(e);
    }
}

void uxsel_set(int fd, int rwx, uxsel_callback_fn callback) {
    vn_assert(fd >= 0);
    uxsel_init();
    uxsel_del(fd);
    if (rwx) {
        fd_entry *e = snew<fd_entry>();
        e->fd = fd;
        e->rwx = rwx;
        e->callback = callback;
        void *added = add234(fds, e);
        vn_assert(added == e);
        e->id = uxsel_input_add(fd, rwx);
    }
}

int next_fd(int *state, int *rwx) {
    auto *e = fds ? static_cast<fd_entry *>(index234(fds, (*state)++)) : nullptr;
    if (!e)
        return -1;
    *rwx = e->rwx;
    return e->fd;
}

int first_fd(int *state, int *rwx) {
    *state = 0;
    return next_fd(state, rwx);
}

void select_result(int fd, int event) {
    noise_ultralight(NOISE_SOURCE_IOID, static_cast<unsigned long>(fd));
    // Looked up afresh: an earlier handler this turn may have removed it.
    auto *e = fds ? static_cast<fd_entry *>(find234(fds, &fd, nullptr)) : nullptr;
    if (e)
        e->callback(fd, event);
}

struct pollwrapper {
    pollfd *fds;
    size_t nfd, fdsize;
    tree234 *fdtopos;
};

static pollwrap_poll_fn poll_fn = nullptr;
void pollwrap_set_poll_function(pollwrap_poll_fn fn) { poll_fn = fn; }

pollwrapper *pollwrap_new() {
    pollwrapper *pw = snew<pollwrapper>();
    pw->fdsize = 16;
    pw->fds = snewn<pollfd>(pw->fdsize);
    pw->nfd = 0;
    pw->fdtopos = newtree234(compare_fd_first);
    return pw;
}

void pollwrap_clear(pollwrapper *pw) {
    pw->nfd = 0;
    while (void *p = delpos234(pw->fdtopos, 0))
        safefree(p);
}

void pollwrap_free(pollwrapper *pw) {
    pollwrap_clear(pw);
    freetree234(pw->fdtopos);
    safefree(pw->fds);
    safefree(pw);
}

void pollwrap_add_fd_events(pollwrapper *pw, int fd, int events) {
    vn_assert(fd >= 0);
    auto *f2p = static_cast<fd_pos *>(find234(pw->fdtopos, &fd, nullptr));
    if (!f2p) {
        sgrowarray(pw->fds, pw->fdsize, pw->nfd);
        size_t index = pw->nfd++;
        pw->fds[index].fd = fd;
        pw->fds[index].events = pw->fds[index].revents = 0;

        f2p = snew<fd_pos>();
        f2p->fd = fd;
        f2p->pos = index;
        void *added = add234(pw->fdtopos, f2p);
        vn_assert(added == f2p);
    }
    pw->fds[f2p->pos].events |= static_cast<short>(events);
}

// Which poll events each interest bit asks for, and which returned events
// count as readiness for it. Errors, hang-ups and a descriptor poll does not
// know (POLLNVAL) count for every interest requested: the handler then meets
// the error or the end of the stream on its next read or write.
enum : int {
    SELECT_R_IN = POLLIN | POLLRDNORM | POLLRDBAND,
    SELECT_W_IN = POLLOUT | POLLWRBAND,
    SELECT_X_IN = POLLPRI,
    SELECT_BAD = POLLERR | POLLHUP | POLLNVAL,
    SELECT_R_OUT = SELECT_R_IN | SELECT_BAD,
    SELECT_W_OUT = SELECT_W_IN | SELECT_BAD,
    SELECT_X_OUT = SELECT_X_IN | POLLNVAL,
};

void pollwrap_add_fd_rwx(pollwrapper *pw, int fd, int rwx) {
    int events = 0;
    if (rwx & SELECT_R)
        events |= SELECT_R_IN;
    if (rwx & SELECT_W)
        events |= SELECT_W_IN;
    if (rwx & SELECT_X)
        events |= SELECT_X_IN;
    pollwrap_add_fd_events(pw, fd, events);
}

static int pollwrap_poll(pollwrapper *pw, int timeout) {
    return (poll_fn ? poll_fn : poll)(pw->fds, pw->nfd, timeout);
}

int pollwrap_poll_instant(pollwrapper *pw) { return pollwrap_poll(pw, 0); }
int pollwrap_poll_endless(pollwrapper *pw) { return pollwrap_poll(pw, -1); }

int pollwrap_poll_timeout(pollwrapper *pw, int milliseconds) {
    vn_assert(milliseconds >= 0);
    return pollwrap_poll(pw, milliseconds);
}

static const pollfd *pollwrap_entry(pollwrapper *pw, int fd) {
    auto *f2p = static_cast<fd_pos *>(find234(pw->fdtopos, &fd, nullptr));
    return f2p ? &pw->fds[f2p->pos] : nullptr;
}

int pollwrap_get_fd_events(pollwrapper *pw, int fd) {
    const pollfd *p = pollwrap_entry(pw, fd);
    return p ? p->revents : 0;
}

int pollwrap_get_fd_rwx(pollwrapper *pw, int fd) {
    vn_assert(fd >= 0);
    const pollfd *p = pollwrap_entry(pw, fd);
    if (!p)
        return 0;
    int ask = p->events, got = p->revents, rwx = 0;
    if ((ask & SELECT_R_IN) && (got & SELECT_R_OUT))
        rwx |= SELECT_R;
    if ((ask & SELECT_W_IN) && (got & SELECT_W_OUT))
        rwx |= SELECT_W;
    if ((ask & SELECT_X_IN) && (got & SELECT_X_OUT))
        rwx |= SELECT_X;
    return rwx;
}
