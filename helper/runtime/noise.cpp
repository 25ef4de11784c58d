#include "random.h"

// Until a pool exists there is nowhere for noise to go and no seed to save.
static const random_noise_handlers *handlers = nullptr;

void random_set_noise_handlers(const random_noise_handlers *h) { handlers = h; }

void noise_ultralight(int source_id, unsigned long data) {
    if (handlers && handlers->ultralight)
        handlers->ultralight(source_id, data);
}

void random_save_seed() {
    if (handlers && handlers->save_seed)
        handlers->save_seed();
}
