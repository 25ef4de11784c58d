// The application's FrameDecoder on helper output: bulk terminal output
// in pipe-sized reads, a million event-log lines at once, and one 10 MB
// frame arriving in 4 KiB reads (which must stay linear).
#include <benchmark/benchmark.h>

#include <QByteArray>

#include "core/client/frame_decoder.h"

namespace {

// Builds framed byte streams in memory and times FrameDecoder::feed over them. frame puts a type
// byte and a four-byte big-endian length before a payload, and outputStream repeats one such
// frame. The benchmarks prepare their stream before the timed loop and make a new decoder for each
// pass, so no partial frame carries over.
QByteArray frame(unsigned char type, const QByteArray &payload) {
    QByteArray f;
    const auto n = static_cast<quint32>(payload.size());
    // A payload of 65537 bytes, 0x00010001, gets the length bytes 00 01 00 01.
    f.append(char(type)).append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + payload;
}

QByteArray outputStream(int frames, int payload) {
    QByteArray one = frame(VN_FRAME_OUTPUT, QByteArray(1, '\0') + QByteArray(payload, 'x'));
    return one.repeated(frames);
}

void BM_FeedOutput64K(benchmark::State &state) {
    const QByteArray stream = outputStream(256, 64 * 1024);
    std::size_t bytes = 0;
    for (auto _ : state) {
        vendrel::FrameDecoder d;
        // Header and leading zero byte make a frame 65542 bytes long, so frame boundaries drift
        // through the reads: 257 of them, the last with 1536 bytes.
        for (qsizetype pos = 0; pos < stream.size(); pos += 64 * 1024) {
            auto r = d.feed(QByteArrayView(stream).sliced(pos, std::min<qsizetype>(64 * 1024, stream.size() - pos)));
            benchmark::DoNotOptimize(r.events.data());
        }
        bytes += std::size_t(stream.size());
    }
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_FeedOutput64K);

void BM_FeedEventLogLines(benchmark::State &state) {
    // The prefix 0x14 is the text's 20 bytes, 24 in all. The literal is split because the C of
    // Connecting would otherwise join the hex escape.
    QByteArray line = frame(VN_FRAME_EVENTLOG, QByteArray("\0\0\0\x14" "Connecting to a host", 24));
    const QByteArray stream = line.repeated(int(state.range(0)));
    for (auto _ : state) {
        vendrel::FrameDecoder d;
        auto r = d.feed(stream);
        benchmark::DoNotOptimize(r.events.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FeedEventLogLines)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FeedLargeFrameIn4K(benchmark::State &state) {
    const QByteArray stream = outputStream(1, int(state.range(0)));
    for (auto _ : state) {
        vendrel::FrameDecoder d;
        // 10,000,000 payload bytes take 2442 reads, so work repeated over the buffered part would
        // show against the smaller size.
        for (qsizetype pos = 0; pos < stream.size(); pos += 4096) {
            auto r = d.feed(QByteArrayView(stream).sliced(pos, std::min<qsizetype>(4096, stream.size() - pos)));
            benchmark::DoNotOptimize(r.events.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FeedLargeFrameIn4K)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
