// What the protocol fuzz targets share: a log policy that keeps nothing, a
// seat that keeps what the session prints, default settings, and running
// the callbacks a step leaves queued.
#pragma once

#include <string>

#include "crypto/random_pool.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/settings.h"
#include "test_seat.h"

struct FuzzLogPolicy final : LogPolicy {
    void eventlog(const char *) override {}
    int askappend(const char *, void (*)(void *, int), void *) override { return 0; }
    void logging_error(const char *) override {}
    bool verbose() override { return false; }
};

struct FuzzSeat final : TestSeatBase {
    std::string out;
    int fatals = 0;
    size_t output(SeatOutputType, const void *data, size_t len) override {
        out.append(static_cast<const char *>(data), len);
        return 0;
    }
    void connection_fatal(const char *) override { fatals++; }
};

inline Conf *fuzz_default_conf() {
    Conf *conf = conf_new();
    do_defaults(nullptr, conf);
    return conf;
}

inline void fuzz_random_ready() {
    static bool ready = false;
    if (!ready) {
        random_ref();
        ready = true;
    }
}

inline void fuzz_run_all_callbacks() {
    while (run_toplevel_callbacks()) {
    }
}
