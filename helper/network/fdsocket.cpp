// Fd sockets: a Socket over a pair of plain descriptors and an optional
// error-output descriptor, possibly deferred until an opener supplies them.
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "network/network.h"
#include "network/proxy.h"
#include "runtime/callback.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/tree234.h"
#include "runtime/uxsel.h"

namespace {

// Buffers outgoing data in the socket and pushes it to the output descriptor through try_write,
// called both directly from write and when uxsel reports the descriptor writable. Three trees
// keyed on descriptor number let the uxsel handlers get from a bare descriptor back to its socket.
// A socket starts out with an opener and no descriptors; setup_fd_socket drops the opener,
// installs the descriptors, registers them and flushes what was buffered meanwhile. Connection
// success and write errors reach the plug through queued callbacks, and close withdraws those
// before the object is destroyed.
constexpr size_t READ_BUFFER = 20480;

struct FdSocket final : Socket {
    // -1 means not supplied yet, absent or already closed. Each value is the sort key of a tree,
    // so it must not change while the socket is in that tree.
    int outfd = -1, infd = -1, inerrfd = -1;
    // Non-null while the socket is deferred; until it is cleared, write and write_eof merely
    // record what is to be done.
    SocketOpener *opener = nullptr;
    bufchain pending_output_data;
    ProxyStderrBuf psb;
    // The errno of the first failed write. Once non-zero it stays so, which keeps a second error
    // callback from being queued.
    int pending_error = 0;
    // PENDING lasts from write_eof until the buffer has drained; SENT means outfd was closed to
    // signal the end.
    enum { EOF_NO, EOF_PENDING, EOF_SENT } outgoingeof = EOF_NO;
    sk_addr_ptr addr;
    int port = 0;
    Plug *plg;

    explicit FdSocket(Plug *p) : plg(p) {
        bufchain_init(&pending_output_data);
        psb_init(&psb);
    }

    // A null argument queries the current plug without replacing it.
    Plug *plug(Plug *p) override {
        Plug *old = plg;
        if (p)
            plg = p;
        return old;
    }
    void close() override;
    size_t write(const void *data, size_t len) override;
    // Plain descriptors have no urgent channel here, so the data joins the ordinary stream in
    // order.
    size_t write_oob(const void *data, size_t len) override { return write(data, len); }
    void write_eof() override;
    void set_frozen(bool frozen) override;
    const char *socket_error() override { return nullptr; }
    EndpointInfo *endpoint_info(bool peer) override {
        return nullsock_endpoint_info(this, peer);
    }

    // Returns the number of bytes still buffered, after updating the write registration to match.
    int try_write();
};

int cmp_by_fd(FdSocket *a, FdSocket *b, int FdSocket::*field) {
    int x = a->*field, y = b->*field;
    return x < y ? -1 : x > y ? 1 : 0;
}
int cmp_outfd(void *a, void *b) {
    return cmp_by_fd(static_cast<FdSocket *>(a), static_cast<FdSocket *>(b), &FdSocket::outfd);
}
int cmp_infd(void *a, void *b) {
    return cmp_by_fd(static_cast<FdSocket *>(a), static_cast<FdSocket *>(b), &FdSocket::infd);
}
int cmp_inerrfd(void *a, void *b) {
    return cmp_by_fd(static_cast<FdSocket *>(a), static_cast<FdSocket *>(b),
                     &FdSocket::inerrfd);
}
// The first argument is the key, a pointer to an int, and the second a tree element; the cmp_
// functions above take two elements instead.
int search_fd(void *av, void *bv, int FdSocket::*field) {
    int a = *static_cast<int *>(av), b = static_cast<FdSocket *>(bv)->*field;
    return a < b ? -1 : a > b ? 1 : 0;
}
int search_outfd(void *a, void *b) { return search_fd(a, b, &FdSocket::outfd); }
int search_infd(void *a, void *b) { return search_fd(a, b, &FdSocket::infd); }
int search_inerrfd(void *a, void *b) { return search_fd(a, b, &FdSocket::inerrfd); }

tree234 *fdsocket_by_outfd, *fdsocket_by_infd, *fdsocket_by_inerrfd;

void fdsocket_select_result_output(int fd, int event);
void fdsocket_select_result_input(int fd, int event);
void fdsocket_select_result_input_error(int fd, int event);

// Run from the callback queue rather than inside try_write, so a plug that closes the socket in
// response does not destroy it under a running write.
void fdsocket_error_callback(void *ctx) {
    auto *fds = static_cast<FdSocket *>(ctx);
    int err = fds->pending_error;
    plug_closing(fds->plg, err == EPIPE ? PLUGCLOSE_BROKEN_PIPE : PLUGCLOSE_ERROR,
                 strerror(err));
}

void fdsocket_connected_callback(void *ctx) {
    auto *fds = static_cast<FdSocket *>(ctx);
    plug_log(fds->plg, fds, PLUGLOG_CONNECT_SUCCESS, fds->addr.get(), fds->port, nullptr, 0);
}

// Callers take the socket out of the descriptor's tree first: the trees
// are keyed on the descriptor number.
void close_fd(int &fd) {
    if (fd < 0)
        return;
    // Deregister while the number is still ours: once closed, it can be reused by the system for
    // an unrelated descriptor.
    uxsel_del(fd);
    ::close(fd);
    fd = -1;
}

} // namespace

