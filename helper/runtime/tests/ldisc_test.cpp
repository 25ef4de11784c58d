// The line discipline: echo and edit decisions, reconfiguration, and the
// terminal input path with Telnet key translation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_seat.h"
#include "runtime/backend.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/ldisc.h"
#include "runtime/memory.h"
#include "runtime/seat.h"
#include "runtime/settings.h"

namespace {

// Terminal output and echo/edit notices go into one list in order of arrival, so the latest entry
// tells which of the two happened last.
struct EchoSeat final : TestSeatBase {
    std::vector<std::string> calls;
    size_t output(SeatOutputType, const void *d, size_t n) override {
        calls.push_back("out:" + std::string(static_cast<const char *>(d), n));
        return 0;
    }
    void echoedit_update(bool echoing, bool editing) override {
        calls.push_back(std::string("echoedit:") + (echoing ? "1" : "0") + (editing ? "1" : "0"));
    }
    SeatPromptReply get_userpass_input(prompts_t *p) override {
        return nullseat_get_userpass_input(this, p);
    }
    bool is_utf8() override { return true; }
    bool can_set_trust_status() override { return false; }
};

// The initialisers are positional, so they must follow the field order of BackendVtable. The table
// is a constant at namespace scope and outlives each backend that points to it.
const BackendVtable fake_vt = {nullptr, nullptr, "fake", "Fake", "fake", 0, 0, 0, 0, 0};

// Stands in for a connection. The tests set what it answers to the line discipline's questions,
// and plain data and specials share the sent list so that their relative order can be checked.
struct FakeBackend final : Backend {
    bool echo = false, edit = false, ok = true;
    Ldisc *given = nullptr;
    int provided = 0;
    std::vector<std::string> sent;
    FakeBackend() : Backend(&fake_vt) {}
    void reconfig(Conf *) override {}
    void send(const char *b, size_t n) override { sent.push_back(std::string(b, n)); }
    size_t sendbuffer() override { return 0; }
    void size(int, int) override {}
    void special(SessionSpecialCode c, int) override {
        sent.push_back("special:" + std::to_string(int(c)));
    }
    const SessionSpecial *get_specials() override { return nullptr; }
    bool connected() override { return true; }
    int exitcode() override { return -1; }
    bool sendok() override { return ok; }
    // Any option other than LD_ECHO is answered with the edit flag.
    bool ldisc_option(int o) override { return o == LD_ECHO ? echo : edit; }
    // Called with the new object when a line discipline is created and with null when it is freed,
    // so given shows which one is attached.
    void provide_ldisc(Ldisc *ld) override {
        given = ld;
        provided++;
    }
    void unthrottle(size_t) override {}
};

// Gives each test a fresh configuration, seat and backend. A test writes its settings into conf
// before it creates the line discipline.
struct LdiscTest : ::testing::Test {
    Conf *conf = nullptr;
    EchoSeat seat;
    FakeBackend be;
    void SetUp() override {
        conf = conf_new();
        load_open_settings(nullptr, conf);
    }
    void TearDown() override {
        conf_free(conf);
        // Runs until nothing is left, so that a callback queued by one test cannot fire during the
        // next.
        while (run_toplevel_callbacks()) {
        }
    }
    // Creates a line discipline without a terminal, which is enough for tests about echo and edit
    // decisions. The caller frees it.
    Ldisc *make(int proto, int echo, int edit) {
        conf_set_int(conf, CONF_Protocol, proto);
        conf_set_int(conf, CONF_LocalEcho, echo);
        conf_set_int(conf, CONF_LocalEdit, edit);
        return ldisc_create(conf, nullptr, &be, &seat);
    }
    std::string last() { return seat.calls.empty() ? "" : seat.calls.back(); }
};

// For echo and edit alike, 0 forces the feature on, 1 forces it off and 2 leaves it to the
// backend. The row {1, 2, true, true} gives "01": echo is off although the backend wants it, and
// editing follows the backend.
TEST_F(LdiscTest, DecisionsFollowSettingsThenBackend) {
    struct Case {
        int echo, edit;
        bool be_echo, be_edit;
        const char *want;
    } cases[] = {
        {2, 2, false, false, "echoedit:00"}, {2, 2, true, false, "echoedit:10"},
        {2, 2, false, true, "echoedit:01"},  {0, 2, false, false, "echoedit:10"},
        {1, 2, true, true, "echoedit:01"},   {2, 0, false, false, "echoedit:01"},
        {2, 1, true, true, "echoedit:10"},   {0, 1, false, true, "echoedit:10"},
    };
    for (const Case &c : cases) {
        be.echo = c.be_echo;
        be.edit = c.be_edit;
        Ldisc *ld = make(PROT_SSH, c.echo, c.edit);
        EXPECT_EQ(be.given, ld);
        ldisc_echoedit_update(ld);
        EXPECT_EQ(last(), c.want) << c.echo << c.edit << c.be_echo << c.be_edit;
        ldisc_free(ld);
        // Freeing must detach from the backend, which would otherwise keep a pointer to a dead
        // object.
        EXPECT_EQ(be.given, nullptr);
    }
}

// Reconfiguring changes the decision without telling the seat. Here echo goes from the backend's
// yes to a forced off, yet the seat hears of it only through ldisc_echoedit_update.
TEST_F(LdiscTest, ConfigureReportsNothingUntilTheNextUpdate) {
    be.echo = true;
    Ldisc *ld = make(PROT_SSH, 2, 2);
    ldisc_echoedit_update(ld);
    EXPECT_EQ(last(), "echoedit:10");
    size_t before = seat.calls.size();
    conf_set_int(conf, CONF_LocalEcho, 1);
    ldisc_configure(ld, conf);
    EXPECT_EQ(seat.calls.size(), before);
    ldisc_echoedit_update(ld);
    EXPECT_EQ(last(), "echoedit:00");
    ldisc_check_sendok(ld); // nothing queued: nothing happens
    while (run_toplevel_callbacks()) {
    }
    EXPECT_TRUE(be.sent.empty());
    ldisc_free(ld);
}

// A terminal is needed only to be there; the helper's own terminal
// placeholders do nothing with it.
Terminal *dummy_terminal() {
    static char t;
    // The storage is static so that the address stays valid after the return. It serves as a
    // non-null token and is never read as a Terminal.
    return reinterpret_cast<Terminal *>(&t);
}

// A length of -1 marks a dedicated key and a terminated string, and only then are control bytes
// turned into Telnet specials. The same 0x03 sent with an explicit length passes through as data.
// Echo and editing are both forced off so that neither gets in the way.
TEST_F(LdiscTest, TelnetDedicatedKeysBecomeSpecials) {
    conf_set_bool(conf, CONF_TelnetKey, true);
    conf_set_bool(conf, CONF_TelnetRet, true);
    conf_set_int(conf, CONF_Protocol, PROT_TELNET);
    conf_set_int(conf, CONF_LocalEcho, 1);
    conf_set_int(conf, CONF_LocalEdit, 1);
    Ldisc *ld = ldisc_create(conf, dummy_terminal(), &be, &seat);
    ldisc_send(ld, "\x03", -1, false);        // dedicated
    ldisc_send(ld, "\x03\x7f\r", 3, true);    // typed: bytes as they are
    ldisc_send(ld, "\x1a\x08\rq", -1, false); // dedicated
    // The typed run arrives as one piece, while the last call is split into three specials
    // followed by the one ordinary character "q".
    EXPECT_EQ(be.sent, (std::vector<std::string>{"special:11", "\x03\x7f\r", "special:12",
                                                 "special:6", "special:14", "q"}));
    ldisc_free(ld);
}

// While the backend refuses data, input is held back. ldisc_check_sendok tells the line discipline
// to try again, and the callbacks are run before the result is inspected.
TEST_F(LdiscTest, InputWaitsForSendokAndEchoes) {
    conf_set_int(conf, CONF_Protocol, PROT_RAW);
    conf_set_int(conf, CONF_LocalEcho, 0);
    conf_set_int(conf, CONF_LocalEdit, 1);
    Ldisc *ld = ldisc_create(conf, dummy_terminal(), &be, &seat);
    be.ok = false;
    ldisc_send(ld, "ab", 2, true);
    ldisc_send(ld, "cd", 2, false);
    EXPECT_TRUE(be.sent.empty());
    be.ok = true;
    ldisc_check_sendok(ld);
    while (run_toplevel_callbacks()) {
    }
    std::string all;
    // The pieces are joined before comparing, because the test fixes the order of the bytes and
    // not how they are divided into sends.
    for (const auto &s : be.sent)
        all += s;
    EXPECT_EQ(all, "abcd");
    EXPECT_EQ(last(), "out:cd");
    ldisc_free(ld);
}

// Asking for credentials without a terminal must end in a software abort that carries a message,
// not in a wait for input that cannot come.
TEST(TermPlaceholder, NoTerminalToAskIn) {
    SeatPromptReply spr = term_get_userpass_input(nullptr, nullptr);
    ASSERT_EQ(spr.kind, SPRK_SW_ABORT);
    EXPECT_STREQ(spr_get_error_message(spr).get(), "No terminal to send interactive prompts to");
}

} // namespace
