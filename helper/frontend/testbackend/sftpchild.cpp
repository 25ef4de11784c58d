// The "sftp" subsystem for the test build: the command named by
// VENDREL_TEST_SFTP_SERVER (run by /bin/sh) stands in for the server's
// subsystem. What the helper sends goes to its standard input; its standard
// output comes back as the session channel's output. The connection closes
// when the child closes its output.
#include "testbackend/sftpchild.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/bufchain.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/seat.h"
#include "runtime/uxsel.h"

namespace {

// Runs a shell command as a child process behind two pipes and presents it as a Backend.
// sftp_child_init forks, has the event loop watch the child's output and hands the object out
// through *out. From then on send queues bytes in outgoing and flush writes what the pipe will
// take, while readable passes the child's output to the seat. stop closes both pipes and marks the
// session disconnected; the destructor calls it too, then ends and collects the child. The
// descriptor callbacks find the object through the_child alone, so one such backend can be served
// at a time.
const SessionSpecial no_specials[] = {{nullptr, SPECIAL_EXITMENU, 0}};

struct SftpChildBackend;
SftpChildBackend *the_child = nullptr; // descriptor callbacks carry no context

struct SftpChildBackend final : Backend {
    Seat *seat;
    int pid = -1;
    int to_child = -1, from_child = -1;
    bufchain outgoing;
    bool is_connected = true;

    SftpChildBackend(const BackendVtable *vt, Seat *s) : Backend(vt), seat(s) {
        bufchain_init(&outgoing);
    }
    ~SftpChildBackend() override {
        stop();
        bufchain_clear(&outgoing);
        // The pipes are closed by now and SIGTERM follows, so the blocking wait is for a child
        // that has been told to end. Without waitpid it would stay behind as a zombie.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        the_child = nullptr;
    }

    // May run more than once, since each descriptor becomes -1 when closed. uxsel_del comes before
    // close so that no watch is left on a number the system can hand out again.
    void stop() {
        if (to_child >= 0) {
            uxsel_del(to_child);
            close(to_child);
            to_child = -1;
        }
        if (from_child >= 0) {
            uxsel_del(from_child);
            close(from_child);
            from_child = -1;
        }
        is_connected = false;
    }

    void flush() {
        while (to_child >= 0 && bufchain_size(&outgoing) > 0) {
            ptrlen block = bufchain_prefix(&outgoing);
            ssize_t n = write(to_child, block.ptr, block.len);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0) {
                stop();
                return;
            }
            bufchain_consume(&outgoing, size_t(n));
        }
        // Write readiness is watched just while bytes are left. A pipe with room is always
        // writable, so a standing watch would call writable over and over.
        if (to_child >= 0)
            uxsel_set(to_child, bufchain_size(&outgoing) ? SELECT_W : 0, writable);
    }

    static void writable(int, int) {
        if (the_child)
            the_child->flush();
    }

    static void readable(int fd, int) {
        char buf[65536];
        ssize_t n = read(fd, buf, sizeof(buf));
        if (!the_child)
            return;
        // A read of 0 means the child closed its output and ends the session; EINTR and EAGAIN
        // leave it running until the next event.
        if (n > 0)
            seat_stdout(the_child->seat, buf, size_t(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            the_child->stop();
    }

    void reconfig(Conf *) override {}
    void send(const char *buf, size_t len) override {
        if (!is_connected)
            return;
        bufchain_add(&outgoing, buf, len);
        flush();
    }
    size_t sendbuffer() override { return bufchain_size(&outgoing); }
    void size(int, int) override {}
    void special(SessionSpecialCode, int) override {}
    const SessionSpecial *get_specials() override { return no_specials; }
    bool connected() override { return is_connected; }
    int exitcode() override { return is_connected ? -1 : 0; }
    bool sendok() override { return true; }
    bool ldisc_option(int) override { return false; }
    void provide_ldisc(Ldisc *) override {}
    void unthrottle(size_t) override {}
};

} // namespace

sfree_ptr<char> sftp_child_init(const BackendVtable *vt, Seat *seat, Backend **out) {
    const char *command = getenv("VENDREL_TEST_SFTP_SERVER");
    if (!command || !*command)
        return sfree_ptr<char>(dupstr("No SFTP server for the test backend"));
    int in[2], outp[2];
    if (pipe2(in, O_CLOEXEC) < 0)
        return sfree_ptr<char>(dupstr("pipe failed"));
    if (pipe2(outp, O_CLOEXEC) < 0) {
        close(in[0]);
        close(in[1]);
        return sfree_ptr<char>(dupstr("pipe failed"));
    }
    int pid = fork();
    if (pid < 0) {
        close(in[0]);
        close(in[1]);
        close(outp[0]);
        close(outp[1]);
        return sfree_ptr<char>(dupstr("fork failed"));
    }
    // The copies dup2 makes on 0 and 1 stay open across exec, while the original pipe ends are
    // close-on-exec and vanish.
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(outp[1], 1);
        // An ignored SIGPIPE would stay ignored across exec, so the command gets the default back.
        signal(SIGPIPE, SIG_DFL);
        execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
        _exit(127);
    }
    // If the parent kept outp[1] open, its own read would never see the end of the child's output.
    close(in[0]);
    close(outp[1]);
    auto *be = new SftpChildBackend(vt, seat);
    be->pid = pid;
    be->to_child = in[1];
    be->from_child = outp[0];
    nonblock(be->to_child);
    nonblock(be->from_child);
    the_child = be;
    uxsel_set(be->from_child, SELECT_R, SftpChildBackend::readable);
    *out = be;
    return nullptr;
}
