// Packet compression: our compressor's speed and ratio on source text and
// on random bytes, one partial flush per packet as the SSH packet layer
// does, and the inflater over the result. bench/zlib_vs_python.sh puts
// Python's zlib (level 6) beside these figures on the same data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ssh/zlib.h"

namespace {

constexpr size_t PACKET = 16384; // a typical bulk channel data packet

// Every .cpp and .h under helper/, in path order (the script reads the same).
const std::string &text_corpus() {
    static std::string s;
    if (s.empty()) {
        std::vector<std::string> paths;
        for (const auto &e :
             std::filesystem::recursive_directory_iterator(VENDREL_SOURCE_DIR "/helper")) {
            std::string p = e.path().string();
            if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".h"))
                paths.push_back(p);
        }
        std::sort(paths.begin(), paths.end());
        for (const std::string &p : paths) {
            std::ifstream f(p, std::ios::binary);
            s.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    }
    return s;
}

const std::string &random_corpus() {
    static std::string s;
    if (s.empty()) {
        std::mt19937 rng(1);
        s.resize(4 << 20);
        for (char &c : s)
            c = char(rng());
    }
    return s;
}

const std::string &corpus(int which) { return which ? random_corpus() : text_corpus(); }

void BM_Compress(benchmark::State &state) {
    const std::string &in = corpus(int(state.range(0)));
    size_t out = 0;
    for (auto _ : state) {
        ssh_compressor *c = zlib_compress_init();
        out = 0;
        for (size_t pos = 0; pos < in.size(); pos += PACKET) {
            size_t n = std::min(PACKET, in.size() - pos);
            strbuf_ptr z = zlib_compress_block(c, make_ptrlen(in.data() + pos, n), 0);
            out += z->len;
        }
        zlib_compress_cleanup(c);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
    state.counters["ratio"] = double(out) / double(in.size());
    state.SetLabel(state.range(0) ? "random" : "text");
}

void BM_Decompress(benchmark::State &state) {
    const std::string &in = corpus(int(state.range(0)));
    std::vector<std::string> packets;
    ssh_compressor *c = zlib_compress_init();
    for (size_t pos = 0; pos < in.size(); pos += PACKET) {
        size_t n = std::min(PACKET, in.size() - pos);
        strbuf_ptr z = zlib_compress_block(c, make_ptrlen(in.data() + pos, n), 0);
        packets.emplace_back(z->s, z->len);
    }
    zlib_compress_cleanup(c);
    for (auto _ : state) {
        ssh_decompressor *d = zlib_decompress_init();
        for (const std::string &p : packets) {
            strbuf_ptr out;
            if (!zlib_decompress_block(d, make_ptrlen(p.data(), p.size()), &out))
                state.SkipWithError("inflate failed");
            benchmark::DoNotOptimize(out->len);
        }
        zlib_decompress_cleanup(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
    state.SetLabel(state.range(0) ? "random" : "text");
}

} // namespace

BENCHMARK(BM_Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
