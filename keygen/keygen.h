// vendrel-keygen: key jobs, prime search and key generation.
//
// One job per process: generate an RSA, ECDSA or EdDSA key, or convert an
// existing private key file, and answer with the key in every form the key
// manager stores or exports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/keyalg.h"
#include "crypto/mpint.h"
#include "protocol/frames.h"
#include "protocol/keyjob.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"

struct rsa_key;
struct ecdsa_key;
struct eddsa_key;
struct strbuf;

// --- frames ------------------------------------------------------------------

// Frame types and the key-job message constants are the protocol's own
// (protocol/frames.h, protocol/keyjob.h).

// Queues the frame and writes it out before returning. payload may be null.
void send_frame(unsigned char type, const strbuf *payload);
void flush_to_ui();
// Where frames go; standard output unless a test points it elsewhere.
void kg_set_output_fd(int fd);

// --- progress ----------------------------------------------------------------

// How generation tells its receiver about work in weighted phases.
struct KeygenProgress {
    virtual unsigned add_linear(double weight) = 0;
    virtual unsigned add_probabilistic(double weight, double probability) = 0;
    virtual void ready() = 0;
    virtual void start_phase(unsigned phase) = 0;
    virtual void report(double fraction) = 0;
    virtual void report_attempt() = 0;
    virtual void report_phase_complete() = 0;

  protected:
    ~KeygenProgress() = default;
};

// The key helper's receiver: whole percentages 0 to 99, each one different
// from the one before, handed to `send` (a progress frame in the program).
struct kg_progress final : KeygenProgress {
    using send_fn = void (*)(void *ctx, unsigned percent);
    kg_progress(send_fn send, void *ctx) : send_(send), ctx_(ctx) {}

    unsigned add_linear(double weight) override;
    unsigned add_probabilistic(double weight, double probability) override;
    void ready() override {}
    void start_phase(unsigned phase) override;
    void report(double fraction) override;
    void report_attempt() override;
    void report_phase_complete() override;

  private:
    struct phase {
        double weight;
        double inverse_probability; // 0 for a linear phase
    };
    void send_with(double fraction);

    send_fn send_;
    void *ctx_;
    std::vector<phase> phases_;
    size_t current_ = 0;
    double total_weight_ = 0, completed_weight_ = 0;
    uint32_t attempts_ = 0;
    int last_percent_ = -1;
};

// --- prime candidates --------------------------------------------------------

constexpr size_t NSMALLPRIMES = 6542; // the primes below 65536
void init_smallprimes();
const uint16_t *smallprimes();

// Candidates addend + factor * k, 0 <= k < limit, sieved by small primes and
// at most one further avoided residue class.
struct PrimeCandidateSource;
PrimeCandidateSource *pcs_new_with_firstbits(unsigned bits, unsigned first, unsigned nfirst);
void pcs_avoid_residue_small(PrimeCandidateSource *s, unsigned modulus, unsigned residue);
void pcs_ready(PrimeCandidateSource *s);
mpint *pcs_generate(PrimeCandidateSource *s);
void pcs_free(PrimeCandidateSource *s);
unsigned pcs_get_bits(const PrimeCandidateSource *s);

// --- Miller-Rabin ------------------------------------------------------------

struct MillerRabin;
MillerRabin *miller_rabin_new(const mpint *p);
void miller_rabin_free(MillerRabin *mr);
// One round with a fresh random witness in [2, p - 2].
bool miller_rabin_test_random(MillerRabin *mr);
// The same with a given witness, for tests.
bool miller_rabin_test_witness(MillerRabin *mr, const mpint *w);
unsigned miller_rabin_checks_needed(unsigned bits);

// --- prime strategies ----------------------------------------------------------

struct PrimeGenerationContext;
struct PrimeStrategy {
    unsigned (*add_progress_phase)(const PrimeStrategy *self, KeygenProgress *prog,
                                   unsigned bits);
    PrimeGenerationContext *(*new_context)(const PrimeStrategy *self);
    void (*free_context)(PrimeGenerationContext *ctx);
    // Frees the candidate source.
    mpint *(*generate)(PrimeGenerationContext *ctx, PrimeCandidateSource *pcs,
                       KeygenProgress *prog);
    strbuf *(*mpu_certificate)(PrimeGenerationContext *ctx, mpint *p);
};
struct PrimeGenerationContext {
    const PrimeStrategy *vt;
};
extern const PrimeStrategy primegen_probabilistic;

// --- key generation ------------------------------------------------------------

// Top 13 bits of p and q: pairs whose product keeps n at its full size and
// that differ by at least 2.
void invent_firstbits(unsigned *one, unsigned *two, unsigned min_separation);
mpint *generate_rsa_prime(PrimeGenerationContext *pgc, KeygenProgress *prog, unsigned bits,
                          unsigned first, unsigned phase);
void rsa_generate(rsa_key *key, unsigned bits, PrimeGenerationContext *pgc,
                  KeygenProgress *prog);
bool ecdsa_generate(ecdsa_key *key, unsigned bits);
bool eddsa_generate(eddsa_key *key, unsigned bits);

// --- the job -------------------------------------------------------------------

// Runs one key job over the request payload: progress frames, then exactly
// one result frame.
void keygen_run(BinarySource *src);
// The result payload of a key, without the frame header.
strbuf *keygen_result_payload(userkey_view key, const char *passphrase, unsigned format_byte);
// The OpenSSH new-format file text, or null.
strbuf *openssh_private_blob(userkey_view key, const char *passphrase);
// n bytes from the system's random device, wiped when they go, or an
// empty block (the reason on standard error).
secret_block get_random_data(size_t n);