int FdSocket::try_write() {
    while (bufchain_size(&pending_output_data) > 0) {
        ptrlen data = bufchain_prefix(&pending_output_data);
        ssize_t ret = ::write(outfd, data.ptr, data.len);
        // The descriptor is full for now. Leaving the loop, rather than returning, reaches the
        // code below that asks for a writability event.
        if (ret < 0 && (errno == EWOULDBLOCK || errno == EAGAIN))
            break;
        if (ret < 0) {
            if (errno == EINTR)
                continue;
            if (!pending_error) {
                pending_error = errno;
                queue_toplevel_callback(fdsocket_error_callback, this);
            }
            return 0;
        }
        // A write may be partial: with 10 bytes queued and 4 accepted, 6 stay in the buffer and
        // the loop tries again.
        bufchain_consume(&pending_output_data, size_t(ret));
    }
    // End of file is signalled by closing the descriptor, so it has to wait until data queued
    // before write_eof has gone out.
    if (outgoingeof == EOF_PENDING && bufchain_size(&pending_output_data) == 0) {
        del234(fdsocket_by_outfd, this);
        close_fd(outfd);
        outgoingeof = EOF_SENT;
    }
    // Watch for writability just while data is waiting; an idle descriptor is nearly always
    // writable and would wake the event loop over and over.
    if (outfd >= 0) {
        if (bufchain_size(&pending_output_data))
            uxsel_set(outfd, SELECT_W, fdsocket_select_result_output);
        else
            uxsel_del(outfd);
    }
    return int(bufchain_size(&pending_output_data));
}

size_t FdSocket::write(const void *data, size_t len) {
    vn_assert_msg(outgoingeof == EOF_NO, "write after write_eof");
    bufchain_add(&pending_output_data, data, len);
    // While deferred, the data simply collects; setup_fd_socket sends it.
    if (!opener && outfd >= 0)
        try_write();
    return bufchain_size(&pending_output_data);
}

void FdSocket::write_eof() {
    vn_assert_msg(outgoingeof == EOF_NO, "write_eof twice");
    outgoingeof = EOF_PENDING;
    if (!opener && outfd >= 0)
        try_write();
}

void FdSocket::set_frozen(bool frozen) {
    if (infd < 0)
        return;
    // Freezing stops the reads but leaves infd open and in its tree, so thawing needs no more than
    // a new registration.
    if (frozen)
        uxsel_del(infd);
    else
        uxsel_set(infd, SELECT_R, fdsocket_select_result_input);
}

void FdSocket::close() {
    // Handed to its owner by the factory and given back here: it goes when
    // close() returns, out of every descriptor tree by then.
    std::unique_ptr<FdSocket> self(this);
    // An opener still present means setup never ran, so the descriptors below are all -1.
    if (opener)
        opener->free();
    if (outfd >= 0) {
        del234(fdsocket_by_outfd, this);
        close_fd(outfd);
    }
    if (infd >= 0) {
        del234(fdsocket_by_infd, this);
        close_fd(infd);
    }
    if (inerrfd >= 0) {
        del234(fdsocket_by_inerrfd, this);
        close_fd(inerrfd);
    }
    bufchain_clear(&pending_output_data);
    addr.reset();
    // A connected or error callback may still be queued with this socket as its context and would
    // otherwise run on a destroyed object.
    delete_callbacks_for_context(this);
}

