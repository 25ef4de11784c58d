// Frame throughput from the helper to a reader, and the byte queue under it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "frontend/frontend.h"
#include "runtime/bufchain.h"
#include "runtime/strbuf.h"

namespace {

// send_frame into a pipe that another thread drains as fast as it can.
void BM_SendFrameToReader(benchmark::State &state) {
    const size_t payload_len = size_t(state.range(0));
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    std::thread reader([fd = fds[0]] {
        char buf[65536];
        while (read(fd, buf, sizeof(buf)) > 0) {
        }
    });

    vn_frontend fe;
    vn_frontend_init(&fe, -1, fds[1]);
    strbuf *payload = strbuf_new();
    put_padding(payload, payload_len, 'x');
    for (auto _ : state)
        send_frame(&fe, VN_FRAME_OUTPUT, payload);
    flush_to_ui(&fe, true); // everything sent counts only once it left
    strbuf_free(payload);

    close(fds[1]);
    reader.join();
    close(fds[0]);
    vn_frontend_cleanup(&fe);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) *
                            int64_t(payload_len + VN_FRAME_HEADER_LEN));
}
BENCHMARK(BM_SendFrameToReader)->Arg(64)->Arg(4096)->UseRealTime();

// A queue held at a steady depth: add one chunk, consume one chunk.
void BM_BufchainAddConsume(benchmark::State &state) {
    const size_t chunk = size_t(state.range(0));
    std::string data(chunk, 'y');
    bufchain bc;
    bufchain_init(&bc);
    for (int i = 0; i < 16; i++)
        bufchain_add(&bc, data.data(), chunk);
    for (auto _ : state) {
        bufchain_add(&bc, data.data(), chunk);
        bufchain_consume(&bc, chunk);
    }
    bufchain_clear(&bc);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk));
}
BENCHMARK(BM_BufchainAddConsume)->Arg(64)->Arg(4096)->Arg(65536);

} // namespace

BENCHMARK_MAIN();
