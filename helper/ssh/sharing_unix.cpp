// The rendezvous of connection sharing: a private per-user folder under
// /tmp with a salt, one folder per shared target named by a salted hash
// of its share name, and in it the lock that serialises the decision and
// the upstream's Unix socket.
#include <cerrno>
#include <cstring>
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

// Reads exactly the salt's bytes; an error text otherwise.
char *read_salt(const char *filename, unsigned char *salt) {
    int fd = open(filename, O_RDONLY | O_CLOEXEC);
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
char *make_salt(const char *basedir, const char *filename) {
    char *tmpname = nullptr;
    int fd = -1;
    for (int n = 0;; n++) {
        tmpname = dupprintf("%s/%s.tmp.%d.%d", basedir, "salt", int(getpid()), n);
        fd = open(tmpname, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
        if (fd >= 0 || errno != EEXIST)
            break;
        safefree(tmpname);
    }
    if (fd < 0) {
        char *err = dupprintf("%s: open: %s", tmpname, strerror(errno));
        safefree(tmpname);
        return err;
    }
    unsigned char salt[SALT_SIZE];
    random_read(salt, sizeof(salt));
    size_t done = 0;
    char *err = nullptr;
    while (done < sizeof(salt)) {
        ssize_t w = write(fd, salt + done, sizeof(salt) - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            err = dupprintf("%s: write: %s", tmpname, strerror(errno));
            break;
        }
        done += size_t(w);
    }
    smemclr(salt, sizeof(salt));
    if (close(fd) < 0 && !err)
        err = dupprintf("%s: close: %s", tmpname, strerror(errno));
    if (!err && link(tmpname, filename) < 0 && errno != EEXIST)
        err = dupprintf("%s: link: %s", filename, strerror(errno));
    if (unlink(tmpname) < 0 && !err)
        err = dupprintf("%s: unlink: %s", tmpname, strerror(errno));
    safefree(tmpname);
    return err;
}

} // namespace

char *share_target_dirname(const unsigned char salt[64], const char *name) {
    strbuf *sb = strbuf_new();
    put_string(sb, salt, SALT_SIZE);
    put_stringz(sb, name);
    unsigned char digest[32];
    hash_simple(&ssh_sha256, ptrlen_from_strbuf(sb), digest);
    strbuf_free(sb);
    char *hex = snewn<char>(65);
    for (int i = 0; i < 32; i++)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

char *platform_ssh_share_basedir() {
    char *user = get_username();
    if (!user)
        return nullptr;
    char *dir = dupprintf("/tmp/zarvo-connshare.%s", user);
    safefree(user);
    return dir;
}

int platform_ssh_share(const char *name, Conf *conf, Plug *downplug, Plug *upplug,
                       bool can_upstream, bool can_downstream, ShareRendezvous *out) {
    char *basedir = platform_ssh_share_basedir();
    if (!basedir) {
        out->general_err = dupstr("unable to find the local user name");
        return SHARE_NONE;
    }
    int ret = platform_ssh_share_in(basedir, name, conf, downplug, upplug, can_upstream,
                                    can_downstream, out);
    safefree(basedir);
    return ret;
}

int platform_ssh_share_in(const char *basedir, const char *name, Conf *conf, Plug *downplug,
                          Plug *upplug, bool can_upstream, bool can_downstream,
                          ShareRendezvous *out) {
    if ((out->general_err = make_dir_and_check_ours(basedir)))
        return SHARE_NONE;

    char *saltname = dupprintf("%s/salt", basedir);
    unsigned char salt[SALT_SIZE];
    char *err = read_salt(saltname, salt);
    if (err && access(saltname, F_OK) < 0 && errno == ENOENT) {
        safefree(err);
        err = make_salt(basedir, saltname);
        if (!err)
            err = read_salt(saltname, salt);
    }
    safefree(saltname);
    if (err) {
        smemclr(salt, sizeof(salt));
        out->general_err = err;
        return SHARE_NONE;
    }
    char *hash = share_target_dirname(salt, name);
    smemclr(salt, sizeof(salt));
    char *dirname = dupprintf("%s/%s", basedir, hash);
    safefree(hash);

    if ((out->general_err = make_dir_and_check_ours(dirname))) {
        safefree(dirname);
        return SHARE_NONE;
    }
    char *lockname = dupprintf("%s/lock", dirname);
    int lockfd = open(lockname, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (lockfd < 0) {
        out->general_err = dupprintf("%s: open: %s", lockname, strerror(errno));
        safefree(lockname);
        safefree(dirname);
        return SHARE_NONE;
    }
    int r;
    while ((r = flock(lockfd, LOCK_EX)) < 0 && errno == EINTR) {
    }
    if (r < 0) {
        out->general_err = dupprintf("%s: flock(LOCK_EX): %s", lockname, strerror(errno));
        close(lockfd);
        safefree(lockname);
        safefree(dirname);
        return SHARE_NONE;
    }
    safefree(lockname);

    char *sockname = dupprintf("%s/socket", dirname);
    int result = SHARE_NONE;
    if (can_downstream) {
        Socket *s = new_connection(unix_sock_addr(sockname), "", 0, false, true, false, false,
                                   downplug, conf, nullptr);
        if (const char *e = sk_socket_error(s)) {
            out->downstream_err = dupprintf("%s: %s", sockname, e);
            sk_close(s);
        } else {
            out->sock = s;
            result = SHARE_DOWNSTREAM;
        }
    }
    if (result == SHARE_NONE && can_upstream) {
        SocketAddress *la = unix_sock_addr(sockname);
        Socket *s = new_unix_listener(la, upplug); // keeps no reference
        sk_addr_free(la);
        if (const char *e = sk_socket_error(s)) {
            out->upstream_err = dupprintf("%s: %s", sockname, e);
            sk_close(s);
        } else {
            out->sock = s;
            out->dirname = dupstr(dirname);
            result = SHARE_UPSTREAM;
        }
    }
    if (result != SHARE_NONE)
        out->logtext = dupstr(sockname);
    // Closing the descriptor releases the lock.
    close(lockfd);
    safefree(sockname);
    safefree(dirname);
    return result;
}

void platform_ssh_share_cleanup(const char *dirname) {
    char *f = dupprintf("%s/socket", dirname);
    unlink(f);
    safefree(f);
    f = dupprintf("%s/lock", dirname);
    unlink(f);
    safefree(f);
    rmdir(dirname);
}
