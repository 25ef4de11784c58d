// The keepalive timer on a fake clock: pings at the interval, interval
// changes while a timer is pending, and stale timers.
#include <gtest/gtest.h>

#include "runtime/backend.h"
#include "runtime/conf.h"
#include "runtime/pinger.h"
#include "runtime/timing.h"

namespace {

unsigned long g_now;
unsigned long fake_clock() { return g_now; }

struct PingCounter final : Backend {
    int pings = 0, others = 0;
    PingCounter() : Backend(nullptr) {}
    void reconfig(Conf *) override {}
    void send(const char *, size_t) override {}
    size_t sendbuffer() override { return 0; }
    void size(int, int) override {}
    void special(SessionSpecialCode code, int) override { (code == SPECIAL_PING ? pings : others)++; }
    const SessionSpecial *get_specials() override { return nullptr; }
    bool connected() override { return true; }
    int exitcode() override { return -1; }
    bool sendok() override { return true; }
    bool ldisc_option(int) override { return false; }
    void provide_ldisc(Ldisc *) override {}
    void unthrottle(size_t) override {}
};

struct PingerTest : ::testing::Test {
    PingCounter be;
    Conf *conf = conf_new();
    Conf *conf2 = conf_new();
    void SetUp() override {
        g_now = 5000;
        timing_set_clock(fake_clock);
    }
    void TearDown() override {
        conf_free(conf);
        conf_free(conf2);
        timing_set_clock(nullptr);
    }
    // Moves the clock on to `to`, running every timer on the way at the
    // first tick after it is due (when the loop would).
    void advance_to(unsigned long to) {
        unsigned long next;
        while (run_timers(g_now, &next) && long(next + 1 - to) <= 0)
            g_now = next + 1;
        g_now = to;
        run_timers(g_now, &next);
    }
};

TEST_F(PingerTest, PingsAtTheInterval) {
    conf_set_int(conf, CONF_PingInterval, 30);
    Pinger *p = pinger_new(conf, &be);
    advance_to(5000 + 30000);
    EXPECT_EQ(be.pings, 0);
    advance_to(5000 + 30001);
    EXPECT_EQ(be.pings, 1);
    advance_to(5000 + 95000);
    EXPECT_EQ(be.pings, 3);
    EXPECT_EQ(be.others, 0);
    pinger_free(p);
    advance_to(5000 + 200000);
    EXPECT_EQ(be.pings, 3) << "freed: no more pings";
}

TEST_F(PingerTest, IntervalChanges) {
    conf_set_int(conf, CONF_PingInterval, 0);
    Pinger *p = pinger_new(conf, &be);
    advance_to(5000 + 100000);
    EXPECT_EQ(be.pings, 0) << "0 is off";
    // 0 to 30: pings start 30 s after the change.
    conf_set_int(conf2, CONF_PingInterval, 30);
    pinger_reconfig(p, conf, conf2);
    advance_to(5000 + 130000);
    EXPECT_EQ(be.pings, 0);
    advance_to(5000 + 130001);
    EXPECT_EQ(be.pings, 1);
    // 30 to 10 with a timer pending: the earlier one counts, and the stale
    // 30-second timer fires harmlessly.
    conf_set_int(conf, CONF_PingInterval, 10);
    pinger_reconfig(p, conf2, conf);
    advance_to(5000 + 140005);
    EXPECT_EQ(be.pings, 2);
    advance_to(5000 + 160010);
    EXPECT_EQ(be.pings, 4) << "every 10 s, the old timer adding none";
    // Back to off: the pending timer no longer pings.
    pinger_reconfig(p, conf, conf2 /* 30 */);
    conf_set_int(conf, CONF_PingInterval, 0);
    pinger_reconfig(p, conf2, conf);
    advance_to(5000 + 400000);
    EXPECT_EQ(be.pings, 4);
    pinger_free(p);
}

} // namespace
