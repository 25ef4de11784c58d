// Settings intake and host-key lookups: loading a whole settings object
// from a session file, and from an open frame's pairs, and checking a host
// key against a large cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

#include "runtime/conf.h"
#include "runtime/settings.h"
#include "runtime/storage.h"
#include "runtime/strbuf.h"

namespace {

std::string make_store() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/vendrel-settings-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        setenv("ZARVODIR", dir.c_str(), 1);
        atexit([] {
            std::string cmd = "rm -rf '" + dir + "'";
            if (system(cmd.c_str()) != 0)
                fprintf(stderr, "could not remove %s\n", dir.c_str());
        });
    }
    return dir;
}

void BM_LoadSessionFile(benchmark::State &state) {
    make_store();
    static bool prepared = false;
    if (!prepared) {
        prepared = true;
        // A full session file (every saved key), as a saved session or a
        // jump-host file would be.
        conf_ptr conf(conf_new());
        load_open_settings(nullptr, conf.get());
        conf_set_str(conf.get(), CONF_HostName, "bench.example");
        for (int i = 0; i < 20; i++)
            conf_set_str_str(conf.get(), CONF_PortForwardings, ("L" + std::to_string(8000 + i)).c_str(),
                             "localhost:80");
        if (save_settings("bench", conf.get()))
            abort();
    }
    for (auto _ : state) {
        Conf *conf = conf_new();
        load_settings("bench", conf);
        benchmark::DoNotOptimize(conf);
        conf_free(conf);
    }
}
BENCHMARK(BM_LoadSessionFile);

void BM_LoadOpenFramePairs(benchmark::State &state) {
    // The application's open frame: every keyword once, in ascending order.
    std::set<std::string> keywords;
    for (int k = 0; k < N_CONFIG_OPTIONS; k++)
        if (const char *kw = conf_key_info[k].keyword)
            keywords.insert(kw);
    strbuf_ptr payload = strbuf_make();
    for (const std::string &kw : keywords) {
        put_stringz(payload.get(), kw.c_str());
        put_stringz(payload.get(), "1");
    }
    for (auto _ : state) {
        Conf *conf = conf_new();
        BinarySource src(ptrlen_from_strbuf(payload.get()));
        sfree_ptr<char> err;
        settings_r *h = settings_from_pairs(&src, &err);
        load_open_settings(h, conf);
        close_settings_r(h);
        benchmark::DoNotOptimize(conf);
        conf_free(conf);
    }
}
BENCHMARK(BM_LoadOpenFramePairs);

void BM_HostKeyCheck10000(benchmark::State &state) {
    std::string dir = make_store();
    static bool prepared = false;
    if (!prepared) {
        prepared = true;
        FILE *fp = fopen((dir + "/sshhostkeys").c_str(), "w");
        for (int i = 0; i < 10000; i++)
            fprintf(fp, "ssh-ed25519@22:host%05d.example 0x%064x\n", i, i * 2654435761u);
        fclose(fp);
    }
    // The last line: every line of the cache is read.
    char key[80];
    snprintf(key, sizeof(key), "0x%064x", 9999 * 2654435761u);
    for (auto _ : state) {
        int r = check_stored_host_key("host09999.example", 22, "ssh-ed25519", key);
        if (r != 0)
            state.SkipWithError("key not found");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_HostKeyCheck10000);

} // namespace

BENCHMARK_MAIN();
