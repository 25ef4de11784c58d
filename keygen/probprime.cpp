// The probabilistic prime strategy: sieved random candidates, each given
// the number of Miller-Rabin rounds its size calls for.
#include <cmath>
#include <memory>

#include "keygen/keygen.h"

static unsigned probprime_add_progress_phase(const PrimeStrategy *, KeygenProgress *prog,
                                             unsigned bits) {
    // Expected cost of one candidate grows like bits^2.58 per round; the
    // chance that a sieved candidate is prime is about c / (ln 2 * bits).
    double weight = std::pow(double(bits), 2.58) * miller_rabin_checks_needed(bits);
    double c = bits >= 32 ? 19.76 : 1.0;
    double probability = c / (0.6931471805599453 * bits);
    return prog->add_probabilistic(weight, probability);
}

static PrimeGenerationContext *probprime_new_context(const PrimeStrategy *self) {
    auto *ctx = new PrimeGenerationContext();
    ctx->vt = self;
    return ctx;
}

static void probprime_free_context(PrimeGenerationContext *ctx) { delete ctx; }

static mpint *probprime_generate(PrimeGenerationContext *, PrimeCandidateSource *pcs,
                                 KeygenProgress *prog) {
    // The candidate source is ours to free, whatever happens.
    std::unique_ptr<PrimeCandidateSource, free_with<pcs_free>> source(pcs);
    pcs_ready(pcs);
    prog->report_attempt();
    const unsigned rounds = miller_rabin_checks_needed(pcs_get_bits(pcs));
    for (;;) {
        mpint_ptr p(pcs_generate(pcs));
        std::unique_ptr<MillerRabin, free_with<miller_rabin_free>> mr(miller_rabin_new(p.get()));
        bool passed = true;
        for (unsigned i = 0; i < rounds && passed; i++)
            passed = miller_rabin_test_random(mr.get());
        if (passed)
            return p.release();
        prog->report_attempt();
    }
}

static strbuf *probprime_mpu_certificate(PrimeGenerationContext *, mpint *) { return nullptr; }

const PrimeStrategy primegen_probabilistic = {
    probprime_add_progress_phase, probprime_new_context, probprime_free_context,
    probprime_generate,           probprime_mpu_certificate,
};
