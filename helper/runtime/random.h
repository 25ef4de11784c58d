// The random pool as the lower layers see it: noise intake from the event
// loop and the network layer, and the seed save at exit. The generator
// itself lives in the crypto layer (it needs SHA-256) and installs its
// handlers here when it is created, which keeps the runtime free of any
// dependency on crypto.
#pragma once

enum {
    NOISE_SOURCE_TIME = 0,
    NOISE_SOURCE_IOID = 1,  // descriptor numbers and descriptor write results
    NOISE_SOURCE_IOLEN = 2, // byte counts of network sends
    NOISE_MAX_SOURCES = 17
};

void noise_ultralight(int source_id, unsigned long data);
void random_save_seed();

struct random_noise_handlers {
    void (*ultralight)(int source_id, unsigned long data);
    void (*save_seed)();
};
// Installs (or, with null, removes) the pool's handlers.
void random_set_noise_handlers(const random_noise_handlers *h);
