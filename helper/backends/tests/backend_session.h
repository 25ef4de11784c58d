// One backend session in-process: settings, a recording seat and the
// backend, freed in the right order.
#pragma once

#include <string>

#include "net_test_support.h"
#include "runtime/backend.h"
#include "runtime/conf.h"
#include "runtime/memory.h"

struct BackendSession {
    const BackendVtable *vt;
    Conf *conf = test_conf_new();
    TestSeat seat;
    Backend *be = nullptr;
    sfree_ptr<char> realhost;
    sfree_ptr<char> error;
    int fake_ldisc = 0; // the stand-in line discipline ignores what it is given

    explicit BackendSession(const BackendVtable *v) : vt(v) {}
    ~BackendSession() {
        if (be)
            backend_free(be);
        conf_free(conf);
    }
    bool start(const char *host, int port) {
        test_log_lines.clear();
        error = backend_init(vt, &seat, &be, test_logctx(), conf, host, port, &realhost, true,
                             false);
        if (be)
            backend_provide_ldisc(be, reinterpret_cast<Ldisc *>(&fake_ldisc));
        return !error;
    }
    bool wait_sendok() {
        return run_until([&] { return backend_sendok(be); });
    }
    bool wait_closed() {
        return run_until([&] { return !backend_connected(be); });
    }
};
