// The raw backend's receive path on its own: connects to HOST PORT and
// writes everything the server sends to standard output as output frames,
// as vendrel-session's seat does, until the server closes. For
// bench/raw_vs_socat.sh. The seat and the event log are the socket tests'
// stand-ins.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "backends/backends.h"
#include "network/network.h"
#include "runtime/conf.h"
#include "net_test_support.h"
#include "runtime/marshal.h"
#include "runtime/uxsel.h"

namespace {

void write_all(const void *data, size_t len) {
    auto *p = static_cast<const unsigned char *>(data);
    while (len) {
        ssize_t n = write(STDOUT_FILENO, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            exit(1);
        p += n;
        len -= size_t(n);
    }
}

size_t write_frame(SeatOutputType, const void *data, size_t len) {
    unsigned char header[5];
    header[0] = 129;
    PUT_32BIT_MSB_FIRST(header + 1, uint32_t(len));
    write_all(header, sizeof(header));
    write_all(data, len);
    return 0;
}

Backend *backend;
bool keep_going(void *, bool, bool) { return backend_connected(backend); }

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: raw_sink HOST PORT\n");
        return 2;
    }
    uxsel_init();
    sk_init();
    Conf *conf = test_conf_new();
    TestSeat seat;
    seat.on_output = write_frame;
    sfree_ptr<char> realhost;
    sfree_ptr<char> err = backend_init(&raw_backend, &seat, &backend, nullptr, conf, argv[1],
                                       atoi(argv[2]), &realhost, true, false);
    if (err) {
        fprintf(stderr, "raw_sink: %s\n", err.get());
        return 1;
    }
    cli_main_loop(cliloop_no_pw_setup, cliloop_no_pw_check, keep_going, nullptr);
    if (!seat.fatals.empty())
        fprintf(stderr, "raw_sink: %s\n", seat.fatals[0].c_str());
    return backend_exitcode(backend) == 0 ? 0 : 1;
}
