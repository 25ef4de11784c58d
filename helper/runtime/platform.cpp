// The Unix platform layer: file names, font descriptions, opening files,
// descriptor flags, the clock, the user name, directories and signals.
// The child-process waiter is in subprocess.cpp.
#include "runtime/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "runtime/memory.h"
#include "runtime/misc.h"

// ---- Filename ---------------------------------------------------------

Filename *filename_from_str(const char *str) { return new Filename{str}; }

Filename *filename_copy(const Filename *fn) { return new Filename{fn->path}; }

void filename_free(Filename *fn) { delete fn; }

const char *filename_to_str(const Filename *fn) { return fn->path.c_str(); }

bool filename_equal(const Filename *a, const Filename *b) { return a->path == b->path; }

bool filename_is_null(const Filename *fn) { return fn->path.empty(); }

void filename_serialise(BinarySink *bs, const Filename *fn) { put_asciz(bs, fn->path.c_str()); }

// Both serialised records are a single NUL-terminated string; a failed read
// gives the empty string.
static const char *get_asciz_or_empty(BinarySource *src) {
    const char *s = get_asciz(src);
    return (get_err(src) || !s) ? "" : s;
}

Filename *filename_deserialise(BinarySource *src) {
    return filename_from_str(get_asciz_or_empty(src));
}

char filename_char_sanitise(char c) { return c == '/' ? '.' : c; }

FILE *f_open(const Filename *fn, const char *mode, bool is_private) {
    if (!is_private)
        return fopen(fn->path.c_str(), mode);

    vn_assert(mode[0] == 'w');
    int fd = open(fn->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return nullptr;
    // The creation mode only applies to a new file; a key written over an
    // existing one must not inherit looser permissions from it.
    if (fchmod(fd, 0600) < 0) {
        close(fd);
        return nullptr;
    }
    FILE *fp = fdopen(fd, mode);
    if (!fp)
        close(fd);
    return fp;
}

// ---- FontSpec ---------------------------------------------------------

FontSpec *fontspec_new(const char *name) { return new FontSpec{name}; }

FontSpec *fontspec_new_default() { return fontspec_new(""); }

FontSpec *fontspec_copy(const FontSpec *f) { return new FontSpec{f->name}; }

void fontspec_free(FontSpec *f) { delete f; }

void fontspec_serialise(BinarySink *bs, const FontSpec *f) { put_asciz(bs, f->name.c_str()); }

FontSpec *fontspec_deserialise(BinarySource *src) {
    return fontspec_new(get_asciz_or_empty(src));
}

// ---- Descriptor flags -------------------------------------------------

[[noreturn]] static void fcntl_failed(int fd, const char *what) {
    fprintf(stderr, "%d: fcntl(%s): %s\n", fd, what, strerror(errno));
    exit(1);
}

static int get_fd_flags(int fd) {
    int flags = fcntl(fd, F_GETFD);
    if (flags < 0)
        fcntl_failed(fd, "F_GETFD");
    return flags;
}

static int get_fl_flags(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        fcntl_failed(fd, "F_GETFL");
    return flags;
}

static void set_fl_flags(int fd, int flags) {
    if (fcntl(fd, F_SETFL, flags) < 0)
        fcntl_failed(fd, "F_SETFL");
}

void cloexec(int fd) {
    int flags = get_fd_flags(fd);
    if (fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0)
        fcntl_failed(fd, "F_SETFD");
}

int noncloexec(int fd) {
    int flags = get_fd_flags(fd);
    int ret = fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    if (ret < 0)
        fcntl_failed(fd, "F_SETFD");
    return ret;
}

bool nonblock(int fd) {
    int flags = get_fl_flags(fd);
    set_fl_flags(fd, flags | O_NONBLOCK);
    return (flags & O_NONBLOCK) != 0;
}

bool no_nonblock(int fd) {
    int flags = get_fl_flags(fd);
    set_fl_flags(fd, flags & ~O_NONBLOCK);
    return (flags & O_NONBLOCK) != 0;
}

// ---- Time and user ----------------------------------------------------

unsigned long getticks() {
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0)
        return (unsigned long)ts.tv_sec * 1000UL + (unsigned long)ts.tv_nsec / 1000000UL;

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (unsigned long)tv.tv_sec * 1000UL + (unsigned long)tv.tv_usec / 1000UL;
}

