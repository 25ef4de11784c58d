// The descriptor registry the main loop polls, and the poll wrapper that
// turns interest bits into poll events and back.
#include "runtime/uxsel.h"

#include <algorithm>
#include <poll.h>
#include <vector>

#include "runtime/defs.h"
#include "runtime/random.h"
#include "runtime/uxsel_testing.h"

namespace {
struct fd_entry {
    int fd;
    int rwx;
    uxsel_callback_fn callback;
    unsigned long id;
};
} // namespace

// The registry, sorted by descriptor. It is small (a handful of sockets and
// pipes), so a sorted array beats a tree, and first_fd/next_fd walk it by
// position as before.
static std::vector<fd_entry> fds;

static std::vector<fd_entry>::iterator find_fd(int fd) {
    auto it = std::lower_bound(fds.begin(), fds.end(), fd,
                               [](const fd_entry &e, int key) { return e.fd < key; });
    return it != fds.end() && it->fd == fd ? it : fds.end();
}

void uxsel_init() {}

// Nothing here needs a separate input source per descriptor.
unsigned long uxsel_input_add(int, int) { return 0; }
void uxsel_input_remove(unsigned long) {}

void uxsel_del(int fd) {
    auto it = find_fd(fd);
    if (it != fds.end()) {
        uxsel_input_remove(it->id);
        fds.erase(it);
    }
}

void uxsel_set(int fd, int rwx, uxsel_callback_fn callback) {
    vn_assert(fd >= 0);
    uxsel_del(fd);
    if (rwx) {
        auto it = std::lower_bound(fds.begin(), fds.end(), fd,
                                   [](const fd_entry &e, int key) { return e.fd < key; });
        it = fds.insert(it, fd_entry{fd, rwx, callback, 0});
        it->id = uxsel_input_add(fd, rwx);
    }
}

int next_fd(int *state, int *rwx) {
    size_t pos = static_cast<size_t>((*state)++);
    if (pos >= fds.size())
        return -1;
    *rwx = fds[pos].rwx;
    return fds[pos].fd;
}

int first_fd(int *state, int *rwx) {
    *state = 0;
    return next_fd(state, rwx);
}

void select_result(int fd, int event) {
    noise_ultralight(NOISE_SOURCE_IOID, static_cast<unsigned long>(fd));
    // Looked up afresh: an earlier handler this turn may have removed it.
    auto it = find_fd(fd);
    if (it != fds.end()) {
        uxsel_callback_fn callback = it->callback;
        callback(fd, event);
    }
}

// The poll set of one turn, and for each descriptor its place in that set
// (-1 when absent). Both keep their capacity across turns, so a turn
// allocates nothing once the loop has run a while.
struct pollwrapper {
    std::vector<pollfd> fds;
    std::vector<int> pos;
};

static pollwrap_poll_fn poll_fn = nullptr;
void pollwrap_set_poll_function(pollwrap_poll_fn fn) { poll_fn = fn; }

pollwrapper *pollwrap_new() {
    auto *pw = new pollwrapper;
    pw->fds.reserve(16);
    return pw;
}

void pollwrap_clear(pollwrapper *pw) {
    for (const pollfd &p : pw->fds)
        pw->pos[static_cast<size_t>(p.fd)] = -1;
    pw->fds.clear();
}

void pollwrap_free(pollwrapper *pw) { delete pw; }

void pollwrap_add_fd_events(pollwrapper *pw, int fd, int events) {
    vn_assert(fd >= 0);
    size_t key = static_cast<size_t>(fd);
    if (key >= pw->pos.size())
        pw->pos.resize(key + 1, -1);
    int &pos = pw->pos[key];
    if (pos < 0) {
        pos = static_cast<int>(pw->fds.size());
        pw->fds.push_back(pollfd{fd, 0, 0});
    }
    pw->fds[static_cast<size_t>(pos)].events |= static_cast<short>(events);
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
    return (poll_fn ? poll_fn : poll)(pw->fds.data(), pw->fds.size(), timeout);
}

int pollwrap_poll_instant(pollwrapper *pw) { return pollwrap_poll(pw, 0); }
int pollwrap_poll_endless(pollwrapper *pw) { return pollwrap_poll(pw, -1); }

int pollwrap_poll_timeout(pollwrapper *pw, int milliseconds) {
    vn_assert(milliseconds >= 0);
    return pollwrap_poll(pw, milliseconds);
}

static const pollfd *pollwrap_entry(pollwrapper *pw, int fd) {
    if (fd < 0 || static_cast<size_t>(fd) >= pw->pos.size())
        return nullptr;
    int pos = pw->pos[static_cast<size_t>(fd)];
    return pos < 0 ? nullptr : &pw->fds[static_cast<size_t>(pos)];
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
