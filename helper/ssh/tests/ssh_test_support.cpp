/*
 * Runs a packet framer over two in-memory queues, and supplies the event pumping, hex conversion
 * and real ssh-agent process that tests need around it. Once attach has wired a framer up, feed
 * and eof wake it through its input callback and run callbacks until none are left. Decoded
 * packets are then taken with pop_all and outgoing bytes with take_output. The agent helpers work
 * as a pair: a pid from start_ssh_agent has to go back to stop_ssh_agent.
 */
#include "ssh_test_support.h"

#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/settings.h"
#include "runtime/uxsel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// The caller owns the result and releases it with conf_free.
Conf *ssh_test_conf_new() {
    Conf *conf = conf_new();
    do_defaults(nullptr, conf);
    return conf;
}

bool RecordingLogPolicy::contains(const std::string &needle) const {
    for (const std::string &l : lines)
        if (l.find(needle) != std::string::npos)
            return true;
    return false;
}

// With any count but one it returns that count, such as "(0 endings)", so a failed comparison
// shows what happened.
std::string FakeSsh::only_ending() const {
    if (endings.size() != 1)
        return "(" + std::to_string(endings.size()) + " endings)";
    return endings[0].first + ": " + endings[0].second;
}

FramerHarness::FramerHarness() {
    bufchain_init(&in);
    bufchain_init(&out);
    conf = ssh_test_conf_new();
    logctx = log_init(&lp, conf);
}

FramerHarness::~FramerHarness() {
    // The harness owns the attached framer; bpp is null if attach was never called. The log
    // context and conf go after the callbacks, which may still use them.
    if (bpp)
        ssh_bpp_free(bpp);
    run_callbacks(); // frees popped packets
    log_free(logctx);
    conf_free(conf);
    bufchain_clear(&in);
    bufchain_clear(&out);
}

void FramerHarness::attach(PacketFramer *f) {
    bpp = f;
    f->in_raw = &in;
    f->out_raw = &out;
    f->pls = &pls;
    f->logctx = logctx;
    f->ssh = &ssh;
}

void FramerHarness::feed(const std::string &bytes) {
    bufchain_add(&in, bytes.data(), bytes.size());
    queue_idempotent_callback(&bpp->ic_in_raw);
    run_callbacks();
}

void FramerHarness::eof() {
    // The flag alone wakes nothing, so the input callback is queued for the framer to notice it.
    bpp->input_eof = true;
    queue_idempotent_callback(&bpp->ic_in_raw);
    run_callbacks();
}

std::string FramerHarness::take_output() {
    std::string s(bufchain_size(&out), '\0');
    bufchain_fetch_consume(&out, s.data(), s.size());
    return s;
}

// The packets are freed by a later callback, so use them before the next feed, eof or
// run_callbacks.
std::vector<RxPacket *> FramerHarness::pop_all() {
    std::vector<RxPacket *> v;
    while (RxPacket *p = pq_pop(&bpp->in_pq))
        v.push_back(p);
    return v;
}

void run_callbacks() {
    // A callback may queue another, so one pass is not enough.
    while (run_toplevel_callbacks()) {
    }
}

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    // Unsigned, or bytes from 0x80 up would give a negative index.
    for (unsigned char c : bytes) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

std::string unhex(const std::string &h) {
    std::string s;
    // An odd last digit is dropped: "0a1" gives one byte.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

int start_ssh_agent(const std::string &socket_path) {
    // In the foreground (-D) as this test's child, in its process group, and
    // killed with it should the test die before it stops the agent.
    int out[2];
    if (pipe(out) < 0)
        return -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl; this catches one that died
        // before it.
        if (getppid() != parent)
            _exit(1);
        dup2(out[1], 1);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0)
            dup2(null, 2);
        execl("/usr/bin/ssh-agent", "ssh-agent", "-D", "-a", socket_path.c_str(),
              static_cast<char *>(nullptr));
        _exit(127);
    }
    // With this copy closed, an agent that exits early shows up as end of file and not as a long
    // wait.
    close(out[1]);
    // The agent names its socket once it listens on it (the file alone
    // appears at bind, a moment before connections are taken).
    std::string said;
    bool ready = false;
    // Only quiet polls count, 100 ms each, so 300 of them end the wait.
    for (int waited = 0; !ready && waited < 30000;) {
        pollfd p = {out[0], POLLIN, 0};
        int r = poll(&p, 1, 100);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0) {
            waited += 100;
            continue;
        }
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof(buf));
        if (n <= 0)
            break;
        said.append(buf, size_t(n));
        // The newline is needed too, as a read may stop in the middle of the line.
        ready = said.find("SSH_AUTH_SOCK=") != std::string::npos &&
                said.find('\n') != std::string::npos;
    }
    close(out[0]);
    if (ready)
        return pid;
    stop_ssh_agent(pid);
    return -1;
}

void stop_ssh_agent(int pid) {
    // To kill, 0 means the whole process group and -1 every process it may signal, so a failed
    // start must not get through.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

void pump_main_loop_until(const std::function<bool()> &done) {
    // Serves at most one readable descriptor a round, then restarts the walk, since select_result
    // may change the list. Nothing is returned when the rounds run out, so the caller has to check
    // done itself.
    for (int rounds = 0; !done() && rounds < 3000; rounds++) {
        int state, rwx;
        for (int fd = first_fd(&state, &rwx); fd >= 0; fd = next_fd(&state, &rwx)) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                select_result(fd, SELECT_R);
                break;
            }
        }
        run_callbacks();
    }
}