sfree_ptr<char> get_username() {
    uid_t uid = getuid();
    sfree_ptr<char> ret;

    setpwent();
    // Prefer the login name, but only when it really is this user: several
    // accounts may share the uid, and getlogin may describe another user.
    const char *login = getlogin();
    if (login) {
        struct passwd *p = getpwnam(login);
        if (p && p->pw_uid == uid)
            ret.reset(dupstr(login));
    }
    if (!ret) {
        struct passwd *p = getpwuid(uid);
        if (p)
            ret.reset(dupstr(p->pw_name));
    }
    endpwent();
    return ret;
}

// ---- Directories and files --------------------------------------------

static sfree_ptr<char> mkdir_error(const char *path, int err) {
    return sfree_ptr<char>(dupprintf("%s: mkdir: %s", path, strerror(err)));
}

// mkdir that accepts an existing directory. Anything else already at that
// name is reported as mkdir's own EEXIST, so that a plain file is never
// mistaken for the directory the caller asked for.
static sfree_ptr<char> mkdir_or_existing_dir(const char *path, mode_t mode) {
    if (mkdir(path, mode) == 0)
        return nullptr;
    int err = errno;
    if (err != EEXIST)
        return mkdir_error(path, err);
    struct stat st;
    if (stat(path, &st) == 0 && S_ISDIR(st.st_mode))
        return nullptr;
    return mkdir_error(path, EEXIST);
}

sfree_ptr<char> make_dir_and_check_ours(const char *dirname) {
    if (sfree_ptr<char> err = mkdir_or_existing_dir(dirname, 0700))
        return err;

    struct stat st;
    if (stat(dirname, &st) < 0)
        return sfree_ptr<char>(dupprintf("%s: stat: %s", dirname, strerror(errno)));
    if (st.st_uid != getuid())
        return sfree_ptr<char>(
            dupprintf("%s: directory owned by uid %d, not by us", dirname, int(st.st_uid)));
    if ((st.st_mode & 077) != 0)
        return sfree_ptr<char>(
            dupprintf("%s: directory has overgenerous permissions %03o (expected 700)", dirname,
                      unsigned(st.st_mode & 0777)));
    return nullptr;
}

sfree_ptr<char> make_dir_path(const char *path, mode_t mode) {
    size_t pos = 0;
    while (true) {
        pos += strcspn(path + pos, "/");
        if (!path[pos])
            break; // the whole path is the last prefix

        if (pos > 0) {
            // Intermediate prefixes only need to exist: if one is not a
            // directory, the next mkdir fails and names the problem.
            std::string prefix(path, pos);
            if (mkdir(prefix.c_str(), mode) < 0 && errno != EEXIST)
                return mkdir_error(prefix.c_str(), errno);
        }
        pos += strspn(path + pos, "/");
        if (!path[pos])
            break;
    }
    if (!path[0])
        return nullptr;
    return mkdir_or_existing_dir(path, mode);
}

bool open_for_write_would_lose_data(const Filename *fn) {
    struct stat st;
    if (stat(fn->path.c_str(), &st) < 0)
        return false;
    return S_ISREG(st.st_mode) && st.st_size > 0;
}

// ---- Signals ----------------------------------------------------------

zarvo_sighandler zarvo_signal(int sig, zarvo_sighandler handler) {
    struct sigaction sa, old;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (sigaction(sig, &sa, &old) < 0)
        return SIG_ERR;
    return old.sa_handler;
}
