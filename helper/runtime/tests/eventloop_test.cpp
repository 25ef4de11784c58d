/*
 * Drives the event loop a few turns at a time with a scripted poll and a hand-moved clock, so
 * waiting costs no time and the length of each wait can be compared exactly. Fakes, handlers and
 * callbacks append to g_log, and comparing the whole log checks order as well as content. The
 * callback queue, timers and descriptor registry are process-wide, so the fixture resets its
 * scripts before a test and empties the loop's state afterwards. The last tests use the real poll
 * with pipes and a second thread to check blocking, hang-up and closed descriptors.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "runtime/callback.h"
#include "runtime/random.h"
#include "runtime/timing.h"
#include "runtime/uxsel.h"
#include "runtime/uxsel_testing.h"

namespace {

// Has no lock: only the thread that runs the loop appends to it, and the writer thread in the pipe
// test leaves it alone.
std::vector<std::string> g_log;
void note(const std::string &s) { g_log.push_back(s); }

// Unsigned like the tick counter itself, so tests can start just below ULONG_MAX and let it wrap.
unsigned long g_now;
unsigned long fake_clock() { return g_now; }

// A stand-in for poll(2): reports the readiness set in g_ready, fails with
// the errno values queued in g_poll_errors, and otherwise lets the time the
// loop asked to wait pass on the fake clock (at least one tick, as a real
// clock would move on).
std::map<int, short> g_ready;
std::map<int, short> g_requested; // what the last poll was asked to watch
// Kept apart from g_requested, because a map would fold two entries for the same descriptor into
// one and hide the duplicate.
nfds_t g_nfds;
std::vector<int> g_poll_errors;
unsigned long g_early_wake; // a timed-out wait ends this many ticks early
int fake_poll(pollfd *fds, nfds_t n, int timeout) {
    note("poll " + std::to_string(timeout));
    g_requested.clear();
    g_nfds = n;
    for (nfds_t i = 0; i < n; i++)
        g_requested[fds[i].fd] = fds[i].events;
    // Each call uses up one queued error. The clock still moves by 2, which is why an interrupted
    // wait of 10 is repeated as a wait of 8.
    if (!g_poll_errors.empty()) {
        int e = g_poll_errors.front();
        g_poll_errors.erase(g_poll_errors.begin());
        g_now += 2;
        errno = e;
        return -1;
    }
    int found = 0;
    for (nfds_t i = 0; i < n; i++) {
        auto it = g_ready.find(fds[i].fd);
        // Written for every entry, ready or not, as poll does. The bits are not limited to the
        // requested events, so a test can report readiness nobody asked for.
        fds[i].revents = it == g_ready.end() ? 0 : it->second;
        found += fds[i].revents != 0;
    }
    // Time passes only if nothing was ready. A timeout of 10 with g_early_wake at 1 moves the
    // clock by 9; a timeout of 0 or -1 moves it by 1.
    if (!found)
        g_now += timeout > 0 ? static_cast<unsigned long>(timeout) - g_early_wake : 1;
    return found;
}

// Must be set before each loop that uses count_turns. It is decremented before the test, so 4
// allows exactly four turns.
int g_turns_left;
bool log_setup(void *, pollwrapper *) {
    note("setup");
    return true;
}
void log_check(void *, pollwrapper *) { note("check"); }
// Runs at the end of a turn and logs whether a descriptor was dispatched and whether a callback
// ran; returning false ends the loop.
bool count_turns(void *, bool found_fd, bool ran_cb) {
    note(std::string("cont ") + (found_fd ? "fd" : "-") + (ran_cb ? " cb" : " -"));
    return --g_turns_left > 0;
}
bool quiet_setup(void *, pollwrapper *) { return true; }
bool quiet_count(void *ctx, bool, bool) { return --*static_cast<int *>(ctx) > 0; }

// Runs the loop for `turns` turns, logging only polls and handlers.
void run_loop(int turns) {
    // turns is this function's own copy, so counting it down through the pointer does not touch
    // the caller's value.
    cli_main_loop(quiet_setup, cliloop_no_pw_check, quiet_count, &turns);
}

void log_cb(void *ctx) { note(std::string("cb ") + static_cast<const char *>(ctx)); }
void log_timer(void *ctx, unsigned long due) {
    // The due tick as an offset from the clock, which has passed it.
    note(std::string("timer ") + static_cast<const char *>(ctx) + " due " +
         std::to_string(static_cast<long>(due - g_now)));
}
void log_fd(int fd, int event) { note("fd " + std::to_string(fd) + " ev " + std::to_string(event)); }

std::vector<std::pair<int, unsigned long>> g_noise;
void record_noise(int source, unsigned long data) { g_noise.emplace_back(source, data); }
const random_noise_handlers noise_recorder = {record_noise, nullptr};

// Matches every queued callback, which lets delete_callbacks empty the queue.
bool delete_all(void *, toplevel_callback_fn_t, void *) { return true; }

// The context arrays serve twice: their addresses identify a callback's or timer's owner, and
// their text is what gets logged.
struct EventLoopTest : ::testing::Test {
    std::vector<void *> contexts; // every timer context a test uses
    char ctx_a[2] = "a", ctx_b[2] = "b", ctx_c[2] = "c";

    void SetUp() override {
        g_log.clear();
        g_ready.clear();
        g_poll_errors.clear();
        g_early_wake = 0;
        g_noise.clear();
        // A round start value keeps due ticks readable: a delay of 5 is due at 1005.
        g_now = 1000;
        timing_set_clock(fake_clock);
        pollwrap_set_poll_function(fake_poll);
        uxsel_init();
        contexts = {ctx_a, ctx_b, ctx_c};
    }
    void TearDown() override {
        // Leave the process-wide loop state empty for the next test.
        delete_callbacks(delete_all, nullptr);
        // Every context is expired first, so run_timers must then report nothing left. A waiting
        // timer on a context missing from the list makes the check fail.
        for (void *c : contexts)
            expire_timer_context(c);
        unsigned long next;
        EXPECT_FALSE(run_timers(0, &next)) << "a live timer outlived its test";
        int state, rwx;
        // Starts again from the first descriptor each time, because the deletion changes the
        // registry being walked; a negative result means it is empty.
        for (int fd; (fd = first_fd(&state, &rwx)) >= 0;)
            uxsel_del(fd);
        pollwrap_set_poll_function(nullptr);
        random_set_noise_handlers(nullptr);
    }
    using Log = std::vector<std::string>;
};

// ---- toplevel callbacks ----

void queue_b_then_log(void *ctx) {
    log_cb(ctx);
    // Static, because the queued callback reads the text after this function has returned.
    static char b[] = "b";
    queue_toplevel_callback(log_cb, b);
}

TEST_F(EventLoopTest, OneCallbackPerTurnAndQueuedOnesPollWithoutWaiting) {
    // The first callback queues "b" behind "c", so the order is a, c, b. While something is queued
    // the poll gets timeout 0; the fourth turn finds the queue empty and waits without limit.
    queue_toplevel_callback(queue_b_then_log, ctx_a);
    queue_toplevel_callback(log_cb, ctx_c);
    g_turns_left = 4;
    cli_main_loop(log_setup, log_check, count_turns, nullptr);
    EXPECT_EQ(g_log, (Log{"setup", "poll 0", "check", "cb a", "cont - cb",  //
                          "setup", "poll 0", "check", "cb c", "cont - cb",  //
                          "setup", "poll 0", "check", "cb b", "cont - cb",  //
                          "setup", "poll -1", "check", "cont - -"}));
}

bool refuse_setup(void *, pollwrapper *) {
    note("setup");
    return false;
}

TEST_F(EventLoopTest, SetupRefusingLeavesBeforeAnyPoll) {
    queue_toplevel_callback(log_cb, ctx_a);
    // The loop returns before polling, dispatching or asking count_turns, so the callback stays
    // queued and is left for TearDown.
    cli_main_loop(refuse_setup, log_check, count_turns, nullptr);
    EXPECT_EQ(g_log, (Log{"setup"}));
    EXPECT_TRUE(toplevel_callback_pending());
}

void run_nested_loop(void *) {
    note(std::string("outer pending ") + (toplevel_callback_pending() ? "yes" : "no"));
    // Starts a second loop from inside a callback, which then takes its work from the same queue
    // as the outer one.
    run_loop(2);
    note("nested done");
}

TEST_F(EventLoopTest, NestedLoopSharesTheQueueWhileTheOuterCallbackRuns) {
    queue_toplevel_callback(run_nested_loop, nullptr);
    queue_toplevel_callback(log_cb, ctx_b);
    // The outer turn polls and enters the callback; the nested loop runs "b" in its first turn and
    // finds nothing in its second. Only when the callback has returned does the outer loop's
    // second turn wait without limit.
    run_loop(2);
    // The running outer callback counts as pending: the nested loop never
    // waits and runs no timers.
    EXPECT_EQ(g_log, (Log{"poll 0", "outer pending yes", "poll 0", "cb b", "poll 0",
                          "nested done", "poll -1"}));
    EXPECT_FALSE(toplevel_callback_pending());
}

// The queued flag is already cleared when the function runs, so the first call here queues it
// again and the second is ignored.
void requeue_self(void *ctx) {
    auto *ic = static_cast<IdempotentCallback *>(ctx);
    note("ic");
    queue_idempotent_callback(ic);
    queue_idempotent_callback(ic);
}

TEST_F(EventLoopTest, IdempotentCallbackQueuesOnceAndMayRequeueItself) {
    IdempotentCallback ic{log_cb, ctx_a, false};
    queue_idempotent_callback(&ic);
    queue_idempotent_callback(&ic);
    EXPECT_TRUE(ic.queued);
    EXPECT_TRUE(run_toplevel_callbacks());
    EXPECT_FALSE(ic.queued);
    // Each call runs at most one callback and returns whether it ran one; false shows the second
    // queueing added nothing.
    EXPECT_FALSE(run_toplevel_callbacks());
    EXPECT_FALSE(toplevel_callback_pending());
    EXPECT_EQ(g_log, (Log{"cb a"}));

    g_log.clear();
    IdempotentCallback self{requeue_self, nullptr, false};
    // Set after construction, because the context is the object's own address.
    self.ctx = &self;
    queue_idempotent_callback(&self);
    EXPECT_TRUE(run_toplevel_callbacks());
    EXPECT_TRUE(run_toplevel_callbacks());
    EXPECT_EQ(g_log, (Log{"ic", "ic"}));
    // The second run queued the object once more. That entry points at a local variable, so it has
    // to be removed before the test returns.
    delete_callbacks_for_context(&self);
    EXPECT_FALSE(run_toplevel_callbacks());
}

TEST_F(EventLoopTest, DeleteCallbacksForContextKeepsTheOthersInOrder) {
    IdempotentCallback ica{log_cb, ctx_a, false}, icb{log_cb, ctx_b, false};
    queue_toplevel_callback(log_cb, ctx_a);
    queue_toplevel_callback(log_cb, ctx_b);
    queue_idempotent_callback(&ica);
    queue_toplevel_callback(log_cb, ctx_c);
    queue_idempotent_callback(&icb);
    queue_toplevel_callback(log_cb, ctx_a);
    // Removes entries at the head, in the middle and at the tail, leaving b, c and the b from icb.
    // ica goes too, since its ctx is ctx_a.
    delete_callbacks_for_context(ctx_a);

    // The tail moved with the deletions: a new callback still goes last.
    queue_toplevel_callback(log_cb, ctx_c);
    while (run_toplevel_callbacks()) {
    }
    EXPECT_EQ(g_log, (Log{"cb b", "cb c", "cb b", "cb c"}));

    // A dropped idempotent callback can be queued again.
    g_log.clear();
    // This works only if the deletion cleared ica's queued flag; otherwise the call would be
    // ignored as a repeat.
    queue_idempotent_callback(&ica);
    EXPECT_TRUE(run_toplevel_callbacks());
    EXPECT_EQ(g_log, (Log{"cb a"}));
}

void count_notify(void *ctx) { ++*static_cast<int *>(ctx); }
void queue_during_run(void *) {
    static char inner[] = "inner";
    queue_toplevel_callback(log_cb, inner);
}

TEST_F(EventLoopTest, NotificationOnlyWhenTheQueueLeavesIdle) {
    int notified = 0;
    request_callback_notifications(count_notify, &notified);
    // Only the first of these two finds the queue idle, so there is one notification. Each
    // callback queues another while it runs, which adds none; after the queue has drained, the
    // next one notifies again.
    queue_toplevel_callback(queue_during_run, nullptr);
    queue_toplevel_callback(queue_during_run, nullptr);
    EXPECT_EQ(notified, 1);
    while (run_toplevel_callbacks()) {
    }
    EXPECT_EQ(notified, 1) << "queueing from a running callback needs no wake-up";
    queue_toplevel_callback(queue_during_run, nullptr);
    EXPECT_EQ(notified, 2);
    // Drops the waiting callback, then the notification handler, whose context is a local variable
    // of this test.
    delete_callbacks(delete_all, nullptr);
    request_callback_notifications(nullptr, nullptr);
}

// ---- timers ----

void timer_cb(void *ctx, unsigned long) { note(static_cast<const char *>(ctx)); }
// Differs from timer_cb only in being another function, to show that the function is part of a
// timer's identity.
void timer_cb2(void *ctx, unsigned long) { note(std::string(static_cast<const char *>(ctx)) + "2"); }

// Fires whatever is due at clock value `at` and returns the log since then.
std::vector<std::string> fire_at(unsigned long at) {
    g_log.clear();
    g_now = at;
    unsigned long next;
    run_timers(0, &next);
    return g_log;
}

TEST_F(EventLoopTest, TimerDueRuleAndZeroDelay) {
    // schedule_timer returns the due tick, here 1000 + 5.
    EXPECT_EQ(schedule_timer(5, timer_cb, ctx_a), 1005u);
    EXPECT_EQ(schedule_timer(0, timer_cb, ctx_b), 1001u) << "a zero delay means the next tick";
    EXPECT_EQ(timing_last_clock(), 1000u);

    unsigned long next = 0;
    // True means timers are still waiting, and next receives the earliest due tick, not the
    // distance to it.
    EXPECT_TRUE(run_timers(0, &next));
    EXPECT_EQ(next, 1001u);
    EXPECT_TRUE(g_log.empty()) << "nothing fires in the tick it was set";
    // A timer runs once the clock has passed its due tick.
    EXPECT_EQ(fire_at(1001), Log{});
    EXPECT_EQ(fire_at(1002), Log{"b"});
    EXPECT_EQ(fire_at(1005), Log{});
    EXPECT_EQ(fire_at(1006), Log{"a"});
    EXPECT_FALSE(run_timers(0, &next));
    EXPECT_EQ(timing_last_clock(), 1006u);
}

TEST_F(EventLoopTest, SameDelayFunctionAndContextInOneTickIsOneTimer) {
    schedule_timer(10, timer_cb, ctx_a);
    schedule_timer(10, timer_cb, ctx_a);
    schedule_timer(10, timer_cb, ctx_b);  // another context
    schedule_timer(10, timer_cb2, ctx_a); // another function
    g_now++;
    // 1001 + 9 is 1010, the same due tick as 1000 + 10, so this is dropped as a repeat; the next
    // line gives 1011 and a new timer.
    schedule_timer(9, timer_cb, ctx_a);  // the same due tick: still the same timer
    schedule_timer(10, timer_cb, ctx_a); // a tick later: a second one
    Log fired = fire_at(1020);
    // Sorted, so the test does not depend on the order of timers due in the same tick.
    std::sort(fired.begin(), fired.end());
    EXPECT_EQ(fired, (Log{"a", "a", "a2", "b"}));
}

TEST_F(EventLoopTest, ExpiredContextsNeverRunUntilRescheduled) {
    schedule_timer(10, timer_cb, ctx_a);
    schedule_timer(20, timer_cb, ctx_b);
    schedule_timer(30, timer_cb, ctx_a);
    // Covers both of a's timers, the one before b and the one after it.
    expire_timer_context(ctx_a);
    EXPECT_EQ(fire_at(1100), Log{"b"});

    // Scheduling again makes the context live, older timers included.
    g_now = 2000;
    schedule_timer(10, timer_cb, ctx_c);
    schedule_timer(20, timer_cb2, ctx_c);
    // Expiry does not erase the two timers at once: scheduling a third revives them, and all three
    // run in due order 2010, 2020, 2030.
    expire_timer_context(ctx_c);
    schedule_timer(30, timer_cb, ctx_c);
    EXPECT_EQ(fire_at(2100), (Log{"c", "c2", "c"}));
}

TEST_F(EventLoopTest, TimersKeepOrderAcrossTheWrapOfTheTickCounter) {
    // Six ticks after this the counter is 0, so the three timers fall before, on and after the
    // wrap.
    unsigned long start = ULONG_MAX - 5;
    g_now = start;
    schedule_timer(12, timer_cb, ctx_c);
    schedule_timer(3, timer_cb, ctx_a);
    schedule_timer(6, timer_cb, ctx_b); // due exactly at 0
    // Compares with != because start + 20 has wrapped to a small number and < would end the loop
    // at once.
    for (unsigned long t = start; t != start + 20; t++) {
        Log fired = fire_at(t);
        // Unsigned subtraction stays correct across the wrap. Delays of 3, 6 and 12 fire one tick
        // later, at 4, 7 and 13.
        unsigned long elapsed = t - start;
        Log want;
        if (elapsed == 4)
            want = {"a"};
        if (elapsed == 7)
            want = {"b"};
        if (elapsed == 13)
            want = {"c"};
        ASSERT_EQ(fired, want) << "at " << elapsed << " ticks";
    }
}

TEST_F(EventLoopTest, LoopWaitsExactlyUntilTimersAcrossTheWrap) {
    g_now = ULONG_MAX - 5;
    schedule_timer(3, log_timer, ctx_a);
    schedule_timer(10, log_timer, ctx_b);
    // The first wait of 3 reaches the due tick and the zero poll passes it, so a runs at tick 4.
    // That leaves 10 - 4 = 6 for b.
    run_loop(5);
    // Each wait is the distance to the due tick; after a full wait the loop
    // polls without waiting until the clock has passed it.
    EXPECT_EQ(g_log, (Log{"poll 3", "poll 0", "timer a due -1", "poll 6", "poll 0",
                          "timer b due -1", "poll -1"}));
}

TEST_F(EventLoopTest, WaitThatEndsEarlyIsNotRepeated) {
    // The clock may lag a poll that timed out; the timer counts as reached
    // and the loop only polls without waiting until it has really passed.
    schedule_timer(10, log_timer, ctx_a);
    // The wait of 10 moves the clock only to 1009. Two zero polls take it to 1011, past the due
    // tick 1010, where working out the wait afresh would have asked for 1 more.
    g_early_wake = 1;
    run_loop(4);
    EXPECT_EQ(g_log, (Log{"poll 10", "poll 0", "poll 0", "timer a due -1", "poll -1"}));
}

TEST_F(EventLoopTest, LongWaitsAreCappedAndResumed) {
    // With the clock set back by 5, the distance is INT_MAX + 5, more than poll's int timeout can
    // hold. The loop waits INT_MAX first and then the remaining 5.
    schedule_timer(INT_MAX, log_timer, ctx_a);
    g_now -= 5; // the clock steps back a little: the timer is now further off
    run_loop(4);
    EXPECT_EQ(g_log, (Log{"poll 2147483647", "poll 5", "poll 0", "timer a due -1", "poll -1"}));
}

TEST_F(EventLoopTest, TimersRunOnlyInTurnsWithoutPendingCallbacks) {
    schedule_timer(1, log_timer, ctx_a);
    // Due at 1001 with the clock at 1050. The two callback turns poll once each, so the timer runs
    // at 1052, 51 ticks late.
    g_now += 50; // already overdue when the loop starts
    queue_toplevel_callback(queue_b_then_log, ctx_c);
    run_loop(3);
    EXPECT_EQ(g_log, (Log{"poll 0", "cb c", "poll 0", "cb b", "timer a due -51", "poll -1"}));
}

void timer_queues_cb(void *ctx, unsigned long due) {
    log_timer(ctx, due);
    queue_toplevel_callback(log_cb, ctx);
}

TEST_F(EventLoopTest, WorkQueuedByATimerRunsWithoutWaitingForTheNextTimer) {
    // After the timer has run at 1004, b is still 96 ticks away. The callback just queued makes
    // the poll use 0 instead, and it runs in the same turn.
    schedule_timer(3, timer_queues_cb, ctx_a);
    schedule_timer(100, log_timer, ctx_b);
    run_loop(3);
    EXPECT_EQ(g_log, (Log{"poll 3", "poll 0", "timer a due -1", "poll 0", "cb a"}));
}

TEST_F(EventLoopTest, InterruptedPollsAreRepeated) {
    // In the timer wait the poll is repeated at once with the time left.
    schedule_timer(10, log_timer, ctx_a);
    // The failed poll moves the clock by 2, so the repeat asks for 8. No second "setup" comes
    // between them, as the turn was not restarted.
    g_poll_errors = {EINTR};
    g_turns_left = 3;
    cli_main_loop(log_setup, log_check, count_turns, nullptr);
    EXPECT_EQ(g_log, (Log{"setup", "poll 10", "poll 8", "check", "cont - -",   //
                          "setup", "poll 0", "check", "cont - -",              //
                          "setup", "timer a due -1", "poll -1", "check", "cont - -"}));

    // Otherwise the turn starts again without dispatching.
    g_log.clear();
    g_poll_errors = {EINTR};
    // One turn is enough although setup runs twice: the interrupted attempt never reaches
    // count_turns.
    g_turns_left = 1;
    cli_main_loop(log_setup, log_check, count_turns, nullptr);
    EXPECT_EQ(g_log, (Log{"setup", "poll -1", "setup", "poll -1", "check", "cont - -"}));
}

TEST_F(EventLoopTest, OtherPollFailuresAreFatal) {
    // In this style the child runs the test binary afresh instead of continuing from a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string text = std::string("poll: ") + strerror(EBADF);
    EXPECT_EXIT(
        {
            g_poll_errors = {EBADF};
            run_loop(1);
        },
        ::testing::ExitedWithCode(1), text);
}

// ---- descriptors ----

std::vector<std::pair<int, int>> registry() {
    // Takes a snapshot of descriptor and interest pairs; state carries the position from first_fd
    // to the next_fd calls.
    std::vector<std::pair<int, int>> out;
    int state, rwx;
    for (int fd = first_fd(&state, &rwx); fd >= 0; fd = next_fd(&state, &rwx))
        out.emplace_back(fd, rwx);
    return out;
}

TEST_F(EventLoopTest, RegistryKeepsOneEntryPerDescriptorInOrder) {
    EXPECT_TRUE(registry().empty());
    uxsel_set(7, SELECT_R, log_fd);
    uxsel_set(3, SELECT_W, log_fd);
    uxsel_set(120, SELECT_R | SELECT_W | SELECT_X, log_fd);
    uxsel_set(7, SELECT_W, log_fd); // replaces
    uxsel_set(120, 0, log_fd);      // no interest: removed
    uxsel_del(99);                  // not there: nothing
    using Reg = std::vector<std::pair<int, int>>;
    // The result ascends by descriptor although 7 was registered before 3, and 7 holds its new
    // interest only.
    EXPECT_EQ(registry(), (Reg{{3, SELECT_W}, {7, SELECT_W}}));
    uxsel_del(3);
    EXPECT_EQ(registry(), (Reg{{7, SELECT_W}}));
    EXPECT_DEATH(uxsel_set(-1, SELECT_R, log_fd), "");
}

TEST_F(EventLoopTest, DispatchRunsExceptionalThenReadThenWriteInDescriptorOrder) {
    random_set_noise_handlers(&noise_recorder);
    uxsel_set(1002, SELECT_W, log_fd);
    uxsel_set(1001, SELECT_R, log_fd);
    uxsel_set(1000, SELECT_R | SELECT_W | SELECT_X, log_fd);
    // 1001 is registered for reading but reported writable, so its handler is not called and it
    // adds no noise. Noise is recorded per event: three entries for 1000, one for 1002.
    g_ready = {{1000, POLLPRI | POLLIN | POLLOUT}, {1001, POLLOUT}, {1002, POLLOUT}};
    g_turns_left = 1;
    cli_main_loop(quiet_setup, log_check, count_turns, nullptr);
    EXPECT_EQ(g_log, (Log{"poll -1", "fd 1000 ev 4", "fd 1000 ev 1", "fd 1000 ev 2",
                          "fd 1002 ev 2", "check", "cont fd -"}));
    using Noise = std::vector<std::pair<int, unsigned long>>;
    EXPECT_EQ(g_noise, (Noise{{NOISE_SOURCE_IOID, 1000}, {NOISE_SOURCE_IOID, 1000},
                              {NOISE_SOURCE_IOID, 1000}, {NOISE_SOURCE_IOID, 1002}}));

    // A descriptor no longer registered still feeds the pool, calls nothing.
    g_log.clear();
    select_result(555, SELECT_R);
    EXPECT_TRUE(g_log.empty());
    EXPECT_EQ(g_noise.back(), (std::pair<int, unsigned long>{NOISE_SOURCE_IOID, 555}));
}

void reshaping_handler(int fd, int event) {
    log_fd(fd, event);
    // After the swap the registry has three entries again, so the second turn repeats both calls;
    // by then 1001 is already gone and 1003 is only replaced by itself.
    if (fd == 1000 && registry().size() == 3) {
        uxsel_del(1001);
        uxsel_set(1003, SELECT_R, log_fd);
    }
}

TEST_F(EventLoopTest, RegistryChangesDuringDispatchTakeEffectNextTurn) {
    uxsel_set(1000, SELECT_R, reshaping_handler);
    uxsel_set(1001, SELECT_R, log_fd);
    uxsel_set(1002, SELECT_R, log_fd);
    // All four are ready from the start. 1003 was not in the set given to the first poll, so it
    // waits for the second turn; 1001 was reported but is removed before its handler is reached.
    g_ready = {{1000, POLLIN}, {1001, POLLIN}, {1002, POLLIN}, {1003, POLLIN}};
    run_loop(2);
    EXPECT_EQ(g_log, (Log{"poll -1", "fd 1000 ev 1", "fd 1002 ev 1",  // 1001 gone, 1003 unseen
                          "poll -1", "fd 1000 ev 1", "fd 1002 ev 1", "fd 1003 ev 1"}));
}

// One row: the interest registered, the bits poll must at least be given, the bits it reports, and
// the SELECT_ flags that must come out.
struct ReadinessRow {
    int interest;
    short requested; // must all be asked of poll
    short revents;
    int ready;
};

TEST_F(EventLoopTest, PollwrapMapsInterestAndReadiness) {
    const int R = SELECT_R, W = SELECT_W, X = SELECT_X;
    const ReadinessRow rows[] = {
        {R, POLLIN | POLLRDNORM | POLLRDBAND, POLLIN, R},
        {R, POLLIN, POLLRDNORM, R},
        {R, POLLIN, POLLRDBAND, R},
        {W, POLLOUT | POLLWRBAND, POLLOUT, W},
        {W, POLLOUT, POLLWRBAND, W},
        {X, POLLPRI, POLLPRI, X},
        {R, POLLIN, POLLOUT | POLLPRI, 0},
        {W, POLLOUT, POLLIN, 0},
        // Hang-ups and errors count as whichever of read and write was asked.
        {R, POLLIN, POLLHUP, R},
        {W, POLLOUT, POLLHUP, W},
        {R | W, POLLIN | POLLOUT, POLLHUP, R | W},
        {X, POLLPRI, POLLHUP, 0},
        {R, POLLIN, POLLERR, R},
        {W, POLLOUT, POLLERR, W},
        // So does a descriptor poll does not know, for every interest.
        {R | W | X, POLLIN | POLLOUT | POLLPRI, POLLNVAL, R | W | X},
        {X, POLLPRI, POLLNVAL, X},
    };
    pollwrapper *pw = pollwrap_new();
    for (const ReadinessRow &row : rows) {
        pollwrap_clear(pw);
        pollwrap_add_fd_rwx(pw, 5, row.interest);
        // Descriptor 5 need not be open, since the fake poll only looks it up in this map.
        g_ready = {{5, row.revents}};
        ASSERT_EQ(pollwrap_poll_instant(pw), 1);
        EXPECT_EQ(g_requested[5] & row.requested, row.requested) << "interest " << row.interest;
        EXPECT_EQ(pollwrap_get_fd_events(pw, 5), row.revents);
        EXPECT_EQ(pollwrap_get_fd_rwx(pw, 5), row.ready)
            << "interest " << row.interest << " revents " << row.revents;
        // The check must agree with the mapped result: true exactly if some interest that was
        // asked for is ready.
        EXPECT_EQ(pollwrap_check_fd_rwx(pw, 5, row.interest), row.ready != 0);
    }
    // A descriptor that was never added reads as not ready.
    EXPECT_EQ(pollwrap_get_fd_events(pw, 6), 0);
    EXPECT_EQ(pollwrap_get_fd_rwx(pw, 6), 0);
    EXPECT_DEATH(pollwrap_add_fd_events(pw, -1, POLLIN), "");
    EXPECT_DEATH(pollwrap_poll_timeout(pw, -1), "");

    // One entry per descriptor however often it is added, and the array
    // grows past its first size.
    pollwrap_clear(pw);
    g_ready.clear();
    pollwrap_add_fd_events(pw, 9, POLLIN);
    pollwrap_add_fd_events(pw, 9, POLLOUT);
    // Forty descriptors plus number 9, which was added twice, make the 41 entries expected below;
    // its two event sets are merged.
    for (int fd = 100; fd < 140; fd++)
        pollwrap_add_fd_rwx(pw, fd, SELECT_R);
    g_ready = {{9, POLLOUT}, {139, POLLIN}};
    EXPECT_EQ(pollwrap_poll_timeout(pw, 0), 2);
    EXPECT_EQ(g_nfds, 41u);
    EXPECT_EQ(g_requested[9], POLLIN | POLLOUT);
    EXPECT_EQ(pollwrap_get_fd_rwx(pw, 9), SELECT_W);
    EXPECT_EQ(pollwrap_get_fd_rwx(pw, 139), SELECT_R);
    // Added and polled but not ready, which gives 0 just like an unknown descriptor.
    EXPECT_EQ(pollwrap_get_fd_rwx(pw, 138), 0);
    pollwrap_free(pw);
}

// ---- descriptors with the real poll ----

// Forwards to poll(2), except that an endless wait gets a deadline so that a
// loop nobody wakes fails the test instead of hanging it.
std::mutex g_poll_mutex;
std::condition_variable g_poll_entered;
// Guarded by g_poll_mutex and set before the real poll starts; it is never cleared here, so a test
// has to reset it.
bool g_in_poll;
int deadline_poll(pollfd *fds, nfds_t n, int timeout) {
    note("poll " + std::to_string(timeout));
    {
        // The inner block releases the lock before the wait. Held through poll, it would keep the
        // writer from sending the byte the poll is waiting for.
        std::lock_guard<std::mutex> lock(g_poll_mutex);
        g_in_poll = true;
    }
    g_poll_entered.notify_all();
    // The log keeps the timeout the loop asked for, -1, while the real wait ends after 10 seconds.
    int ret = poll(fds, n, timeout < 0 ? 10000 : timeout);
    if (ret == 0 && timeout < 0)
        note("deadline passed");
    return ret;
}

// Owns both ends and closes whichever are still open: fd[0] reads, fd[1] writes.
struct Pipe {
    int fd[2];
    Pipe() { EXPECT_EQ(pipe(fd), 0); }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    void close_end(int i) {
        close(fd[i]);
        // Marks the end as closed, so the destructor does not close a number that may since belong
        // to another descriptor.
        fd[i] = -1;
    }
};

void reading_handler(int fd, int event) {
    char buf[16];
    ssize_t got = read(fd, buf, sizeof buf);
    if (got > 0)
        note("ev " + std::to_string(event) + " read " + std::string(buf, size_t(got)));
    else if (got == 0)
        note("ev " + std::to_string(event) + " eof");
    else
        note("ev " + std::to_string(event) + " error " + strerror(errno));
    // End of input and errors are permanent, so the descriptor is removed; left registered, it
    // would be reported ready on each poll.
    if (got <= 0)
        uxsel_del(fd);
}

TEST_F(EventLoopTest, LoopBlocksInPollUntilAPipeBecomesReadable) {
    pollwrap_set_poll_function(deadline_poll);
    Pipe p;
    uxsel_set(p.fd[0], SELECT_R, reading_handler);
    g_in_poll = false;
    std::thread writer([&] {
        std::unique_lock<std::mutex> lock(g_poll_mutex);
        // The predicate covers a loop that entered poll before this thread began to wait. Writing
        // slightly before poll blocks is harmless too, since the byte stays in the pipe.
        g_poll_entered.wait(lock, [] { return g_in_poll; });
        EXPECT_EQ(write(p.fd[1], "x", 1), 1);
    });
    run_loop(1);
    // Joined before p is destroyed, because the thread writes to its descriptor.
    writer.join();
    EXPECT_EQ(g_log, (Log{"poll -1", "ev 1 read x"}));
}

TEST_F(EventLoopTest, HangUpIsReportedAsReadableUntilTheHandlerMeetsTheEnd) {
    pollwrap_set_poll_function(deadline_poll);
    Pipe p;
    ASSERT_EQ(write(p.fd[1], "z", 1), 1);
    // The byte written earlier outlives the closed end, so the first turn reads "z" and the second
    // meets the end of input.
    p.close_end(1);
    uxsel_set(p.fd[0], SELECT_R, reading_handler);
    run_loop(2);
    EXPECT_EQ(g_log, (Log{"poll -1", "ev 1 read z", "poll -1", "ev 1 eof"}));
}

void ignoring_handler(int fd, int event) { log_fd(fd, event); }

TEST_F(EventLoopTest, ClosedDescriptorMeetsItsErrorOnceAndIsDropped) {
    pollwrap_set_poll_function(deadline_poll);
    int closed_fd;
    {
        // The pipe is closed at the end of this block and only the number is kept. Nothing may
        // open a descriptor before the loop runs, or the number could be in use again.
        Pipe p;
        closed_fd = p.fd[0];
    }
    // The handler sees the error; one that ignores it is dropped all the same.
    uxsel_set(closed_fd, SELECT_R, reading_handler);
    run_loop(1);
    EXPECT_EQ(g_log, (Log{"poll -1", std::string("ev 1 error ") + strerror(EBADF)}));
    EXPECT_TRUE(registry().empty());

    g_log.clear();
    // This handler leaves the registration alone, so the empty registry afterwards shows that the
    // loop itself removed the entry.
    uxsel_set(closed_fd, SELECT_W, ignoring_handler);
    run_loop(1);
    EXPECT_EQ(g_log, (Log{"poll -1", "fd " + std::to_string(closed_fd) + " ev 2"}));
    EXPECT_TRUE(registry().empty()) << "left registered it would wake every poll at once";
}

} // namespace
