// What the SSH framer fuzz targets share: an SSH object that only counts
// endings (the first one must stay the last), and a run of one framer over
// in-memory queues that reads every packet it delivers.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "crypto/random_pool.h"
#include "runtime/bufchain.h"
#include "runtime/callback.h"
#include "ssh/layer.h"

struct FuzzSsh final : Ssh {
    int endings = 0;
    void end() {
        // A framer that has ended must never end again.
        if (++endings > 1)
            abort();
    }
    void remote_error(const char *) override { end(); }
    void remote_eof(const char *) override { end(); }
    void proto_error(const char *) override { end(); }
    void sw_abort(const char *) override { end(); }
    void user_close(const char *) override { end(); }
    void sw_abort_deferred(const char *) override { end(); }
    void check_frozen() override {}
    void sendbuffer_changed() override {}
    void throttle_conn(int) override {}
    void got_exitcode(int) override {}
    bool is_bare() override { return false; }
};

inline void fuzz_run_callbacks() {
    while (run_toplevel_callbacks()) {
    }
}

// Feeds data in pieces of `step` bytes, then the end of input; every
// delivered packet is read to its end. on_packet may act on a packet
// (installing keys after NEWKEYS, say).
template <typename OnPacket>
void fuzz_framer(PacketFramer *bpp, const uint8_t *data, size_t size, size_t step,
                 OnPacket on_packet) {
    static bool random_ready = false;
    if (!random_ready) {
        random_ref();
        random_ready = true;
    }
    bufchain in, out;
    bufchain_init(&in);
    bufchain_init(&out);
    PacketLogSettings pls;
    FuzzSsh ssh;
    bpp->in_raw = &in;
    bpp->out_raw = &out;
    bpp->pls = &pls;
    bpp->ssh = &ssh;
    auto drain = [&] {
        while (RxPacket *p = pq_pop(&bpp->in_pq)) {
            if (p->type < 0 || p->type > 256)
                abort();
            ptrlen rest = get_data(&p->src, get_avail(&p->src));
            volatile unsigned char sink = 0;
            for (size_t i = 0; i < rest.len; i++)
                sink = sink ^ static_cast<const unsigned char *>(rest.ptr)[i];
            on_packet(p);
        }
    };
    for (size_t pos = 0; pos < size; pos += step) {
        size_t n = size - pos < step ? size - pos : step;
        bufchain_add(&in, data + pos, n);
        queue_idempotent_callback(&bpp->ic_in_raw);
        fuzz_run_callbacks();
        drain();
        fuzz_run_callbacks();
    }
    bpp->input_eof = true;
    queue_idempotent_callback(&bpp->ic_in_raw);
    fuzz_run_callbacks();
    drain();
    fuzz_run_callbacks();
    ssh_bpp_free(bpp);
    fuzz_run_callbacks();
    bufchain_clear(&in);
    bufchain_clear(&out);
}
