// TempSeat, the null seat operations and the anti-spoofing line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/memory.h"
#include "runtime/seat.h"

namespace {

// A seat that records every call made on it, in order.
struct RecordingSeat final : Seat {
    // Each entry is a short tag, with the argument after a colon where a test needs it. Tests
    // compare the whole vector, so an extra, missing or reordered call makes them fail.
    std::vector<std::string> calls;
    // The answer can_set_trust_status gives. It stays false unless a test sets it, as the
    // Antispoof cases do before they call seat_antispoof_msg.
    bool can_trust = false;

    void rec(std::string s) { calls.push_back(std::move(s)); }

    size_t output(SeatOutputType type, const void *data, size_t len) override {
        // The text is built from pointer and length, so data needs no closing NUL. A type other
        // than SEAT_OUTPUT_STDERR is recorded as "out:".
        rec(std::string(type == SEAT_OUTPUT_STDERR ? "err:" : "out:") +
            std::string(static_cast<const char *>(data), len));
        // A fixed figure that differs from the 0 the other null output operations return, so the
        // NullSeat test can tell that nullseat_banner_to_stderr passed this result on.
        return 7;
    }
    // True here, while the TempSeat test expects false from its own eof: a call let through too
    // early would show in the result as well as in calls.
    bool eof() override { rec("eof"); return true; }
    void sent(size_t) override { rec("sent"); }
    size_t banner(const void *data, size_t len) override {
        rec("banner:" + std::string(static_cast<const char *>(data), len));
        return 0;
    }
    SeatPromptReply get_userpass_input(prompts_t *) override { rec("userpass"); return SPR_OK; }
    void notify_session_started() override { rec("started"); }
    void notify_remote_exit() override { rec("exit"); }
    void notify_remote_disconnect() override { rec("disconnect"); }
    void connection_fatal(const char *m) override { rec(std::string("fatal:") + m); }
    void nonfatal(const char *m) override { rec(std::string("nonfatal:") + m); }
    void update_specials_menu() override { rec("specials"); }
    char *get_ttymode(const char *mode) override {
        rec(std::string("ttymode:") + mode);
        return nullptr;
    }
    void set_busy_status(BusyStatus) override { rec("busy"); }
    SeatPromptReply confirm_ssh_host_key(const char *, int, const char *, char *,
                                         SeatDialogText *, HelpCtx, seat_reply_fn_t,
                                         void *) override {
        rec("hostkey");
        return SPR_INCOMPLETE;
    }
    SeatPromptReply confirm_weak_crypto_primitive(SeatDialogText *, seat_reply_fn_t,
                                                  void *) override {
        rec("weakcrypto");
        return SPR_INCOMPLETE;
    }
    SeatPromptReply confirm_weak_cached_hostkey(SeatDialogText *, seat_reply_fn_t,
                                                void *) override {
        rec("weakhostkey");
        return SPR_INCOMPLETE;
    }
    const SeatPromptDescriptions *prompt_descriptions() override {
        rec("descriptions");
        return nullptr;
    }
    bool is_utf8() override { rec("is_utf8"); return true; }
    // Two digits, echoing first and editing second: echoedit_update(false, true) is recorded as
    // "echoedit:01".
    void echoedit_update(bool echoing, bool editing) override {
        rec(std::string("echoedit:") + (echoing ? "1" : "0") + (editing ? "1" : "0"));
    }
    const char *get_display() override { rec("display"); return ":9"; }
    // The out parameters here, and in the pixel size and cursor queries below, get fixed numbers,
    // so a test can tell that its own variables were filled in through the TempSeat.
    bool get_windowid(long *id) override { rec("windowid"); *id = 42; return true; }
    bool get_window_pixel_size(int *w, int *h) override {
        rec("pixels");
        *w = 640;
        *h = 480;
        return true;
    }
    StripCtrlChars *stripctrl_new(BinarySink *, SeatInteractionContext) override {
        rec("stripctrl");
        return nullptr;
    }
    void set_trust_status(bool t) override { rec(std::string("trust:") + (t ? "1" : "0")); }
    bool can_set_trust_status() override { rec("can_trust"); return can_trust; }
    bool has_mixed_input_stream() override { rec("mixed"); return true; }
    bool verbose() override { rec("verbose"); return true; }
    // False where verbose and is_utf8 say true, so a forwarded answer cannot be mistaken for one
    // constant given to all queries.
    bool interactive() override { rec("interactive"); return false; }
    bool get_cursor_position(int *x, int *y) override {
        rec("cursor");
        *x = 3;
        *y = 4;
        return true;
    }
};

using Calls = std::vector<std::string>;

// Members are built in declaration order, so real exists before tempseat_new takes its address.
// The destructor body runs before the members are destroyed, so ts is freed while real is still
// alive. Keep both orders.
struct TempSeatTest : ::testing::Test {
    RecordingSeat real;
    Seat *ts = tempseat_new(&real);
    ~TempSeatTest() override { tempseat_free(ts); }
};

TEST_F(TempSeatTest, OutputRunsKeepTheirOrderAndMergeByType) {
    // The results count the bytes held so far, whatever their type: 2, 4, 6, 8. The real seat's
    // own answer of 7 must not appear, as nothing has reached it yet.
    EXPECT_EQ(ts->output(SEAT_OUTPUT_STDOUT, "ab", 2), 2u);
    EXPECT_EQ(ts->output(SEAT_OUTPUT_STDOUT, "cd", 2), 4u);
    EXPECT_EQ(ts->output(SEAT_OUTPUT_STDERR, "ef", 2), 6u);
    EXPECT_EQ(ts->output(SEAT_OUTPUT_STDOUT, "gh", 2), 8u);
    EXPECT_TRUE(real.calls.empty());
    tempseat_flush(ts);
    // "ab" and "cd" join because they are neighbours of one type. "gh" has the same type but stays
    // apart, since "ef" was said in between.
    EXPECT_EQ(real.calls, (Calls{"out:abcd", "err:ef", "out:gh"}));
}

TEST_F(TempSeatTest, LongRunsSpanningBlocksStayInOrder) {
    // Runs longer than one buffer block may reach the real seat in several
    // pieces; joined by type they must give back exactly what was said.
    std::string a(5000, 'a'), b(3000, 'b'), c(700, 'c');
    ts->output(SEAT_OUTPUT_STDOUT, a.data(), a.size());
    ts->output(SEAT_OUTPUT_STDERR, b.data(), b.size());
    ts->output(SEAT_OUTPUT_STDOUT, c.data(), c.size());
    tempseat_flush(ts);
    Calls joined;
    for (const auto &call : real.calls) {
        // Both tags, "out:" and "err:", are four characters long, so comparing the first four
        // tells whether this piece has the type of the last one. If so, only the text after the
        // tag is appended.
        if (!joined.empty() && joined.back().compare(0, 4, call, 0, 4) == 0)
            joined.back() += call.substr(4);
        else
            joined.push_back(call);
    }
    EXPECT_EQ(joined, (Calls{"out:" + a, "err:" + b, "out:" + c}));
}

TEST_F(TempSeatTest, EmptyWritesAreNotRuns) {
    ts->output(SEAT_OUTPUT_STDOUT, "a", 1);
    // The empty write leaves the backlog at 1 byte and must not split the stdout run around it:
    // "a" and "b" still arrive as one call.
    EXPECT_EQ(ts->output(SEAT_OUTPUT_STDERR, "", 0), 1u);
    ts->output(SEAT_OUTPUT_STDOUT, "b", 1);
    ts->output(SEAT_OUTPUT_STDERR, "", 0);
    tempseat_flush(ts);
    EXPECT_EQ(real.calls, (Calls{"out:ab"}));
}

TEST_F(TempSeatTest, EmptyFlushCallsNothing) {
    tempseat_flush(ts);
    EXPECT_TRUE(real.calls.empty());
}

TEST_F(TempSeatTest, FlagsReplayOnceInFixedOrderWithTheLastState) {
    ts->set_trust_status(false);
    ts->echoedit_update(true, true);
    ts->update_specials_menu();
    ts->notify_remote_disconnect();
    ts->echoedit_update(false, true);
    ts->notify_remote_exit();
    ts->notify_session_started();
    ts->notify_session_started();
    ts->set_trust_status(true);
    ts->sent(10);
    ts->output(SEAT_OUTPUT_STDOUT, "x", 1);
    EXPECT_TRUE(real.calls.empty());
    tempseat_flush(ts);
    // The replay order is fixed and differs from the order of the calls above: exit comes before
    // disconnect although disconnect was called first. Two session starts give one "started". For
    // echoedit and trust only the last state counts, so (true, true) then (false, true) gives
    // "01", and false then true gives "trust:1". The sent(10) call leaves no trace.
    EXPECT_EQ(real.calls, (Calls{"out:x", "started", "exit", "disconnect", "specials",
                                 "echoedit:01", "trust:1"}));
}

TEST_F(TempSeatTest, EndOfFileIsBufferedAndReplayedAfterTheOutput) {
    ts->output(SEAT_OUTPUT_STDOUT, "last words", 10);
    // Not closing yet: the real seat has not seen the output.
    EXPECT_FALSE(ts->eof());
    ts->notify_remote_exit();
    EXPECT_TRUE(real.calls.empty());
    tempseat_flush(ts);
    // The eof goes between the buffered text and the exit notice, so the real seat hears the end
    // of the stream only after it has the last output.
    EXPECT_EQ(real.calls, (Calls{"out:last words", "eof", "exit"}));
}

TEST_F(TempSeatTest, QueriesGoStraightToTheRealSeat) {
    long id = 0;
    int x = 0, y = 0;
    EXPECT_EQ(ts->get_ttymode("ECHO"), nullptr);
    EXPECT_TRUE(ts->is_utf8());
    EXPECT_STREQ(ts->get_display(), ":9");
    EXPECT_TRUE(ts->get_windowid(&id));
    EXPECT_EQ(id, 42);
    EXPECT_TRUE(ts->get_window_pixel_size(&x, &y));
    EXPECT_EQ(x, 640);
    EXPECT_TRUE(ts->get_cursor_position(&x, &y));
    EXPECT_EQ(y, 4);
    EXPECT_TRUE(ts->has_mixed_input_stream());
    EXPECT_TRUE(ts->verbose());
    EXPECT_FALSE(ts->interactive());
    EXPECT_FALSE(ts->can_set_trust_status());
    EXPECT_EQ(ts->stripctrl_new(nullptr, SIC_BANNER), nullptr);
    ts->set_busy_status(BUSY_CPU);
    EXPECT_EQ(ts->prompt_descriptions(), nullptr);
    // One entry for each query, in the order asked and without a flush: these calls are forwarded
    // at once, not buffered like output and notifications.
    EXPECT_EQ(real.calls,
              (Calls{"ttymode:ECHO", "is_utf8", "display", "windowid", "pixels", "cursor",
                     "mixed", "verbose", "interactive", "can_trust", "stripctrl", "busy",
                     "descriptions"}));
}

TEST_F(TempSeatTest, Identity) {
    EXPECT_TRUE(is_tempseat(ts));
    EXPECT_FALSE(is_tempseat(&real));
    EXPECT_EQ(tempseat_get_real(ts), &real);
    // EXPECT_DEATH runs its statement in a child process, so the abort does not end this test, and
    // the fixture here can still be torn down normally.
    EXPECT_DEATH(tempseat_get_real(&real), "");
    EXPECT_DEATH(tempseat_flush(&real), "");
}

TEST_F(TempSeatTest, InteractiveOperationsAreInternalErrors) {
    // The text is a pattern searched for in what the dying child writes to stderr, so it ties each
    // death to the operation named and not to some other crash. The null arguments are enough
    // because the call must stop before using them.
    EXPECT_DEATH(ts->banner("b", 1), "banner should never be called on TempSeat");
    EXPECT_DEATH(ts->get_userpass_input(nullptr),
                 "get_userpass_input should never be called on TempSeat");
    EXPECT_DEATH(ts->connection_fatal("x"), "connection_fatal should never be called");
    EXPECT_DEATH(ts->nonfatal("x"), "nonfatal should never be called");
    EXPECT_DEATH(ts->confirm_ssh_host_key("h", 22, "t", nullptr, nullptr, nullptr, nullptr,
                                          nullptr),
                 "confirm_ssh_host_key should never be called");
    EXPECT_DEATH(ts->confirm_weak_crypto_primitive(nullptr, nullptr, nullptr),
                 "confirm_weak_crypto_primitive should never be called");
    EXPECT_DEATH(ts->confirm_weak_cached_hostkey(nullptr, nullptr, nullptr),
                 "confirm_weak_cached_hostkey should never be called");
}

TEST(TempSeat, FreeingWithOutputStillBufferedReleasesIt) {
    RecordingSeat real;
    Seat *ts = tempseat_new(&real);
    std::string big(10000, 'z');
    ts->output(SEAT_OUTPUT_STDERR, big.data(), big.size());
    tempseat_free(ts); // the leak checker of the sanitizer build watches this
    EXPECT_TRUE(real.calls.empty());
}

TEST(NullSeat, Operations) {
    RecordingSeat s;
    // The null operations take the seat as an argument but answer by themselves. Passing a
    // RecordingSeat shows which of them call it: here only nullseat_banner_to_stderr does, by way
    // of output.
    EXPECT_EQ(nullseat_output(&s, SEAT_OUTPUT_STDOUT, "x", 1), 0u);
    EXPECT_EQ(nullseat_banner(&s, "x", 1), 0u);
    EXPECT_EQ(nullseat_banner_to_stderr(&s, "ban", 3), 7u);
    EXPECT_EQ(s.calls, (Calls{"err:ban"}));
    EXPECT_TRUE(nullseat_eof(&s));
    EXPECT_EQ(nullseat_get_ttymode(&s, "ECHO"), nullptr);
    EXPECT_EQ(nullseat_get_display(&s), nullptr);
    EXPECT_EQ(nullseat_stripctrl_new(&s, nullptr, SIC_KI_PROMPTS), nullptr);
    // Left uninitialised on purpose of the check: the three queries answer false, and the test
    // reads only that answer, not the variables.
    long id;
    int x, y;
    EXPECT_FALSE(nullseat_get_windowid(&s, &id));
    EXPECT_FALSE(nullseat_get_window_pixel_size(&s, &x, &y));
    EXPECT_FALSE(nullseat_get_cursor_position(&s, &x, &y));
    EXPECT_FALSE(nullseat_is_never_utf8(&s));
    EXPECT_TRUE(nullseat_is_always_utf8(&s));
    EXPECT_FALSE(nullseat_can_set_trust_status_no(&s));
    EXPECT_TRUE(nullseat_can_set_trust_status_yes(&s));
    EXPECT_FALSE(nullseat_has_mixed_input_stream_no(&s));
    EXPECT_TRUE(nullseat_has_mixed_input_stream_yes(&s));
    EXPECT_FALSE(nullseat_verbose_no(&s));
    EXPECT_TRUE(nullseat_verbose_yes(&s));
    EXPECT_FALSE(nullseat_interactive_no(&s));
    EXPECT_TRUE(nullseat_interactive_yes(&s));
    EXPECT_FALSE(null_lp_verbose_no(nullptr));
    EXPECT_TRUE(null_lp_verbose_yes(nullptr));

    // EXPECT_STREQ tells a null pointer from a string, so each of the six descriptions must point
    // at real text even on a seat that shows no prompts.
    const SeatPromptDescriptions *d = nullseat_prompt_descriptions(&s);
    for (const char *t : {d->hk_accept_action, d->hk_connect_once_action, d->hk_cancel_action,
                          d->hk_cancel_action_Participle, d->weak_accept_action,
                          d->weak_cancel_action})
        EXPECT_STREQ(t, "");
    EXPECT_EQ(s.calls.size(), 1u); // none of these touched the seat
}

TEST(NullSeat, InteractivePromptsAreRefused) {
    RecordingSeat s;
    // Each prompt is refused at once with a software abort. None gives SPR_INCOMPLETE, which would
    // leave the caller waiting for an answer that no one can type.
    const SeatPromptReply replies[] = {
        nullseat_get_userpass_input(&s, nullptr),
        nullseat_confirm_ssh_host_key(&s, "h", 22, "t", nullptr, nullptr, nullptr, nullptr,
                                      nullptr),
        nullseat_confirm_weak_crypto_primitive(&s, nullptr, nullptr, nullptr),
        nullseat_confirm_weak_cached_hostkey(&s, nullptr, nullptr, nullptr),
    };
    for (const SeatPromptReply &r : replies) {
        EXPECT_EQ(r.kind, SPRK_SW_ABORT);
        EXPECT_STREQ(spr_get_error_message(r).get(), "this seat can't handle interactive prompts");
    }
}

TEST(PromptReply, StaticSoftwareAbort) {
    static const char text[] = "no agent";
    SeatPromptReply r = make_spr_sw_abort_static(text);
    EXPECT_EQ(r.kind, SPRK_SW_ABORT);
    EXPECT_EQ(r.errdata_lit, text); // not copied
    // The reply keeps the caller's own pointer, so text must outlive it and is static here. The
    // message is a separate allocation, which sfree_ptr releases; hence the address check at the
    // end.
    sfree_ptr<char> msg = spr_get_error_message(r);
    EXPECT_STREQ(msg.get(), "no agent");
    EXPECT_NE(msg.get(), text);
}

struct AntispoofCase {
    bool can_trust;
    // The message handed in, and the banner text expected without its closing "\r\n", which the
    // comparison below adds.
    std::string msg, line;
};

TEST(Antispoof, Lines) {
    const std::string hundred(100, 'm');
    // An untrusted line is "-- ", the message, a space, then dashes up to 78 columns. "Access
    // granted" has 14 characters: 3 + 14 + 1 = 18, leaving 60 dashes. With 73 characters the sum
    // is 77, so one dash fits; with 74 it is 78 and none does. The 100 character message is not
    // cut. A seat that can show trust itself gets the plain message.
    const AntispoofCase cases[] = {
        {false, "Access granted", "-- Access granted " + std::string(78 - 18, '-')},
        {false, hundred, "-- " + hundred + " "},
        {false, std::string(73, 'k'), "-- " + std::string(73, 'k') + " -"},
        {false, std::string(74, 'k'), "-- " + std::string(74, 'k') + " "},
        {false, "", ""},
        {true, "Access granted", "Access granted"},
        {true, "", ""},
    };
    for (const auto &c : cases) {
        RecordingSeat s;
        s.can_trust = c.can_trust;
        seat_antispoof_msg(&s, c.msg.c_str());
        // The order matters: trust is switched on, then the seat is asked whether it can show it,
        // and only then is the line sent as a banner.
        EXPECT_EQ(s.calls, (Calls{"trust:1", "can_trust", "banner:" + c.line + "\r\n"}))
            << c.msg;
    }
}

} // namespace
