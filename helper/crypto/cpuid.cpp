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

// AVX2 needs the processor flag and the operating system saving the YMM
// registers (OSXSAVE, then XCR0 bits 1 and 2).
static bool avx2_cpuid() {
    unsigned a, b, c, d;
    __cpuid(0, a, b, c, d);
    if (a < 7)
        return false;
    __cpuid(1, a, b, c, d);
    if (!((c >> 27) & 1))
        return false;
    unsigned xcr0_lo, xcr0_hi;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 6) != 6)
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b >> 5) & 1;
}

bool platform_avx2_available() {
    static impl_availability cpuid_answer;
    return !force_software && impl_check(&cpuid_answer, avx2_cpuid);
}

// AVX-512VL needs AVX2's conditions, the AVX-512 foundation and VL flags,
// and the operating system saving the opmask and upper ZMM state (XCR0
// bits 5 to 7).
static bool avx512vl_cpuid() {
    if (!avx2_cpuid())
        return false;
    unsigned xcr0_lo, xcr0_hi;
    __asm__("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
    if ((xcr0_lo & 0xE0) != 0xE0)
        return false;
    unsigned a, b, c, d;
    __cpuid_count(7, 0, a, b, c, d);
    return ((b >> 16) & 1) && ((b >> 31) & 1);
}

bool platform_avx512vl_available() {
    static impl_availability cpuid_answer;
    return !force_software && impl_check(&cpuid_answer, avx512vl_cpuid);
}
