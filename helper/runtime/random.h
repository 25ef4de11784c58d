// The random pool's noise intake, called by the event loop and the network
// layer, and the seed save at exit. The generator itself is built over
// SHA-256 in the crypto layer.
#pragma once

enum {
    NOISE_SOURCE_TIME = 0,
    NOISE_SOURCE_IOID = 1,  // descriptor numbers and descriptor write results
    NOISE_SOURCE_IOLEN = 2, // byte counts of network sends
    NOISE_MAX_SOURCES = 17
};
void noise_ultralight(int source_id, unsigned long data);
void random_save_seed();
