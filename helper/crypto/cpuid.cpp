#include <cpuid.h>

#include "crypto/selector.h"

static bool force_software = false;

void platform_force_software_for_testing() { force_software = true; }

static bool sha_ni_cpuid() {
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    if (a < 7)
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b >> 29) & 1; // the SHA extensions flag
}

bool platform_sha_ni_available() {
    static impl_availability cpuid_answer;
    return !force_software && impl_check(&cpuid_answer, sha_ni_cpuid);
}
