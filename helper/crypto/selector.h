// Processor-specific implementations sit behind selectors: each kind of
// implementation has an availability test whose answer is cached once per
// process (the helpers are single-threaded, so no locking).
#pragma once

struct impl_availability {
    bool checked;
    bool available;
};

inline bool impl_check(impl_availability *cache, bool (*check_available)()) {
    if (!cache->checked) {
        cache->available = check_available();
        cache->checked = true;
    }
    return cache->available;
}

// CPUID answers. Each runs CPUID at most once per process.
bool platform_sha_ni_available();
bool platform_avx2_available();
bool platform_avx512vl_available();

// Tests can make every hardware check answer false before the first
// selection, to exercise the portable code on a machine that has the
// extensions. It has no effect on a check that has already run.
void platform_force_software_for_testing();
