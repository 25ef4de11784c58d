// The keepalive timer on a test clock, and the transient host-key cache.
#include <gtest/gtest.h>

#include "crypto/keyalg.h"
#include "runtime/backend.h"
#include "runtime/conf.h"
#include "runtime/strbuf.h"
#include "runtime/timing.h"
#include "ssh/pinger.h"
#include "ssh/transient_hostkey.h"
#include "ssh_test_support.h"

namespace {

// Test time in milliseconds, read through fake_clock and moved only by advance. It is not put back
// between tests, so each test counts from wherever the last one left it and may rely on
// differences alone.
unsigned long g_now = 5000;
unsigned long fake_clock() { return g_now; }

// A backend that only counts its ping specials.
struct PingCounter final : Backend {
    int pings = 0;
    PingCounter() : Backend(nullptr) {}
    void reconfig(Conf *) override {}
    void send(const char *, size_t) override {}
    size_t sendbuffer() override { return 0; }
    void size(int, int) override {}
    // Adds one to pings for SPECIAL_PING and nothing for other codes, while the check on arg
    // applies to every special sent.
    void special(SessionSpecialCode code, int arg) override {
        EXPECT_EQ(arg, 0);
        pings += code == SPECIAL_PING;
    }
    const SessionSpecial *get_specials() override { return nullptr; }
    bool connected() override { return true; }
    int exitcode() override { return -1; }
    bool sendok() override { return true; }
    bool ldisc_option(int) override { return false; }
    void provide_ldisc(Ldisc *) override {}
    void unthrottle(size_t) override {}
};

// Shares its name with the type under test, which is why the test bodies write ::Pinger for the
// real one.
class Pinger : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake clock has to be in place before a test creates a pinger, so that deadlines and
        // g_now are on the same scale.
        timing_set_clock(fake_clock);
        advance(0);
    }
    void TearDown() override { timing_set_clock(nullptr); }
    // Moves the clock first and then makes a single run_timers call at the new time. A long step
    // is therefore one jump, not a series of ticks, and next is only there to receive the result.
    static void advance(unsigned long ms) {
        g_now += ms;
        unsigned long next;
        run_timers(g_now, &next);
    }
    // The interval is in seconds while advance takes milliseconds, so 30 here matches a step of
    // 30000. The caller frees the result.
    static Conf *conf_with(int secs) {
        Conf *c = ssh_test_conf_new();
        conf_set_int(c, CONF_PingInterval, secs);
        return c;
    }
};

TEST_F(Pinger, OffNeverPingsUntilTurnedOn) {
    PingCounter be;
    Conf *off = conf_with(0), *on = conf_with(30);
    ::Pinger *p = pinger_new(off, &be);
    advance(3600 * 1000);
    EXPECT_EQ(be.pings, 0);
    pinger_reconfig(p, off, on);
    // If the reconfigure happens at T, this stops at T+29999 and the next step at T+30001, one
    // millisecond either side of the deadline.
    advance(29999);
    EXPECT_EQ(be.pings, 0);
    advance(2);
    EXPECT_EQ(be.pings, 1);
    // The next one is due a whole interval after the ping went.
    advance(29999);
    EXPECT_EQ(be.pings, 1);
    advance(2);
    EXPECT_EQ(be.pings, 2);
    pinger_free(p);
    advance(3600 * 1000);
    // An hour after pinger_free the count is unchanged, so no timer still reaches the counter.
    EXPECT_EQ(be.pings, 2);
    conf_free(off);
    conf_free(on);
}

TEST_F(Pinger, ShorterIntervalWinsAndTheStaleTimerIsIgnored) {
    PingCounter be;
    Conf *sixty = conf_with(60), *thirty = conf_with(30);
    ::Pinger *p = pinger_new(sixty, &be);
    // No time has passed since pinger_new, so the deadline moves from T+60000 to T+30000.
    pinger_reconfig(p, sixty, thirty);
    advance(30001);
    EXPECT_EQ(be.pings, 1);
    // The original 60 s timer comes due now and must not ping.
    advance(29999);
    EXPECT_EQ(be.pings, 1);
    // The ping went at T+30001, which makes the next one due at T+60001; this step lands on
    // T+60002.
    advance(2);
    EXPECT_EQ(be.pings, 2);
    pinger_free(p);
    conf_free(sixty);
    conf_free(thirty);
}

keyobj *key_from_base64(const char *b64) {
    strbuf_ptr blob(base64_decode_sb(ptrlen_from_asciz(b64)));
    BinarySource src(blob->s, blob->len);
    // The blob opens with the algorithm's name as a string. It is read only to choose the keyalg,
    // and the constructor then gets the whole blob, name included.
    ptrlen name = get_string(&src);
    const keyalg *alg = find_pubkey_alg_len(name);
    EXPECT_NE(alg, nullptr);
    return ssh_key_new_pub(alg, ptrlen{blob->s, blob->len});
}

TEST(TransientHostKeys, OneEntryPerAlgorithm) {
    keyobj *ed1 = key_from_base64(
        "AAAAC3NzaC1lZDI1NTE5AAAAIPCO/rfBFLjgbil7B/wv44avxZxiyH1X/H9fa6M/pWsI");
    keyobj *ed2 = key_from_base64(
        "AAAAC3NzaC1lZDI1NTE5AAAAIDEyJLVmqcWhHAbsQV2YQBRZ4n08D5pUVudivhZgRVc0");
    keyobj *ec = key_from_base64(
        "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBFipA5WOtO64m9IGekCgv0fZTETGNu8s6i1v"
        "MtGVMsjncImRZzf3Za8rK1GH2DbkkkT8rUHOm6xLguGmrJgGNuA=");
    ASSERT_TRUE(ed1 && ed2 && ec);
    ssh_transient_hostkey_cache *c = ssh_transient_hostkey_cache_new();
    EXPECT_FALSE(ssh_transient_hostkey_cache_non_empty(c));
    EXPECT_FALSE(ssh_transient_hostkey_cache_verify(c, ed1)) << "no entry for the algorithm";
    ssh_transient_hostkey_cache_add(c, ed1);
    EXPECT_TRUE(ssh_transient_hostkey_cache_non_empty(c));
    EXPECT_TRUE(ssh_transient_hostkey_cache_has(c, ssh_key_alg(ed1)));
    EXPECT_FALSE(ssh_transient_hostkey_cache_has(c, ssh_key_alg(ec)));
    EXPECT_TRUE(ssh_transient_hostkey_cache_verify(c, ed1));
    EXPECT_FALSE(ssh_transient_hostkey_cache_verify(c, ed2));
    EXPECT_FALSE(ssh_transient_hostkey_cache_verify(c, ec));
    // A second key of the same algorithm replaces the first.
    ssh_transient_hostkey_cache_add(c, ed2);
    EXPECT_TRUE(ssh_transient_hostkey_cache_verify(c, ed2));
    EXPECT_FALSE(ssh_transient_hostkey_cache_verify(c, ed1));
    // An entry for another algorithm sits beside the existing one, so both ec and ed2 verify
    // afterwards.
    ssh_transient_hostkey_cache_add(c, ec);
    EXPECT_TRUE(ssh_transient_hostkey_cache_verify(c, ec));
    EXPECT_TRUE(ssh_transient_hostkey_cache_verify(c, ed2));
    ssh_transient_hostkey_cache_free(c);
    // Adding a key to the cache did not hand it over: the test still frees all three itself.
    ssh_key_free(ed1);
    ssh_key_free(ed2);
    ssh_key_free(ec);
}

} // namespace
