// One Argon2id run at 8 MiB and one pass (the native key file's memory),
// and the pass count the 100 ms budget reaches on this machine.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/kdf.h"
#include "runtime/strbuf.h"

int main(int argc, char **argv) {
    int runs = argc > 1 ? atoi(argv[1]) : 10;
    ptrlen P = PTRLEN_LITERAL("password"), S = PTRLEN_LITERAL("saltsaltsaltsalt");
    ptrlen none = {"", 0};
    double best = 1e9;
    for (int i = 0; i < runs; i++) {
        strbuf_ptr out = strbuf_make();
        auto t0 = std::chrono::steady_clock::now();
        argon2(Argon2id, 8192, 1, 1, 80, out.get(), P, S, none, none);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms < best)
            best = ms;
    }
    strbuf_ptr out = strbuf_make();
    uint32_t passes = 0;
    argon2_choose_passes(Argon2id, 8192, 100, &passes, 1, 80, out.get(), P, S, none, none);
    printf("vendrel argon2id 8 MiB t=1: %.2f ms (best of %d)\n", best, runs);
    printf("passes chosen for 100 ms: %u\n", passes);
    return 0;
}
