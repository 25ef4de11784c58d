// Where the pool's entropy comes from: the kernel (mandatory), then command
// output and the seed file as extra noise; periodically the system's
// memory and CPU statistics and our own resource usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/random.h>
#include <sys/resource.h>

#include "crypto/random_pool.h"
#include "runtime/defs.h"
#include "runtime/memory.h"

static void read_kernel_entropy(unsigned char *buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        // Flags 0: blocks until the kernel pool has been initialised.
        ssize_t r = getrandom(buf + got, len - got, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            modalfatalbox("getrandom: %s\nUnable to access kernel entropy source", strerror(errno));
        }
        got += size_t(r);
    }
}

// Passes a stream on in blocks of up to 512 bytes.
static void stream_noise(FILE *fp, noise_consumer_t consumer, void *ctx) {
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
        consumer(ctx, buf, n);
    smemclr(buf, sizeof(buf));
}

// Both commands start at once and their outputs are read in turn, so the
// second one's start-up overlaps the first one's run; the pool still gets
// the first command's whole output before the second's.
static void command_noise(const char *const cmds[2], noise_consumer_t consumer, void *ctx) {
    FILE *fps[2];
    for (int i = 0; i < 2; i++)
        fps[i] = popen(cmds[i], "r");
    for (FILE *fp : fps) {
        if (!fp)
            continue; // extra noise only: the kernel has already given us ours
        stream_noise(fp, consumer, ctx);
        pclose(fp);
    }
}

void noise_get_heavy(noise_consumer_t consumer, void *ctx) {
    unsigned char buf[32];
    read_kernel_entropy(buf, sizeof(buf));
    consumer(ctx, buf, sizeof(buf));
    smemclr(buf, sizeof(buf));

    static const char *const commands[2] = {"ps -axu 2>/dev/null", "ls -al /tmp 2>/dev/null"};
    command_noise(commands, consumer, ctx);

    read_random_seed(consumer, ctx);
}

static void noise_to_pool(void *ctx, const void *data, size_t len) {
    random_add_noise(*static_cast<int *>(ctx), data, len);
}

static void file_noise(const char *path, int source_id) {
    FILE *fp = fopen(path, "r");
    if (!fp)
        return;
    stream_noise(fp, noise_to_pool, &source_id);
    fclose(fp);
}

void noise_regular() {
    file_noise("/proc/meminfo", 6);
    file_noise("/proc/stat", 7);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    random_add_noise(8, &ru, sizeof(ru));
}
