// The rendezvous of connection sharing: a private per-user folder under
// /tmp with a salt, one folder per shared target named by a salted hash
// of its share name, and in it the lock that serialises the decision and
// the upstream's Unix socket.
#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/hash.h"
#include "crypto/random_pool.h"
#include "network/network.h"
#include "network/proxy.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"
#include "ssh/sharing.h"

namespace {

constexpr size_t SALT_SIZE = 64;

// Creates (mode 0700) or opens the folder `name` below `parentfd` without
// following a symbolic link at that name, and checks the opened folder
// itself: every later step goes through the returned descriptor, so a
// name swapped after the check changes nothing. `path` is for the texts.
char *open_private_dir(int parentfd, const char *name, const char *path, int *fdout) {
    *fdout = -1;
    if (mkdirat(parentfd, name, 0700) < 0 && errno != EEXIST)
        return dupprintf("%s: mkdir: %s", path, strerror(errno));
    int fd = openat(parentfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        if (e == ENOTDIR || e == ELOOP) {
            struct stat st;
            if (fstatat(parentfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                return dupprintf("%s: is a symbolic link, not a directory", path);
            return dupprintf("%s: mkdir: %s", path, strerror(EEXIST));
        }
        return dupprintf("%s: open: %s", path, strerror(e));
    }
    struct stat st;
    char *err = nullptr;
    if (fstat(fd, &st) < 0)
        err = dupprintf("%s: stat: %s", path, strerror(errno));
    else if (st.st_uid != getuid())
        err = dupprintf("%s: directory owned by uid %d, not by us", path, int(st.st_uid));
    else if ((st.st_mode & 077) != 0)
        err = dupprintf("%s: directory has overgenerous permissions %03o (expected 700)", path,
                        unsigned(st.st_mode & 0777));
    if (err) {
        close(fd);
        return err;
    }
    *fdout = fd;
    return nullptr;
}

// Reads exactly the salt's bytes; an error text otherwise.
char *read_salt(int basefd, const char *filename, unsigned char *salt) {
    int fd = openat(basefd, "salt", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return dupprintf("%s: open: %s", filename, strerror(errno));
    size_t got = 0;
    char *err = nullptr;
    while (got < SALT_SIZE) {
        ssize_t n = read(fd, salt + got, SALT_SIZE - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = dupprintf("%s: read: %s", filename, n == 0 ? "unexpected EOF" : strerror(errno));
            break;
        }
        got += size_t(n);
    }
    close(fd);
    return err;
}

// Write-to-temporary-then-link, so that concurrent first users agree on
// one salt: whoever links first wins, and the others read that one.
char *make_salt(int basefd, const char *basedir, const char *filename) {
    std::string tmpleaf;
    int fd = -1;
    for (int n = 0;; n++) {
        tmpleaf = str_printf("%s.tmp.%d.%d", "salt", int(getpid()), n);
        fd = openat(basefd, tmpleaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0400);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    int open_errno = errno;
    std::string tmpname = std::string(basedir) + "/" + tmpleaf;
    if (fd < 0)
        return dupprintf("%s: open: %s", tmpname.c_str(), strerror(open_errno));
    unsigned char salt[SALT_SIZE];
    random_read(salt, sizeof(salt));
    size_t done = 0;
    char *err = nullptr;
    while (done < sizeof(salt)) {
        ssize_t w = write(fd, salt + done, sizeof(salt) - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            err = dupprintf("%s: write: %s", tmpname.c_str(), strerror(errno));
            break;
        }
        done += size_t(w);
    }
    smemclr(salt, sizeof(salt));
    if (close(fd) < 0 && !err)
        err = dupprintf("%s: close: %s", tmpname.c_str(), strerror(errno));
    if (!err && linkat(basefd, tmpleaf.c_str(), basefd, "salt", 0) < 0 && errno != EEXIST)
        err = dupprintf("%s: link: %s", filename, strerror(errno));
    if (unlinkat(basefd, tmpleaf.c_str(), 0) < 0 && !err)
        err = dupprintf("%s: unlink: %s", tmpname.c_str(), strerror(errno));
    return err;
}

// The name the socket layer is given for "socket" in the folder open as
// dirfd: through the descriptor, so it names the folder that was checked,
// and short whatever the length of the login name.
std::string socket_by_descriptor(int dirfd) {
    return str_printf("/proc/self/fd/%d/socket", dirfd);
}

} // namespace

std::string share_target_dirname(const unsigned char salt[64], const char *name) {
    strbuf_ptr sb = strbuf_make();
    put_string(sb.get(), salt, SALT_SIZE);
    put_stringz(sb.get(), name);
    unsigned char digest[32];
    hash_simple(&ssh_sha256, ptrlen_from_strbuf(sb.get()), digest);
    sb.reset();
    std::string hex;
    for (int i = 0; i < 32; i++)
        hex += str_printf("%02x", digest[i]);
    return hex;
}

std::string platform_ssh_share_basedir() {
    sfree_ptr<char> user = get_username();
    if (!user)
        return std::string();
    return str_printf("/tmp/zarvo-connshare.%s", user.get());
}

int platform_ssh_share(const char *name, Conf *conf, Plug *downplug, Plug *upplug,
                       bool can_upstream, bool can_downstream, ShareRendezvous *out) {
    std::string basedir = platform_ssh_share_basedir();
    if (basedir.empty()) {
        out->general_err.reset(dupstr("unable to find the local user name"));
        return SHARE_NONE;
    }
    return platform_ssh_share_in(basedir.c_str(), name, conf, downplug, upplug, can_upstream,
                                 can_downstream, out);
}

int platform_ssh_share_in(const char *basedir, const char *name, Conf *conf, Plug *downplug,
                          Plug *upplug, bool can_upstream, bool can_downstream,
                          ShareRendezvous *out) {
    int basefd;
    out->general_err.reset(open_private_dir(AT_FDCWD, basedir, basedir, &basefd));
    if (out->general_err)
        return SHARE_NONE;

    std::string saltname = std::string(basedir) + "/salt";
    secret_array<unsigned char, SALT_SIZE> salt;
    sfree_ptr<char> err(read_salt(basefd, saltname.c_str(), salt));
    struct stat saltst;
    if (err && fstatat(basefd, "salt", &saltst, AT_SYMLINK_NOFOLLOW) < 0 && errno == ENOENT) {
        err.reset(make_salt(basefd, basedir, saltname.c_str()));
        if (!err)
            err.reset(read_salt(basefd, saltname.c_str(), salt));
    }
    if (err) {
        close(basefd);
        out->general_err = std::move(err);
        return SHARE_NONE;
    }
    std::string hash = share_target_dirname(salt, name);
    std::string dirname = std::string(basedir) + "/" + hash;

    int dirfd;
    out->general_err.reset(open_private_dir(basefd, hash.c_str(), dirname.c_str(), &dirfd));
    if (out->general_err) {
        close(basefd);
        return SHARE_NONE;
    }
    // Never truncated: only ever an empty file of ours to hold a lock on.
    std::string lockname = dirname + "/lock";
    int lockfd = openat(dirfd, "lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    int r = -1;
    if (lockfd < 0) {
        out->general_err.reset(dupprintf("%s: open: %s", lockname.c_str(), strerror(errno)));
    } else {
        while ((r = flock(lockfd, LOCK_EX)) < 0 && errno == EINTR) {
        }
        if (r < 0)
            out->general_err.reset(
                dupprintf("%s: flock(LOCK_EX): %s", lockname.c_str(), strerror(errno)));
    }
    if (r < 0) {
        if (lockfd >= 0)
            close(lockfd);
        close(dirfd);
        close(basefd);
        return SHARE_NONE;
    }

    std::string sockname_text = dirname + "/socket";
    const char *sockname = sockname_text.c_str();
    std::string sockpath_text = socket_by_descriptor(dirfd);
    const char *sockpath = sockpath_text.c_str();
    int result = SHARE_NONE;
    if (can_downstream) {
        Socket *s = new_connection(unix_sock_addr(sockpath), "", 0, false, true, false, false,
                                   downplug, conf, nullptr);
        unsigned uid = 0;
        if (const char *e = sk_socket_error(s)) {
            out->downstream_err.reset(dupprintf("%s: %s", sockname, e));
            sk_close(s);
        } else if (!sk_peer_uid(s, &uid)) {
            out->downstream_err.reset(
                dupprintf("%s: peer credentials: %s", sockname, strerror(errno)));
            sk_close(s);
        } else if (uid != unsigned(getuid())) {
            // Only root could have put it there; still, nothing of ours
            // goes to a socket another user listens on.
            out->downstream_err.reset(
                dupprintf("%s: upstream run by uid %u, not by us", sockname, uid));
            sk_close(s);
        } else {
            out->sock = s;
            result = SHARE_DOWNSTREAM;
        }
    }
    if (result == SHARE_NONE && can_upstream) {
        SocketAddress *la = unix_sock_addr(sockpath);
        Socket *s = new_unix_listener(la, upplug); // keeps no reference
        sk_addr_free(la);
        if (const char *e = sk_socket_error(s)) {
            out->upstream_err.reset(dupprintf("%s: %s", sockname, e));
            sk_close(s);
        } else {
            out->sock = s;
            out->dirname.reset(dupstr(dirname.c_str()));
            out->dirleaf.reset(dupstr(hash.c_str()));
            out->basefd = basefd;
            out->dirfd = dirfd;
            basefd = dirfd = -1;
            result = SHARE_UPSTREAM;
        }
    }
    if (result != SHARE_NONE)
        out->logtext.reset(dupstr(sockname));
    // Closing the descriptor releases the lock.
    close(lockfd);
    if (dirfd >= 0)
        close(dirfd);
    if (basefd >= 0)
        close(basefd);
    return result;
}

void platform_ssh_share_cleanup(ShareRendezvous *r) {
    if (r->dirfd >= 0) {
        unlinkat(r->dirfd, "socket", 0);
        unlinkat(r->dirfd, "lock", 0);
        close(r->dirfd);
        r->dirfd = -1;
    }
    if (r->basefd >= 0) {
        if (r->dirleaf)
            unlinkat(r->basefd, r->dirleaf.get(), AT_REMOVEDIR);
        close(r->basefd);
        r->basefd = -1;
    }
}
