// The cache of trusted host keys: one "type@port:host key" line per key
// type, port and host. Several helper processes may update it at once, so a
// writer holds an exclusive lock on a companion file for the whole
// read-copy-rename, and any failure leaves the old cache in place.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/storage.h"

namespace {

// A host name or key type with white space or control bytes could split a
// cache line and forge a trust line for another host.
bool usable_field(const char *s) {
    if (!*s)
        return false;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++)
        if (*p <= ' ' || *p == 0x7F)
            return false;
    return true;
}

// The key text may hold spaces but never a line break or other control.
bool usable_key_text(const char *s) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++)
        if (*p < ' ' || *p == 0x7F)
            return false;
    return true;
}

// "type@port:host " -- everything a cache line starts with before its key.
std::string line_prefix(const char *hostname, int port, const char *keytype) {
    return std::string(keytype) + "@" + std::to_string(port) + ":" + hostname + " ";
}

bool write_all(int fd, const char *data, size_t len) {
    while (len > 0) {
        ssize_t ret = write(fd, data, len);
        if (ret < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += ret;
        len -= size_t(ret);
    }
    return true;
}

// Reads the whole file; false with errno set on a read error. A missing
// file reads as empty.
bool read_whole_file(const char *path, std::string &out) {
    out.clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    char buf[8192];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof(buf));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            close(fd);
            errno = e;
            return false;
        }
        if (got == 0)
            break;
        out.append(buf, size_t(got));
    }
    close(fd);
    return true;
}

int open_lock(const char *lockpath) {
    return open(lockpath, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

int check_stored_host_key(const char *hostname, int port, const char *keytype,
                          const char *key) {
    if (!usable_field(hostname) || !usable_field(keytype))
        return 1;
    FILE *fp = fopen(storage_path(INDEX_HOSTKEYS, nullptr).c_str(), "r");
    if (!fp)
        return 1;
    std::string prefix = line_prefix(hostname, port, keytype);
    int ret = 1;
    for (secret_str line = fgetline(fp); line; line = fgetline(fp)) {
        line.get()[strcspn(line.get(), "\n")] = '\0';
        if (!strncmp(line.get(), prefix.c_str(), prefix.size())) {
            ret = strcmp(line.get() + prefix.size(), key) == 0 ? 0 : 2;
            break;
        }
    }
    fclose(fp);
    return ret;
}

bool have_ssh_host_key(const char *hostname, int port, const char *keytype) {
    // A key text that cannot occur in a line: any stored key differs from it.
    return check_stored_host_key(hostname, port, keytype, "\n") == 2;
}

void store_host_key(Seat *seat, const char *hostname, int port, const char *keytype,
                    const char *key) {
    (void)seat; // reported as the front end's non-fatal error either way
    if (!usable_field(hostname) || !usable_field(keytype) || !usable_key_text(key)) {
        nonfatal("Unable to store host key: invalid host name, key type or key text");
        return;
    }

    std::string cache = storage_path(INDEX_HOSTKEYS, nullptr);
    std::string lockpath = cache + ".lock";
    std::string tmppath = storage_path(INDEX_HOSTKEYS_TMP, nullptr) + "XXXXXX";

    // Whatever way the store ends: the temporary file goes unless it became
    // the cache, and closing the lock file releases the lock.
    struct cleanup {
        int lockfd = -1, tmpfd = -1;
        bool tmp_made = false;
        const std::string &tmppath;
        explicit cleanup(const std::string &path) : tmppath(path) {}
        cleanup(const cleanup &) = delete;
        cleanup &operator=(const cleanup &) = delete;
        ~cleanup() {
            if (tmpfd >= 0)
                close(tmpfd);
            if (tmp_made)
                unlink(tmppath.c_str());
            if (lockfd >= 0)
                close(lockfd);
        }
    } st(tmppath);

    st.lockfd = open_lock(lockpath.c_str());
    if (st.lockfd < 0 && errno == ENOENT) {
        sfree_ptr<char> err = make_dir_path(storage_path(INDEX_DIR, nullptr).c_str(), 0700);
        if (err) {
            nonfatal("Unable to store host key: %s", err.get());
            return;
        }
        st.lockfd = open_lock(lockpath.c_str());
    }
    if (st.lockfd < 0) {
        nonfatal("Unable to store host key: open(\"%s\") returned '%s'", lockpath.c_str(),
                 strerror(errno));
        return;
    }
    while (flock(st.lockfd, LOCK_EX) < 0) {
        if (errno != EINTR) {
            nonfatal("Unable to store host key: flock(\"%s\") returned '%s'", lockpath.c_str(),
                     strerror(errno));
            return;
        }
    }

    st.tmpfd = mkstemp(tmppath.data());
    if (st.tmpfd < 0) {
        nonfatal("Unable to store host key: open(\"%s\") returned '%s'", tmppath.c_str(),
                 strerror(errno));
        return;
    }
    st.tmp_made = true;

    std::string old;
    if (!read_whole_file(cache.c_str(), old)) {
        nonfatal("Unable to store host key: read(\"%s\") returned '%s'", cache.c_str(),
                 strerror(errno));
        return;
    }
    std::string prefix = line_prefix(hostname, port, keytype);
    std::string out;
    out.reserve(old.size() + prefix.size() + strlen(key) + 2);
    for (size_t pos = 0; pos < old.size();) {
        size_t nl = old.find('\n', pos);
        size_t end = nl == std::string::npos ? old.size() : nl + 1;
        if (old.compare(pos, prefix.size(), prefix) != 0) {
            out.append(old, pos, end - pos);
            // A last line without its line feed must not run into ours.
            if (nl == std::string::npos)
                out.push_back('\n');
        }
        pos = end;
    }
    out += prefix;
    out += key;
    out.push_back('\n');

    if (!write_all(st.tmpfd, out.data(), out.size()) || fsync(st.tmpfd) < 0) {
        nonfatal("Unable to store host key: write(\"%s\") returned '%s'", tmppath.c_str(),
                 strerror(errno));
        return;
    }
    int fd = st.tmpfd;
    st.tmpfd = -1;
    if (close(fd) < 0) {
        nonfatal("Unable to store host key: write(\"%s\") returned '%s'", tmppath.c_str(),
                 strerror(errno));
        return;
    }
    if (rename(tmppath.c_str(), cache.c_str()) < 0) {
        nonfatal("Unable to store host key: rename(\"%s\",\"%s\") returned '%s'",
                 tmppath.c_str(), cache.c_str(), strerror(errno));
        return;
    }
    st.tmp_made = false;
}
