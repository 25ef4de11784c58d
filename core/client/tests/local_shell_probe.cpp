// Started in place of a shell by the LocalShellProcess tests: reports on
// its terminal what it was started with, one "key value" line each, then
// "end". With PROBE_MODE=winch it then reports every window-size change
// ("winch rows cols") until a line "q" arrives.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace {

volatile sig_atomic_t resized = 0;

void onWinch(int) { resized = 1; }

void reportSize(const char *key) {
    struct winsize ws = {};
    ioctl(STDIN_FILENO, TIOCGWINSZ, &ws);
    std::printf("%s %u %u\n", key, unsigned(ws.ws_row), unsigned(ws.ws_col));
    std::fflush(stdout);
}

void readLink(const char *path, char *out, std::size_t size) {
    const ssize_t n = readlink(path, out, size - 1);
    out[n < 0 ? 0 : n] = '\0';
}

} // namespace

int main(int argc, char **argv) {
    char buf[PATH_MAX];
    // Descriptors first, before stdio or anything else opens one.
    if (DIR *d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);
        char lines[8192] = {};
        std::size_t used = 0;
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own)
                continue;
            char path[300];
            std::snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
            readLink(path, buf, sizeof buf);
            used += std::size_t(std::snprintf(lines + used, sizeof lines - used, "fd %s %s\n",
                                              e->d_name, buf));
            if (used >= sizeof lines)
                break;
        }
        closedir(d);
        std::fputs(lines, stdout);
    }
    for (int i = 0; i < argc; ++i)
        std::printf("argv %s\n", argv[i]);
    std::printf("argc %d\n", argc);
    readLink("/proc/self/exe", buf, sizeof buf);
    std::printf("exe %s\n", buf);
    for (char **e = environ; *e; ++e)
        std::printf("env %s\n", *e);
    std::printf("cwd %s\n", getcwd(buf, sizeof buf) ? buf : "?");
    reportSize("size");
    std::printf("ctty %s\n", tcgetpgrp(STDIN_FILENO) == getpgrp() ? "foreground" : "no");
    std::printf("stdin %s\n", ttyname(STDIN_FILENO) ? ttyname(STDIN_FILENO) : "?");

    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&mask, s) == 1)
            std::printf("blocked %d\n", s);
        struct sigaction sa = {};
        if (sigaction(s, nullptr, &sa) == 0 && sa.sa_handler != SIG_DFL)
            std::printf("nondefault %d\n", s);
    }
    std::printf("end\n");
    std::fflush(stdout);

    const char *mode = std::getenv("PROBE_MODE");
    if (!mode || std::strcmp(mode, "winch") != 0)
        return 0;

    struct sigaction sa = {};
    sa.sa_handler = onWinch;
    sigaction(SIGWINCH, &sa, nullptr);
    // SIGWINCH stays blocked except inside ppoll, so a change that comes
    // between the check and the wait still ends the wait.
    sigset_t winch, waiting;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_BLOCK, &winch, &waiting);
    sigdelset(&waiting, SIGWINCH);
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        struct pollfd in = {STDIN_FILENO, POLLIN, 0};
        const int r = ppoll(&in, 1, nullptr, &waiting);
        if (resized) {
            resized = 0;
            reportSize("winch");
        }
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        char line[256];
        const ssize_t n = read(STDIN_FILENO, line, sizeof line);
        if (n == 0 || (n < 0 && errno != EINTR))
            return 1;
        if (n > 0 && line[0] == 'q')
            return 0;
    }
}
