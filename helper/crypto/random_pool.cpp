/*
 * Shares one generator among all users in the process through a count of references. The first
 * reference creates it, seeds it from the heavy noise sources, starts the periodic timer and only
 * then lets event noise in. From then on reads draw from the generator and noise goes to its
 * pools, while the last release tears everything down. Reading needs a live reference, but noise
 * without one is dropped.
 */
#include "crypto/random_pool.h"

#include <ctime>

#include "crypto/prng.h"
#include "runtime/memory.h"
#include "runtime/random.h"
#include "runtime/timing.h"

static prng *global_prng = nullptr;
static int random_active = 0;
static unsigned long next_noise_collection;
static char noise_timer_ctx; // its address names the timer

prng *random_pool_for_testing() { return global_prng; }

static size_t random_seed_size() { return 4 * global_prng->hashalg->hlen; }

static void random_save_seed_now() {
    secure_bytes data = random_get_savedata();
    write_random_seed(data.data(), data.size());
}

static void pool_save_seed() {
    if (random_active)
        random_save_seed_now();
}

// The time and the event's value go in as two items under two sources, so each advances its own
// pool counter.
static void pool_noise_ultralight(int source_id, unsigned long data) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    unsigned char buf[16];
    // Seconds and microseconds of the time of day.
    PUT_64BIT_LSB_FIRST(buf, uint64_t(ts.tv_sec));
    PUT_64BIT_LSB_FIRST(buf + 8, uint64_t(ts.tv_nsec / 1000));
    random_add_noise(NOISE_SOURCE_TIME, buf, sizeof(buf));
    unsigned char val[8];
    PUT_64BIT_LSB_FIRST(val, uint64_t(data));
    random_add_noise(source_id, val, sizeof(val));
}

static const random_noise_handlers pool_handlers = {pool_noise_ultralight, pool_save_seed};

// Each run schedules the next, and a call for a time other than the one last scheduled does
// nothing.
static void random_timer(void *, unsigned long now) {
    if (random_active > 0 && now == next_noise_collection) {
        noise_regular();
        next_noise_collection =
            schedule_timer(NOISE_REGULAR_INTERVAL, random_timer, &noise_timer_ctx);
    }
}

// Works only between prng_seed_begin and prng_seed_finish, since the generator accepts bytes only
// while its keymaker is open.
static void random_seed_callback(void *, const void *data, size_t len) {
    put_data(global_prng, data, len);
}

static void random_create(const hash_desc *hashalg) {
    vn_assert(!global_prng);
    global_prng = prng_new(hashalg);

    prng_seed_begin(global_prng);
    noise_get_heavy(random_seed_callback, nullptr);
    prng_seed_finish(global_prng);

    next_noise_collection = schedule_timer(NOISE_REGULAR_INTERVAL, random_timer, &noise_timer_ctx);
    // Installed after seeding, because noise arriving while the keymaker is open could start a
    // second reseed and fail the assertion in prng_seed_begin.
    random_set_noise_handlers(&pool_handlers);

    // Write a fresh seed at once, so a crash cannot make the next run
    // reuse this run's seed.
    random_save_seed_now();
}

void random_ref() {
    // The count is already 1 while random_create runs, which the seed save at its end relies on.
    if (!random_active++)
        random_create(&ssh_sha256);
}

void random_setup_custom(const hash_desc *hash) {
    random_active++;
    random_create(hash);
}

void random_unref() {
    vn_assert(random_active > 0);
    if (--random_active == 0)
        random_clear();
}

void random_clear() {
    if (!global_prng)
        return;
    if (random_active)
        random_save_seed_now();
    // Handlers and timer go before the generator, so neither can reach it once it is freed.
    random_set_noise_handlers(nullptr);
    expire_timer_context(&noise_timer_ctx);
    prng_free(global_prng);
    global_prng = nullptr;
    random_active = 0;
}

void random_read(void *buf, size_t len) {
    vn_assert(random_active);
    prng_read(global_prng, buf, len);
}

void random_add_noise(int source_id, const void *noise, size_t length) {
    if (!random_active)
        return;
    prng_add_entropy(global_prng, unsigned(source_id), make_ptrlen(noise, length));
}

secure_bytes random_get_savedata() {
    vn_assert(random_active > 0);
    secure_bytes buf(random_seed_size());
    prng_read(global_prng, buf.data(), buf.size());
    return buf;
}

// The seed is hashed together with the old key, so it adds to the state and does not replace it.
void random_reseed(ptrlen seed) {
    vn_assert(global_prng);
    prng_seed_begin(global_prng);
    put_datapl(global_prng, seed);
    prng_seed_finish(global_prng);
}

size_t random_seed_bits() {
    vn_assert(random_active > 0);
    return prng_seed_bits(global_prng);
}
