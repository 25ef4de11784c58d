// Minimal seed-file access: "randomseed" under $ZARVODIR (or
// $ZARVORANDOMSEED), until the storage layer provides these.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/random_seed.h"
#include "runtime/memory.h"
#include "runtime/misc.h"

// The first variable that is set wins: ZARVORANDOMSEED is the whole path, the others name a
// directory. The caller frees the result.
static char *random_seed_path() {
    if (const char *p = getenv("ZARVORANDOMSEED"))
        return dupstr(p);
    if (const char *d = getenv("ZARVODIR"))
        return dupprintf("%s/randomseed", d);
    if (const char *home = getenv("HOME"))
        return dupprintf("%s/.zarvo/randomseed", home);
    return dupstr("/.zarvo/randomseed");
}

void read_random_seed(noise_consumer_t consumer, void *ctx) {
    char *path = random_seed_path();
    int fd = open(path, O_RDONLY);
    safefree(path);
    if (fd < 0)
        return;
    char buf[512];
    ssize_t n;
    // A read error ends the loop as end of file does, and the consumer keeps the blocks it already
    // had.
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        consumer(ctx, buf, size_t(n));
    smemclr(buf, sizeof(buf));
    close(fd);
}

void write_random_seed(const void *data, size_t len) {
    char *path = random_seed_path();
    int fd = open(path, O_CREAT | O_WRONLY, 0600);
    // ENOENT usually means the directory is not there yet. Only its last level is created, and
    // mkdir's result can be ignored because the second open fails if the directory is still
    // absent.
    if (fd < 0 && errno == ENOENT) {
        if (char *slash = strrchr(path, '/')) {
            *slash = '\0';
            mkdir(path, 0700);
            *slash = '/';
        }
        fd = open(path, O_CREAT | O_WRONLY, 0600);
    }
    if (fd < 0) {
        nonfatal("Unable to write random seed: open(\"%s\") returned '%s'", path, strerror(errno));
        safefree(path);
        return;
    }
    auto *p = static_cast<const char *>(data);
    while (len > 0) {
        // A write may take only part of the data: if 100 of 128 bytes are accepted, the next round
        // sends the other 28.
        ssize_t w = write(fd, p, len);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            nonfatal("Unable to write random seed: write returned '%s'", strerror(errno));
            break;
        }
        p += w;
        len -= size_t(w);
    }
    close(fd);
    safefree(path);
}