namespace {

void fdsocket_select_result_output(int fd, int) {
    auto *fds = static_cast<FdSocket *>(find234(fdsocket_by_outfd, &fd, search_outfd));
    if (!fds)
        return;
    if (fds->try_write() >= 0)
        plug_sent(fds->plg, bufchain_size(&fds->pending_output_data));
}

void fdsocket_select_result_input(int fd, int) {
    auto *fds = static_cast<FdSocket *>(find234(fdsocket_by_infd, &fd, search_infd));
    if (!fds)
        return;
    char buf[READ_BUFFER];
    ssize_t ret = read(fd, buf, sizeof(buf));
    if (ret > 0) {
        plug_receive(fds->plg, 0, buf, size_t(ret));
    } else if (ret < 0 && (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR)) {
        // Spurious wake-up.
    } else {
        // Save errno before close_fd, whose calls can overwrite it. Zero here stands for a clean
        // end of file.
        int err = ret < 0 ? errno : 0;
        // Input is taken down before the plug is told, because the plug may close the socket from
        // within the call; fds is not touched afterwards.
        del234(fdsocket_by_infd, fds);
        close_fd(fds->infd);
        if (err == 0)
            plug_closing_normal(fds->plg);
        else
            plug_closing(fds->plg, err == EPIPE ? PLUGCLOSE_BROKEN_PIPE : PLUGCLOSE_ERROR,
                         strerror(err));
    }
    smemclr(buf, sizeof(buf));
}

void fdsocket_select_result_input_error(int fd, int) {
    auto *fds = static_cast<FdSocket *>(find234(fdsocket_by_inerrfd, &fd, search_inerrfd));
    if (!fds)
        return;
    char buf[READ_BUFFER];
    ssize_t ret = read(fd, buf, sizeof(buf));
    if (ret > 0) {
        log_proxy_stderr(fds->plg, fds, &fds->psb, buf, size_t(ret));
    } else if (!(ret < 0 && (errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR))) {
        // End of file or an error here retires just the error-output descriptor; the plug is not
        // told and the main streams carry on.
        del234(fdsocket_by_inerrfd, fds);
        close_fd(fds->inerrfd);
    }
}

} // namespace

Socket *make_deferred_fd_socket(SocketOpener *opener, SocketAddress *addr, int port,
                                Plug *plug) {
    // The three trees are created together on first use, so testing one is enough.
    if (!fdsocket_by_outfd) {
        fdsocket_by_outfd = newtree234(cmp_outfd);
        fdsocket_by_infd = newtree234(cmp_infd);
        fdsocket_by_inerrfd = newtree234(cmp_inerrfd);
    }
    FdSocket *fds = new FdSocket(plug);
    fds->opener = opener;
    // The socket takes ownership of addr and releases it in close.
    fds->addr.reset(addr);
    fds->port = port;
    return fds;
}

void setup_fd_socket(Socket *s, int infd, int outfd, int inerrfd) {
    auto *fds = dynamic_cast<FdSocket *>(s);
    vn_assert(fds);
    // Both would be registered for reading under one number with different handlers, and removing
    // one registration would remove the other.
    vn_assert(inerrfd < 0 || inerrfd != infd);
    if (fds->opener) {
        fds->opener->free();
        fds->opener = nullptr;
    }
    // The fields must be set before the add234 calls, whose comparisons read them.
    fds->infd = infd;
    fds->outfd = outfd;
    fds->inerrfd = inerrfd;
    if (outfd >= 0)
        add234(fdsocket_by_outfd, fds);
    if (infd >= 0) {
        add234(fdsocket_by_infd, fds);
        uxsel_set(infd, SELECT_R, fdsocket_select_result_input);
    }
    if (inerrfd >= 0) {
        add234(fdsocket_by_inerrfd, fds);
        uxsel_set(inerrfd, SELECT_R, fdsocket_select_result_input_error);
    }
    // Queued so that the plug hears of success after this function has returned; make_fd_socket
    // has not yet handed the socket to its caller.
    queue_toplevel_callback(fdsocket_connected_callback, fds);
    // Sends what was written while deferred, and closes outfd at once if write_eof was called with
    // nothing buffered.
    if (outfd >= 0)
        fds->try_write();
}

Socket *make_fd_socket(int infd, int outfd, int inerrfd, SocketAddress *addr, int port,
                       Plug *plug) {
    // An immediate socket is a deferred one with a placeholder opener, which setup_fd_socket frees
    // straight away.
    Socket *s = make_deferred_fd_socket(null_deferred_socket_opener(), addr, port, plug);
    setup_fd_socket(s, infd, outfd, inerrfd);
    return s;
}

void fd_socket_set_psb_prefix(Socket *s, const char *prefix) {
    auto *fds = dynamic_cast<FdSocket *>(s);
    vn_assert(fds);
    psb_set_prefix(&fds->psb, prefix);
}
