// The SSH-2 connection layer and the main channel over in-memory packet
// queues: the test plays the server, feeding packets in and reading what
// the layer sends. Expected wire forms are written out from RFC 4254 (and
// RFC 8160 for IUTF8), not taken from the code.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/misc.h"
#include "runtime/settings.h"
#include "runtime/strbuf.h"
#include "runtime/tree234.h"
#include "ssh/bpp.h"
#include "ssh/channel_ids.h"
#include "ssh/connection2_internal.h"
#include "ssh/ttymodes.h"
#include "ssh_test_support.h"

namespace {

// --- wire helpers -------------------------------------------------------

std::string u32(uint32_t v) {
    // Four big-endian bytes: u32(256) is 00 00 01 00.
    std::string s(4, '\0');
    PUT_32BIT_MSB_FIRST(&s[0], v);
    return s;
}
// An SSH string: the length as u32, then the bytes with no terminator, so str("x") is 00 00 00 01
// 78. Zero bytes in v are kept.
std::string str(const std::string &v) { return u32(uint32_t(v.size())) + v; }
std::string boolean(bool b) { return std::string(1, b ? '\1' : '\0'); }

// A cursor over one packet body. Each read moves pos, so the fields have to be read in wire order,
// and a field that isn't checked must still be read to get past it.
struct Reader {
    std::string s;
    size_t pos = 0;
    uint32_t u32() {
        // A short read fails the test but returns 0 and leaves pos where it is, so the remaining
        // checks can still run and report.
        EXPECT_LE(pos + 4, s.size());
        if (pos + 4 > s.size())
            return 0;
        uint32_t v = GET_32BIT_MSB_FIRST(s.data() + pos);
        pos += 4;
        return v;
    }
    // At the end of the body this returns false without a failure of its own; done() or the next
    // u32() shows a missing flag.
    bool b() { return pos < s.size() && s[pos++] != 0; }
    std::string str() {
        size_t n = u32();
        std::string r = s.substr(pos, n);
        // substr cuts at the end of the body but pos moves by the full length, so done() is false
        // after a string whose length claims too much.
        pos += n;
        return r;
    }
    bool done() const { return pos == s.size(); }
};

// The type travels apart from the body: r starts at the first field after the type byte.
struct Sent {
    int type;
    Reader r;
};

// --- the stand-ins around the layer --------------------------------------

struct ConnSsh final : Ssh {
    std::vector<std::pair<std::string, std::string>> endings;
    // -1 means that no exit code has been reported.
    int exitcode = -1;
    int throttle = 0;
    void remote_error(const char *m) override { endings.emplace_back("remote_error", m); }
    void remote_eof(const char *m) override { endings.emplace_back("remote_eof", m); }
    void proto_error(const char *m) override { endings.emplace_back("proto_error", m); }
    void sw_abort(const char *m) override { endings.emplace_back("sw_abort", m); }
    void user_close(const char *m) override { endings.emplace_back("user_close", m); }
    // Recorded under the same kind as an immediate abort, so the tests see no difference between
    // the two.
    void sw_abort_deferred(const char *m) override { endings.emplace_back("sw_abort", m); }
    void check_frozen() override {}
    void sendbuffer_changed() override {}
    // Adds up the adjustments: 0 means the network is being read, 1 that one hold is in force. A
    // hold released twice would show as -1.
    void throttle_conn(int adjust) override { throttle += adjust; }
    void got_exitcode(int status) override { exitcode = status; }
    bool is_bare() override { return false; }
};

// Collects what the session prints. A test sets backlog to the number of bytes the terminal claims
// to be holding, and output() returns that whatever it was given.
struct OutputSeat final : TestSeatBase {
    std::string out, err;
    size_t backlog = 0;
    int sessions_started = 0;
    std::map<std::string, std::string> local_modes;
    size_t output(SeatOutputType t, const void *d, size_t n) override {
        (t == SEAT_OUTPUT_STDERR ? err : out).append(static_cast<const char *>(d), n);
        return backlog;
    }
    void notify_session_started() override { sessions_started++; }
    // A mode that isn't in local_modes gives null, meaning that the terminal has no value for it.
    // Otherwise the caller gets its own copy to free.
    sfree_ptr<char> get_ttymode(const char *mode) override {
        auto it = local_modes.find(mode);
        return sfree_ptr<char>(it == local_modes.end() ? nullptr : dupstr(it->second.c_str()));
    }
};

// Owns the layer and everything it is connected to. A test changes conf, remote_bugs or simple
// first, then calls start() or open_session(), because the layer is made from them there. After
// that rx() plays the server and take() reads the replies.
struct ConnHarness {
    RecordingLogPolicy lp;
    Conf *conf;
    LogState *logctx;
    ConnSsh ssh;
    OutputSeat seat;
    PacketLogSettings pls;
    PacketFramer *bpp;
    PktInQueue in;
    PktOutQueue out;
    bufchain user_input;
    SshLayer *layer = nullptr;
    ConnLayer *cl = nullptr;
    unsigned remote_bugs = 0;
    bool simple = false;

    ConnHarness() {
        // "N" means that a mode is not sent, so the pty request carries only modes a test sets
        // itself.
        conf = ssh_test_conf_new();
        // No mode from the local terminal unless a test asks for one.
        for (const char *m : {"INTR", "ERASE", "ECHO", "ICRNL", "ISIG", "IUTF8", "OPOST"})
            conf_set_str_str(conf, CONF_TerminalModes, m, "N");
        logctx = log_init(&lp, conf);
        // The layer needs a framer to point at, but its packets go to in and out directly and
        // nothing is framed here.
        bpp = ssh2_bare_bpp_new(logctx);
        bpp->pls = &pls;
        bufchain_init(&user_input);
    }
    // The layer goes first, while the queues, framer, log and configuration it points at still
    // exist. Callbacks still pending run before the framer and the log are freed.
    ~ConnHarness() {
        if (layer)
            ssh_ppl_free(layer);
        pq_in_clear(&in);
        pq_out_clear(&out);
        run_callbacks();
        ssh_bpp_free(bpp);
        bufchain_clear(&user_input);
        log_free(logctx);
        conf_free(conf);
    }
    // The destructor frees raw pointers, so a copy would free them a second time.
    ConnHarness(const ConnHarness &) = delete;
    ConnHarness &operator=(const ConnHarness &) = delete;

    // Does by hand what the owner of the layer would do: fills in the shared pointers, joins the
    // queues and queues the first run of the layer's packet processing. When it returns, the
    // opening packets are in out.
    void start() {
        layer = ssh2_connection_new(&ssh, nullptr, simple, conf, "SSH-2.0-Test", &user_input,
                                    &cl);
        layer->bpp = bpp;
        layer->seat = &seat;
        layer->ssh = &ssh;
        layer->logctx = logctx;
        layer->remote_bugs = remote_bugs;
        layer->selfptr = &layer;
        ssh_ppl_setup_queues(layer, &in, &out);
        queue_idempotent_callback(&layer->ic_process_queue);
        run_callbacks();
    }
    // The cast holds because start() made the layer with ssh2_connection_new; before start() there
    // is no layer.
    ssh2_connection_state *state() { return static_cast<ssh2_connection_state *>(layer); }
    ssh2_channel *channel(unsigned localid) {
        // Walks the channel tree by position until index234 returns null past the last entry, and
        // gives null for a number no channel has.
        for (int i = 0; auto *c = static_cast<ssh2_channel *>(index234(state()->channels, i));
             i++)
            if (c->localid == localid)
                return c;
        return nullptr;
    }

    // Queues a packet as if it had come from the server, with the type in p->type and src covering
    // the body alone. The callbacks run before it returns, so a test can look at the result at
    // once.
    void rx(int type, const std::string &body) {
        RxPacket *p = ssh_new_pktin(body.size());
        memcpy(p->data, body.data(), body.size());
        p->type = type;
        p->src = BinarySource(p->data, body.size());
        p->formal_size = body.size();
        pq_push(&in, p);
        run_callbacks();
    }
    void type_keys(const std::string &keys) {
        // The bytes must be in the buffer before the layer is told about them, since the call
        // carries no data itself.
        bufchain_add(&user_input, keys.data(), keys.size());
        cl->got_user_input();
        run_callbacks();
    }
    // Empties out and frees each packet, so a second call returns just what was sent in between.
    // The prefix bytes in front of the body are left out.
    std::vector<Sent> take() {
        std::vector<Sent> v;
        while (TxPacket *p = pq_pop(&out)) {
            v.push_back({p->type, Reader{std::string(reinterpret_cast<char *>(p->data) + p->prefix,
                                                     p->length - p->prefix)}});
            ssh_free_pktout(p);
        }
        return v;
    }
    // Every packet sent since the last take, as type numbers.
    std::vector<int> types() {
        std::vector<int> t;
        for (Sent &s : take())
            t.push_back(s.type);
        return t;
    }
    // The session channel opened and confirmed as the server's channel 7.
    void open_session(uint32_t window = 0x10000, uint32_t maxpkt = 0x8000) {
        start();
        std::vector<Sent> sent = take();
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].type, SSH2_MSG_CHANNEL_OPEN);
        rx(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, u32(256) + u32(7) + u32(window) + u32(maxpkt));
    }
    // Replies to the outstanding requests in order.
    void reply(std::initializer_list<bool> results) {
        for (bool ok : results)
            rx(ok ? SSH2_MSG_CHANNEL_SUCCESS : SSH2_MSG_CHANNEL_FAILURE, u32(256));
    }
    std::string only_ending() const {
        // With no ending or several, the text tells how many there were, so a failed comparison
        // explains itself.
        if (ssh.endings.size() != 1)
            return "(" + std::to_string(ssh.endings.size()) + " endings)";
        return ssh.endings[0].first + ": " + ssh.endings[0].second;
    }
};

// The request name of a CHANNEL_REQUEST and its want-reply flag.
std::pair<std::string, bool> request_of(Sent &s) {
    EXPECT_EQ(s.type, SSH2_MSG_CHANNEL_REQUEST);
    EXPECT_EQ(s.r.u32(), 7u);
    std::string name = s.r.str();
    bool want = s.r.b();
    return {name, want};
}

// Takes the packets by value because reading their names moves the readers. Packets other than
// channel requests are skipped.
std::vector<std::string> request_names(std::vector<Sent> sent) {
    std::vector<std::string> names;
    for (Sent &s : sent)
        if (s.type == SSH2_MSG_CHANNEL_REQUEST)
            names.push_back(request_of(s).first);
    return names;
}

// --- start-up and the main channel's requests ----------------------------

TEST(Connection, SessionOpenPtyEnvShellAndInputOrder) {
    ConnHarness h;
    conf_set_str(h.conf, CONF_TerminalType, "xterm-256color");
    // The output speed comes first, so opcode 129 below carries 9600 and opcode 128 carries 19200.
    conf_set_str(h.conf, CONF_TerminalSpeed, "9600,19200");
    conf_set_int(h.conf, CONF_TermWidth, 132);
    conf_set_int(h.conf, CONF_TermHeight, 43);
    // A leading V gives the value itself: ^? is DEL, 127, while V with nothing after it disables
    // the character. OPOST has A instead, which asks the local terminal, so its value comes from
    // local_modes.
    conf_set_str_str(h.conf, CONF_TerminalModes, "ERASE", "V^?");
    conf_set_str_str(h.conf, CONF_TerminalModes, "INTR", "V");
    conf_set_str_str(h.conf, CONF_TerminalModes, "ECHO", "Vno");
    conf_set_str_str(h.conf, CONF_TerminalModes, "ICRNL", "Von");
    conf_set_str_str(h.conf, CONF_TerminalModes, "ISIG", "V1");
    conf_set_str_str(h.conf, CONF_TerminalModes, "OPOST", "A");
    h.seat.local_modes["OPOST"] = "yes";
    conf_set_str_str(h.conf, CONF_Environment, "AAA", "1");
    conf_set_str_str(h.conf, CONF_Environment, "BBB", "2");
    conf_set_str_str(h.conf, CONF_Environment, "CCC", "3");
    h.start();

    std::vector<Sent> sent = h.take();
    ASSERT_EQ(sent.size(), 1u);
    Reader &open = sent[0].r;
    EXPECT_EQ(open.str(), "session");
    EXPECT_EQ(open.u32(), 256u);     // local id
    EXPECT_EQ(open.u32(), 0x4000u);  // window
    EXPECT_EQ(open.u32(), 0x4000u);  // maximum packet
    EXPECT_TRUE(open.done());
    EXPECT_TRUE(h.lp.contains("Opening main session channel"));

    // Typed before the session is ready: held back.
    h.type_keys("early");
    EXPECT_TRUE(h.take().empty());

    h.rx(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, u32(256) + u32(7) + u32(0x10000) + u32(0x8000));
    EXPECT_EQ(h.seat.sessions_started, 1);
    sent = h.take();
    // The pty request, three variables and the shell leave together, without waiting for replies
    // in between.
    ASSERT_EQ(sent.size(), 5u);
    auto [pty, pty_reply] = request_of(sent[0]);
    EXPECT_EQ(pty, "pty-req");
    EXPECT_TRUE(pty_reply);
    Reader &p = sent[0].r;
    EXPECT_EQ(p.str(), "xterm-256color");
    EXPECT_EQ(p.u32(), 132u);
    EXPECT_EQ(p.u32(), 43u);
    // The two zeros are the width and height in pixels.
    EXPECT_EQ(p.u32(), 0u);
    EXPECT_EQ(p.u32(), 0u);
    // VINTR 1 (no character: 255), VERASE 3 (DEL), ICRNL 36, ISIG 50,
    // ECHO 53 off, OPOST 70 from the local terminal, TTY_OP_ISPEED 128,
    // TTY_OP_OSPEED 129, TTY_OP_END.
    EXPECT_EQ(p.str(), std::string("\x01") + u32(255) + "\x03" + u32(127) + "\x24" + u32(1) +
                           "\x32" + u32(1) + "\x35" + u32(0) + "\x46" + u32(1) + "\x80" +
                           u32(19200) + "\x81" + u32(9600) + std::string(1, '\0'));
    EXPECT_TRUE(p.done());
    for (int i = 1; i <= 3; i++) {
        auto [env, want] = request_of(sent[size_t(i)]);
        EXPECT_EQ(env, "env");
        EXPECT_TRUE(want);
        // i = 1 gives "AAA" with value "1", and i = 3 gives "CCC" with "3".
        EXPECT_EQ(sent[size_t(i)].r.str(), std::string(3, char('A' + i - 1)));
        EXPECT_EQ(sent[size_t(i)].r.str(), std::to_string(i));
    }
    EXPECT_TRUE(h.lp.contains("Sent 3 environment variables"));
    EXPECT_EQ(request_of(sent[4]), (std::pair<std::string, bool>{"shell", true}));

    // In sending order these answer the pty, AAA, BBB and CCC, so the false falls on BBB. The
    // shell's reply is still owed, and the typed text stays back.
    h.reply({true, true, false, true});
    EXPECT_TRUE(h.lp.contains("Allocated pty"));
    EXPECT_TRUE(h.lp.contains("Server refused to set environment variable BBB"));
    EXPECT_EQ(h.seat.err, "Server refused to set all environment variables\r\n");
    EXPECT_TRUE(h.take().empty());

    // The shell's reply is what releases the input typed before the channel existed.
    h.reply({true});
    EXPECT_TRUE(h.lp.contains("Started a shell/command"));
    EXPECT_TRUE(h.cl->get_wants_user_input());
    sent = h.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, SSH2_MSG_CHANNEL_DATA);
    EXPECT_EQ(sent[0].r.u32(), 7u);
    EXPECT_EQ(sent[0].r.str(), "early");
}

TEST(Connection, EnvironmentReplyTexts) {
    struct Case {
        // The replies cover the two variables and leave the shell's outstanding. If all are set,
        // the log alone mentions it; if all are refused, the terminal is told as well. The mixed
        // outcome is in the test above.
        std::vector<bool> replies;
        const char *terminal;
        const char *log;
    } cases[] = {
        {{true, true}, "", "All environment variables successfully set"},
        {{false, false}, "Server refused to set environment variables\r\n",
         "All environment variables refused"},
    };
    for (const Case &c : cases) {
        ConnHarness h;
        conf_set_bool(h.conf, CONF_NoPTY, true);
        conf_set_str_str(h.conf, CONF_Environment, "X", "1");
        conf_set_str_str(h.conf, CONF_Environment, "Y", "2");
        h.open_session();
        EXPECT_EQ(request_names(h.take()), (std::vector<std::string>{"env", "env", "shell"}));
        for (bool ok : c.replies)
            h.reply({ok});
        EXPECT_EQ(h.seat.err, c.terminal);
        EXPECT_TRUE(h.lp.contains(c.log)) << c.log;
    }
}

TEST(Connection, CommandSubsystemAndFallback) {
    struct Case {
        const char *command;
        bool subsystem;
        const char *fallback;
        // One entry for each request the client is expected to make. A null ending means the
        // session starts.
        std::vector<bool> replies;
        std::vector<std::string> requests;
        const char *ending;
    } cases[] = {
        {"uname -a", false, "", {true}, {"exec"}, nullptr},
        {"", false, "", {false}, {"shell"}, "sw_abort: Server refused to start a shell/command"},
        // SFTP mode: the subsystem, else the server program by exec.
        {"sftp", true, "/usr/lib/openssh/sftp-server", {false, true}, {"subsystem", "exec"},
         nullptr},
        {"sftp", true, "/x", {false, false}, {"subsystem", "exec"},
         "sw_abort: Server refused to start a shell/command"},
    };
    for (const Case &c : cases) {
        ConnHarness h;
        conf_set_bool(h.conf, CONF_NoPTY, true);
        conf_set_str(h.conf, CONF_RemoteCommand, c.command);
        conf_set_bool(h.conf, CONF_RemoteCommandIsSubsystem, c.subsystem);
        conf_set_str(h.conf, CONF_RemoteCommandFallback, c.fallback);
        h.open_session();
        std::vector<std::string> names;
        // take() must give exactly one packet each time: the fallback is not sent until the first
        // request has been refused.
        for (bool ok : c.replies) {
            std::vector<Sent> sent = h.take();
            ASSERT_EQ(sent.size(), 1u);
            names.push_back(request_of(sent[0]).first);
            if (names.back() == "subsystem") {
                EXPECT_EQ(sent[0].r.str(), c.command);
            } else if (names.back() == "exec") {
                // An exec as the first request carries the command itself. As the second one it
                // carries the fallback, because the first was the subsystem.
                EXPECT_EQ(sent[0].r.str(), names.size() == 1 ? c.command : c.fallback);
            }
            h.reply({ok});
        }
        EXPECT_EQ(names, c.requests);
        if (c.ending) {
            EXPECT_EQ(h.only_ending(), c.ending);
        } else {
            EXPECT_TRUE(h.ssh.endings.empty());
            EXPECT_TRUE(h.lp.contains("Started a shell/command"));
        }
        if (c.requests.size() == 2) {
            EXPECT_TRUE(h.lp.contains("Primary command failed; attempting fallback"));
        }
    }
}

TEST(Connection, PtyRefusedNoPtyAndWindowChange) {
    {
        ConnHarness h;
        h.open_session();
        h.take();
        h.cl->terminal_size(100, 30); // a pty was asked for: sent
        std::vector<Sent> sent = h.take();
        ASSERT_EQ(sent.size(), 1u);
        // The false says that no reply is wanted, so a size change adds nothing to the replies the
        // server owes. The next reply still belongs to the pty request.
        EXPECT_EQ(request_of(sent[0]), (std::pair<std::string, bool>{"window-change", false}));
        EXPECT_EQ(sent[0].r.u32(), 100u);
        EXPECT_EQ(sent[0].r.u32(), 30u);
        h.reply({false});
        EXPECT_EQ(h.seat.err, "Server refused to allocate pty\r\n");
        // With no remote terminal to echo and edit the line, both have to happen locally.
        EXPECT_TRUE(h.cl->ldisc_option(LD_ECHO));
        EXPECT_TRUE(h.cl->ldisc_option(LD_EDIT));
    }
    {
        ConnHarness h;
        conf_set_bool(h.conf, CONF_NoPTY, true);
        h.open_session();
        EXPECT_EQ(request_names(h.take()), (std::vector<std::string>{"shell"}));
        // No pty was asked for, so there is no remote terminal whose size could change.
        h.cl->terminal_size(100, 30);
        EXPECT_TRUE(h.take().empty());
    }
}

TEST(Connection, SpecialsEofBeforeShellSignalsBreak) {
    ConnHarness h;
    conf_set_bool(h.conf, CONF_NoPTY, true);
    h.open_session();
    h.take();
    h.layer->special_cmd(SPECIAL_EOF, 0);
    EXPECT_TRUE(h.take().empty()); // held until the shell starts
    h.reply({true});
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_EOF}));
    // After EOF nothing more can be sent, so input is no longer wanted.
    EXPECT_FALSE(h.cl->get_wants_user_input());

    h.layer->special_cmd(SPECIAL_BREAK, 0);
    h.layer->special_cmd(SPECIAL_SIGINT, 0);
    h.layer->special_cmd(SPECIAL_SIGUSR2, 0);
    h.layer->special_cmd(SPECIAL_SEP, 0); // not a command: nothing
    std::vector<Sent> sent = h.take();
    // Three packets for four commands. Break and the signals ask for no reply.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(request_of(sent[0]), (std::pair<std::string, bool>{"break", false}));
    // The break length, 0.
    EXPECT_EQ(sent[0].r.u32(), 0u);
    EXPECT_EQ(request_of(sent[1]), (std::pair<std::string, bool>{"signal", false}));
    EXPECT_EQ(sent[1].r.str(), "INT");
    request_of(sent[2]);
    EXPECT_EQ(sent[2].r.str(), "USR2");
    EXPECT_TRUE(h.lp.contains("Sent signal SIGUSR2"));

    // Goes out as an IGNORE message of the connection itself, not as a request on the channel.
    h.layer->special_cmd(SPECIAL_NOP, 0);
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_IGNORE}));
}

TEST(Connection, SpecialsMenu) {
    ConnHarness h;
    h.open_session();
    std::vector<std::pair<std::string, int>> menu;
    // The lambda captures nothing, and the vector reaches it through ctx. A null text, which an
    // entry without a label may have, becomes an empty string.
    h.layer->get_specials(
        [](void *ctx, const char *text, SessionSpecialCode code, int) {
            static_cast<std::vector<std::pair<std::string, int>> *>(ctx)->emplace_back(
                text ? text : "", code);
        },
        &menu);
    // Entry 6 opens the submenu and entry 15 closes it, with SIGUSR2 at 14 as the last entry
    // inside. A separator and the IGNORE message follow outside it.
    ASSERT_EQ(menu.size(), 18u);
    EXPECT_EQ(menu[0], (std::pair<std::string, int>{"Break", SPECIAL_BREAK}));
    EXPECT_EQ(menu[1], (std::pair<std::string, int>{"SIGINT (Interrupt)", SPECIAL_SIGINT}));
    EXPECT_EQ(menu[6], (std::pair<std::string, int>{"More signals", SPECIAL_SUBMENU}));
    EXPECT_EQ(menu[14], (std::pair<std::string, int>{"SIGUSR2", SPECIAL_SIGUSR2}));
    EXPECT_EQ(menu[15].second, SPECIAL_EXITMENU);
    EXPECT_EQ(menu[16].second, SPECIAL_SEP);
    EXPECT_EQ(menu[17], (std::pair<std::string, int>{"IGNORE message", SPECIAL_NOP}));
}

// --- exit status and signals -------------------------------------------------

TEST(Connection, ExitStatusAndSignals) {
    // The code is 128 plus the signal's number: SEGV, 11, gives 139 and USR1, 30 in the BSD
    // numbering, gives 158. A name that isn't known gives plain 128. Of the numeric forms, 9 gives
    // 137, while 200 and 0x7FFFFFFF stay at 128; the latter would overflow an int if it were
    // added.
    struct Case {
        std::string request;
        std::string body;
        int code;
        const char *log;
    } cases[] = {
        {"exit-status", u32(42), 42, "Session sent command exit status 42"},
        {"exit-signal", str("USR1") + boolean(false) + str("") + str(""), 158,
         "Session exited on signal SIGUSR1"},
        {"exit-signal", str("SEGV") + boolean(true) + str("oops") + str("en"), 139,
         "Session exited on signal SIGSEGV (core dumped) (oops)"},
        {"exit-signal", str("FOO") + boolean(false) + str("") + str(""), 128,
         "Session exited on unrecognised signal \"FOO\""},
        // The server's texts pass the control-character filter.
        {"exit-signal", str("F\x1b[2JOO\x07") + boolean(false) + str("o\x1b]0;x\x07ops\x08") +
             str(""), 128, "Session exited on unrecognised signal \"FOO\" (oops)"},
        // The numeric form some old servers send.
        {"exit-signal", u32(9) + boolean(false) + str("") + str(""), 137,
         "Session exited on signal 9"},
        {"exit-signal", u32(200) + boolean(false) + str("") + str(""), 128,
         "Session exited on signal 200"},
        {"exit-signal", u32(0x7FFFFFFF) + boolean(false) + str("") + str(""), 128,
         "Session exited on signal 2147483647"},
    };
    for (const Case &c : cases) {
        ConnHarness h;
        conf_set_bool(h.conf, CONF_NoPTY, true);
        h.open_session();
        h.reply({true});
        h.take();
        // The request wants a reply, so each case also shows that it was understood: SUCCESS comes
        // back, for the unknown signals too.
        h.rx(SSH2_MSG_CHANNEL_REQUEST, u32(256) + str(c.request) + boolean(true) + c.body);
        EXPECT_EQ(h.ssh.exitcode, c.code) << c.log;
        EXPECT_TRUE(h.lp.contains(c.log)) << c.log;
        EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_SUCCESS}));
    }
}

TEST(Connection, ServerRequestsAClientRefuses) {
    ConnHarness h;
    h.open_session();
    h.take();
    // The mode string holds opcode 1 and two of the four bytes of its value, so decoding runs out
    // of data.
    const std::string bad_modes = str("vt100") + u32(80) + u32(24) + u32(0) + u32(0) +
                                  str(std::string("\x01\x00\x00", 3));
    // A client runs nothing for the server, so shell and exec are refused. The exit-signal body
    // ends after the name, with its flag and texts missing, and counts as refused too.
    for (std::string body : {str("shell") + boolean(true), str("exec") + boolean(true) + str("ls"),
                             str("pty-req") + boolean(true) + bad_modes,
                             str("exit-signal") + boolean(true) + str("x"),
                             str("nonsense") + boolean(true)}) {
        h.rx(SSH2_MSG_CHANNEL_REQUEST, u32(256) + body);
        EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_FAILURE}));
    }
    EXPECT_TRUE(h.lp.contains("Unable to decode terminal mode string"));
    // The same unknown request without the reply flag is dropped in silence.
    h.rx(SSH2_MSG_CHANNEL_REQUEST, u32(256) + str("nonsense") + boolean(false));
    EXPECT_TRUE(h.take().empty());
}

// --- windows ----------------------------------------------------------------

TEST(Connection, OutgoingWindowPacketSizeAndSaturation) {
    ConnHarness h;
    conf_set_bool(h.conf, CONF_NoPTY, true);
    // The server grants a window of 1000 bytes and packets of at most 100.
    h.open_session(1000, 100);
    h.reply({true});
    h.take();
    h.type_keys(std::string(250, 'a'));
    std::vector<Sent> sent = h.take();
    ASSERT_EQ(sent.size(), 3u);
    std::vector<size_t> lens;
    for (Sent &s : sent) {
        EXPECT_EQ(s.r.u32(), 7u);
        lens.push_back(s.r.str().size());
    }
    // 250 bytes are cut at the packet limit, and 750 bytes of window are left.
    EXPECT_EQ(lens, (std::vector<size_t>{100, 100, 50}));
    h.type_keys(std::string(800, 'b'));
    // Seven packets of 100 and one of 50 use up the window. Of the 800 bytes typed, 50 have to
    // wait.
    EXPECT_EQ(h.take().size(), 8u); // the window's last 750 bytes
    EXPECT_EQ(h.cl->stdin_backlog(), 50u);
    // Two huge adjustments: the window stops at 2^32-1 instead of wrapping.
    h.rx(SSH2_MSG_CHANNEL_WINDOW_ADJUST, u32(256) + u32(0xFFFFFFF0u));
    EXPECT_EQ(h.take().size(), 1u);
    EXPECT_EQ(h.cl->stdin_backlog(), 0u);
    h.rx(SSH2_MSG_CHANNEL_WINDOW_ADJUST, u32(256) + u32(0xFFFFFFF0u));
    EXPECT_EQ(h.channel(256)->remwindow, 0xFFFFFFFFu);
}

TEST(Connection, IncomingWindowAdjustmentsAndProbes) {
    struct Case {
        // With the bug flag set the layer must not send its probe, a channel request with a
        // made-up name whose reply shows that the server has caught up.
        unsigned bugs;
        bool probe;
    } cases[] = {{0, true}, {BUG_CHOKES_ON_WINADJ, false}};
    for (const Case &c : cases) {
        ConnHarness h;
        h.remote_bugs = c.bugs;
        conf_set_bool(h.conf, CONF_NoPTY, true);
        h.open_session();
        h.reply({true});
        h.take();
        // Less than half the window used: no adjustment yet.
        h.rx(SSH2_MSG_CHANNEL_DATA, u32(256) + str(std::string(8000, 'x')));
        EXPECT_TRUE(h.take().empty());
        // Extended data of an unknown kind delivers nothing but uses window.
        h.rx(SSH2_MSG_CHANNEL_EXTENDED_DATA, u32(256) + u32(2) + str(std::string(192, 'y')));
        EXPECT_EQ(h.seat.out, std::string(8000, 'x'));
        EXPECT_EQ(h.seat.err, "");
        std::vector<Sent> sent = h.take();
        // The probe goes first, so the server answers it before it has seen the new window.
        ASSERT_EQ(sent.size(), c.probe ? 2u : 1u);
        if (c.probe) {
            EXPECT_EQ(request_of(sent[0]), (std::pair<std::string, bool>{WINADJ_REQUEST_NAME, true}));
        }
        Sent &adj = sent.back();
        EXPECT_EQ(adj.type, SSH2_MSG_CHANNEL_WINDOW_ADJUST);
        EXPECT_EQ(adj.r.u32(), 7u);
        // Gives back precisely the 8192 bytes that were used.
        EXPECT_EQ(adj.r.u32(), 8192u);
        EXPECT_EQ(h.channel(256)->throttle_state,
                  c.probe ? ThrottleState::UNTHROTTLED : ThrottleState::THROTTLED);
        if (c.probe) {
            h.reply({false}); // the server does not know the probe: as good
            // The 8192 bytes count as received by the server once the probe is answered, which
            // makes 8192 + 8192 = 16384.
            EXPECT_EQ(h.channel(256)->remlocwin, 16384);
        }
    }
}

TEST(Connection, WindowGrowsWhileTheServerKeepsItFull) {
    ConnHarness h;
    conf_set_bool(h.conf, CONF_NoPTY, true);
    h.open_session();
    h.reply({true});
    h.take();
    // The server uses the whole window before the probe comes back: the
    // window this side aims for grows by 16 KiB.
    h.rx(SSH2_MSG_CHANNEL_DATA, u32(256) + str(std::string(16384, 'x')));
    EXPECT_EQ(h.channel(256)->locmaxwin, 32768);
    std::vector<Sent> sent = h.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].r.u32(), 7u);
    // The target is now 16384 + 16384 = 32768 and nothing of the old window is left, so the
    // adjustment is the whole target.
    EXPECT_EQ(sent[1].r.u32(), 32768u);
}

TEST(Connection, BacklogThrottlesTheConnection) {
    ConnHarness h;
    conf_set_bool(h.conf, CONF_NoPTY, true);
    h.open_session();
    h.reply({true});
    h.take();
    h.seat.backlog = 20000; // more than the window: stop reading
    // 9000 bytes are over half the window, so an adjustment would be due. The backlog holds it
    // back and stops the network as well.
    h.rx(SSH2_MSG_CHANNEL_DATA, u32(256) + str(std::string(9000, 'x')));
    EXPECT_EQ(h.ssh.throttle, 1);
    EXPECT_TRUE(h.take().empty());
    h.cl->stdout_unthrottle(20000); // still above the window
    EXPECT_EQ(h.ssh.throttle, 1);
    // With the backlog gone the hold is released, and the adjustment that was withheld goes out.
    h.cl->stdout_unthrottle(0);
    EXPECT_EQ(h.ssh.throttle, 0);
    std::vector<Sent> sent = h.take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().type, SSH2_MSG_CHANNEL_WINDOW_ADJUST);
}

TEST(Connection, SimpleConnectionUsesOneBigWindow) {
    ConnHarness h;
    h.simple = true;
    conf_set_bool(h.conf, CONF_NoPTY, true);
    // Uses start() rather than open_session(), because the window to be checked is in the OPEN
    // packet.
    h.start();
    std::vector<Sent> sent = h.take();
    ASSERT_EQ(sent.size(), 1u);
    // Reads past the channel type, and the next line past the number, to reach the window.
    sent[0].r.str();
    sent[0].r.u32();
    EXPECT_EQ(sent[0].r.u32(), 0x7FFFFFFFu);
    h.rx(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, u32(256) + u32(7) + u32(0x10000) + u32(0x8000));
    // The server is told that the connection is a simple one before the shell is asked for.
    EXPECT_EQ(request_names(h.take()),
              (std::vector<std::string>{SIMPLE_REQUEST_NAME, "shell"}));
    h.reply({true});
    h.seat.backlog = 1; // anything held stops the network
    h.rx(SSH2_MSG_CHANNEL_DATA, u32(256) + str("x"));
    EXPECT_EQ(h.ssh.throttle, 1);
}

// --- EOF and close ------------------------------------------------------------

TEST(Connection, EofThenCloseEndsTheSession) {
    ConnHarness h;
    conf_set_bool(h.conf, CONF_NoPTY, true);
    h.open_session();
    h.reply({true});
    h.take();
    h.rx(SSH2_MSG_CHANNEL_DATA, u32(256) + str("bye\n"));
    h.rx(SSH2_MSG_CHANNEL_REQUEST, u32(256) + str("exit-status") + boolean(false) + u32(3));
    h.rx(SSH2_MSG_CHANNEL_EOF, u32(256));
    // Our EOF answers theirs; the CLOSE waits for theirs.
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_EOF, SSH2_MSG_CHANNEL_CLOSE}));
    EXPECT_TRUE(h.lp.contains("Sent EOF message"));
    // This side has sent both its messages, but the session isn't over until the server's CLOSE
    // arrives.
    EXPECT_TRUE(h.ssh.endings.empty());
    h.rx(SSH2_MSG_CHANNEL_CLOSE, u32(256));
    EXPECT_TRUE(h.take().empty());
    EXPECT_TRUE(h.lp.contains("Main session channel closed"));
    // The main channel was the only one, so its removal closes the connection.
    EXPECT_EQ(h.only_ending(), "user_close: All channels closed");
    EXPECT_EQ(h.ssh.exitcode, 3);
    EXPECT_EQ(h.seat.out, "bye\n");
    EXPECT_EQ(count234(h.state()->channels), 0);
}

TEST(Connection, CloseWaitsForOutstandingRequests) {
    ConnHarness h;
    conf_set_bool(h.conf, CONF_NoPTY, true);
    h.open_session();
    h.reply({true});
    h.take();
    // A window probe is outstanding when the server's EOF arrives.
    h.rx(SSH2_MSG_CHANNEL_DATA, u32(256) + str(std::string(9000, 'x')));
    // 9000 bytes pass half the window, so the probe and the adjustment are sent.
    EXPECT_EQ(h.take().size(), 2u);
    h.rx(SSH2_MSG_CHANNEL_EOF, u32(256));
    // EOF can go at once. CLOSE can't, because the reply to the probe would then arrive for a
    // channel that is already closed.
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_EOF}));
    // Any reply settles the probe, success as well as failure.
    h.reply({true});
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_CLOSE}));
}

TEST(Connection, CloseBeforeTheShellReplyFailsTheRequest) {
    ConnHarness h;
    conf_set_bool(h.conf, CONF_NoPTY, true);
    h.open_session();
    h.take();
    h.type_keys("never sent");
    h.rx(SSH2_MSG_CHANNEL_CLOSE, u32(256));
    // No data packet comes before the EOF: the typed text was waiting for the shell and is
    // dropped.
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_EOF, SSH2_MSG_CHANNEL_CLOSE}));
    // Only the first ending matters here, since closing the main channel may add others after it.
    // The shell request still open counts as refused, because its reply can't come any more.
    ASSERT_GE(h.ssh.endings.size(), 1u);
    EXPECT_EQ(h.ssh.endings[0],
              (std::pair<std::string, std::string>{"sw_abort",
                                                   "Server refused to start a shell/command"}));
}

TEST(Connection, LateReplyBugKeepsRequestsAcrossClose) {
    ConnHarness h;
    // Set before the session opens. Without it the test above shows the outstanding request
    // failing and CLOSE going out at once.
    h.remote_bugs = BUG_SENDS_LATE_REQUEST_REPLY;
    conf_set_bool(h.conf, CONF_NoPTY, true);
    h.open_session();
    h.take();
    h.rx(SSH2_MSG_CHANNEL_CLOSE, u32(256));
    // EOF goes at once; CLOSE waits for the shell reply the server owes.
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_EOF}));
    h.reply({true});
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_CLOSE}));
    // Both sides have now sent CLOSE and no reply is owed, so the channel is freed.
    EXPECT_EQ(count234(h.state()->channels), 0);
}

TEST(Connection, ClosingChannelTakesNoDataAndGetsNoRequests) {
    ConnHarness h;
    h.remote_bugs = BUG_SENDS_LATE_REQUEST_REPLY;
    // A pty is asked for here, so the replies owed are two, and a size change would normally be
    // sent. That makes the silence below a result of the closing.
    h.open_session();
    h.take();
    h.rx(SSH2_MSG_CHANNEL_DATA, u32(256) + str("before "));
    h.rx(SSH2_MSG_CHANNEL_CLOSE, u32(256));
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_EOF}));
    // The channel lives on for the replies the server owes; what else comes
    // for it is dropped, and nothing new is asked of it.
    h.rx(SSH2_MSG_CHANNEL_DATA, u32(256) + str("after"));
    h.cl->terminal_size(100, 30);
    h.layer->special_cmd(SPECIAL_BREAK, 0);
    EXPECT_TRUE(h.take().empty());
    EXPECT_EQ(h.seat.out, "before ");
    // The pty's reply and the shell's. CLOSE waits for the second of them.
    h.reply({true, true});
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_CLOSE}));
}

TEST(Connection, MainChannelOpenRefused) {
    ConnHarness h;
    h.start();
    h.take();
    h.rx(SSH2_MSG_CHANNEL_OPEN_FAILURE, u32(256) + u32(2) + str("nope") + str("en"));
    // Reason 2 is the protocol's "connect failed". The server's own text is added in brackets.
    EXPECT_EQ(h.only_ending(), "sw_abort: Server refused to open main channel: Connect failed [nope]");
    EXPECT_EQ(count234(h.state()->channels), 0);
}

TEST(Connection, NoShellKeepsTheConnection) {
    ConnHarness h;
    conf_set_bool(h.conf, CONF_SshNoShell, true);
    // No channel is opened, and a connection without channels isn't ended for that. The backlog of
    // a main channel that doesn't exist reads as 0.
    h.start();
    EXPECT_TRUE(h.take().empty());
    EXPECT_TRUE(h.ssh.endings.empty());
    EXPECT_EQ(h.cl->stdin_backlog(), 0u);
}

// --- channel opens, global requests, protocol errors ------------------------------

TEST(Connection, RefusedChannelOpens) {
    struct Case {
        // extra is what follows the fields common to all channel opens, and reason is the code
        // sent back: 1 for prohibited and 3 for an unknown channel type. A maximum packet size of
        // 0 is refused with a text of its own, whatever the type.
        std::string type, extra;
        uint32_t maxpkt;
        uint32_t reason;
        const char *text;
    } cases[] = {
        {"x11", str("127.0.0.1") + u32(5000), 0x8000, 1, "X11 forwarding is not enabled"},
        {"forwarded-tcpip", str("0.0.0.0") + u32(2222) + str("10.0.0.1") + u32(4000), 0x8000, 1,
         "Remote port is not recognised"},
        {AGENT_CHANNEL_TYPE, "", 0x8000, 1, "Agent forwarding is not enabled"},
        {"direct-tcpip", "", 0x8000, 3, "Unsupported channel type requested"},
        {"session", "", 0, 1, "maximum packet size of 0 not permitted"},
    };
    for (const Case &c : cases) {
        ConnHarness h;
        h.open_session();
        h.take();
        h.rx(SSH2_MSG_CHANNEL_OPEN, str(c.type) + u32(33) + u32(0x10000) + u32(c.maxpkt) + c.extra);
        std::vector<Sent> sent = h.take();
        ASSERT_EQ(sent.size(), 1u) << c.type;
        EXPECT_EQ(sent[0].type, SSH2_MSG_CHANNEL_OPEN_FAILURE);
        // 33 is the number the server gave its side. The failure names that one, because no number
        // was assigned here.
        EXPECT_EQ(sent[0].r.u32(), 33u);
        EXPECT_EQ(sent[0].r.u32(), c.reason);
        EXPECT_EQ(sent[0].r.str(), c.text);
        EXPECT_EQ(sent[0].r.str(), "en");
        EXPECT_TRUE(h.lp.contains(std::string("Rejected channel open: ") + c.text));
        // Just the main channel is left, so a refused open leaves no entry behind.
        EXPECT_EQ(count234(h.state()->channels), 1);
    }
}

TEST(Connection, GlobalRequestsAndRemoteForwardings) {
    ConnHarness h;
    h.open_session();
    h.take();
    // A global request that isn't known is refused if it wants a reply and ignored if it doesn't,
    // as the next one shows.
    h.rx(SSH2_MSG_GLOBAL_REQUEST, str("keepalive@openssh.com") + boolean(true));
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_REQUEST_FAILURE}));
    h.rx(SSH2_MSG_GLOBAL_REQUEST, str("hostkeys-00@openssh.com") + boolean(false) + str("k"));
    EXPECT_TRUE(h.take().empty());

    ssh_rportfwd *a = h.cl->rportfwd_alloc("", 2222, "no-such-host.invalid", 22, 0, "port 2222",
                                           nullptr, nullptr);
    ssh_rportfwd *b = h.cl->rportfwd_alloc("", 3333, "localhost", 80, 0, "port 3333", nullptr,
                                           nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Listening port 2222 is taken, so the different destination doesn't help. No packet is sent
    // for it either: take() below finds just two.
    EXPECT_EQ(h.cl->rportfwd_alloc("", 2222, "elsewhere", 1, 0, "again", nullptr, nullptr),
              nullptr);
    std::vector<Sent> sent = h.take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, SSH2_MSG_GLOBAL_REQUEST);
    EXPECT_EQ(sent[0].r.str(), "tcpip-forward");
    EXPECT_TRUE(sent[0].r.b());
    EXPECT_EQ(sent[0].r.str(), "");
    EXPECT_EQ(sent[0].r.u32(), 2222u);
    // Replies match the requests in order.
    h.rx(SSH2_MSG_REQUEST_SUCCESS, "");
    h.rx(SSH2_MSG_REQUEST_FAILURE, "");
    EXPECT_TRUE(h.lp.contains("Remote port forwarding from port 2222 enabled"));
    EXPECT_TRUE(h.lp.contains("Remote port forwarding from port 3333 refused"));
    // The refused one is gone; the accepted one takes a connection, whose
    // destination cannot be resolved.
    h.rx(SSH2_MSG_CHANNEL_OPEN, str("forwarded-tcpip") + u32(40) + u32(0x10000) + u32(0x8000) +
                                    str("") + u32(2222) + str("10.0.0.1") + u32(4000));
    sent = h.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, SSH2_MSG_CHANNEL_OPEN_FAILURE);
    sent[0].r.u32();
    // Reason 2, connect failed: the forwarding was recognised, and it was the onward connection
    // that didn't come about.
    EXPECT_EQ(sent[0].r.u32(), 2u);
    EXPECT_EQ(sent[0].r.str(), "Port open failed");
    // Removes the forwarding that is left. The server is asked to cancel it without a reply, so
    // nothing is added to the list of replies awaited.
    h.cl->rportfwd_remove(a);
    sent = h.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].r.str(), "cancel-tcpip-forward");
    EXPECT_FALSE(sent[0].r.b());
}

TEST(Connection, ProtocolErrors) {
    struct Case {
        // Runs with the session channel open and its shell request unanswered, which is the one
        // reply the server still owes.
        std::function<void(ConnHarness &)> act;
        const char *message;
    } cases[] = {
        {[](ConnHarness &h) { h.rx(SSH2_MSG_CHANNEL_DATA, u32(999) + str("x")); },
         "Received SSH2_MSG_CHANNEL_DATA for nonexistent channel 999"},
        {[](ConnHarness &h) {
             h.rx(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, u32(256) + u32(1) + u32(1) + u32(1));
         },
         "Received SSH2_MSG_CHANNEL_OPEN_CONFIRMATION for open channel 256"},
        {[](ConnHarness &h) { h.rx(SSH2_MSG_REQUEST_SUCCESS, ""); },
         "Received SSH2_MSG_REQUEST_SUCCESS with no outstanding global request"},
        {[](ConnHarness &h) {
             // The first reply answers the shell request, and the second has nothing left to
             // answer.
             h.reply({true});
             h.reply({true});
         },
         "Received SSH2_MSG_CHANNEL_SUCCESS for channel 256 with no outstanding channel request"},
        {[](ConnHarness &h) { h.rx(SSH2_MSG_USERAUTH_SUCCESS, ""); },
         "Received unexpected connection-layer packet, type 52 (SSH2_MSG_USERAUTH_SUCCESS)"},
    };
    for (const Case &c : cases) {
        ConnHarness h;
        conf_set_bool(h.conf, CONF_NoPTY, true);
        h.open_session();
        c.act(h);
        ASSERT_FALSE(h.ssh.endings.empty()) << c.message;
        // Further endings may follow, so the first one is compared.
        EXPECT_EQ(h.ssh.endings[0], (std::pair<std::string, std::string>{"proto_error", c.message}));
    }
    // Needs a channel that is still unconfirmed, so it calls start() and sends the confirmation
    // itself. With a maximum packet size of 0 no data could ever be sent.
    ConnHarness h;
    h.start();
    h.rx(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, u32(256) + u32(7) + u32(100) + u32(0));
    EXPECT_EQ(h.only_ending(), "proto_error: Received SSH2_MSG_CHANNEL_OPEN_CONFIRMATION for "
                               "channel 256 with zero maximum packet size");
}

// --- channel numbers, zombies, terminal modes ---------------------------------------

unsigned id_of(void *e) { return *static_cast<unsigned *>(e); }
// Orders by the number behind the pointer. It compares rather than subtracts, because an unsigned
// difference wraps. The search for a free number relies on this order.
int cmp_ids(void *a, void *b) {
    unsigned x = *static_cast<unsigned *>(a), y = *static_cast<unsigned *>(b);
    return x < y ? -1 : x > y ? +1 : 0;
}

TEST(ChannelNumbers, LowestFreeFrom256) {
    struct Case {
        std::vector<unsigned> used;
        unsigned next;
    } cases[] = {
        {{}, 256}, {{256, 257, 259}, 258}, {{257}, 256}, {{256, 257, 258}, 259},
    };
    for (const Case &c : cases) {
        tree234 *t = newtree234(cmp_ids);
        // The tree stores pointers to these elements, so the vector must not grow or go away while
        // the tree is in use.
        std::vector<unsigned> ids = c.used;
        for (unsigned &id : ids)
            add234(t, &id);
        EXPECT_EQ(alloc_channel_id_general(t, id_of), c.next);
        freetree234(t);
    }
    // A long run with one gap deep inside the tree.
    tree234 *t = newtree234(cmp_ids);
    std::vector<unsigned> ids;
    // 256 to 1255 without 999 makes 999 entries. The vector is filled completely before any
    // address goes into the tree, as push_back may move its elements.
    for (unsigned i = 256; i < 1256; i++)
        if (i != 999)
            ids.push_back(i);
    for (unsigned &id : ids)
        add234(t, &id);
    EXPECT_EQ(alloc_channel_id_general(t, id_of), 999u);
    freetree234(t);
}

// A local end that does nothing but append its events to the caller's string, which has to outlive
// it.
struct TestChannel final : Channel {
    std::string *log;
    explicit TestChannel(std::string *l) : log(l) {}
    void open_confirmation() override { *log += "confirmed;"; }
    void open_failure(const char *e) override { *log += std::string("failed:") + e + ";"; }
    size_t send(bool, const void *, size_t) override { return 0; }
    void send_eof() override {}
    void set_input_wanted(bool) override {}
    sfree_ptr<char> log_close_msg() override {
        return sfree_ptr<char>(dupstr("test channel closed"));
    }
};

TEST(ChannelNumbers, ReusedAfterCloseAndZombieClosesAtOnce) {
    ConnHarness h;
    // With no main channel the first number, 256, is free for the channel opened here.
    conf_set_bool(h.conf, CONF_SshNoShell, true);
    h.start();
    std::string log;
    ConnChannel *sc = h.cl->lportfwd_open("[::1]", 80, "test", nullptr, new TestChannel(&log));
    std::vector<Sent> sent = h.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].r.str(), "direct-tcpip");
    EXPECT_EQ(sent[0].r.u32(), 256u);
    sent[0].r.u32();
    sent[0].r.u32();
    // The brackets around the IPv6 address are notation and don't go on the wire.
    EXPECT_EQ(sent[0].r.str(), "::1");
    EXPECT_EQ(sent[0].r.u32(), 80u);
    // No details of the connecting peer were given, so the originator is a zero address and port.
    EXPECT_EQ(sent[0].r.str(), "0.0.0.0");
    EXPECT_EQ(sent[0].r.u32(), 0u);
    h.rx(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION, u32(256) + u32(9) + u32(100) + u32(100));
    EXPECT_EQ(log, "confirmed;");
    // The local end goes: a zombie closes the channel straight away.
    sc->initiate_close("broken pipe");
    EXPECT_TRUE(h.lp.contains("test channel closed due to local error: broken pipe"));
    // CLOSE goes without an EOF in front, since there is no local end left to finish sending.
    EXPECT_EQ(h.types(), (std::vector<int>{SSH2_MSG_CHANNEL_CLOSE}));
    // Data for a zombie is dropped without a protocol error, because its number is still in the
    // tree until the server's CLOSE.
    h.rx(SSH2_MSG_CHANNEL_DATA, u32(256) + str("discarded"));
    h.rx(SSH2_MSG_CHANNEL_CLOSE, u32(256));
    EXPECT_EQ(count234(h.state()->channels), 0);
    EXPECT_TRUE(h.ssh.endings.empty()); // SshNoShell: the connection stays
    h.cl->session_open(new TestChannel(&log));
    sent = h.take();
    ASSERT_EQ(sent.size(), 1u);
    sent[0].r.str();
    // The number of the channel just freed is given out again.
    EXPECT_EQ(sent[0].r.u32(), 256u);
}

TEST(TerminalModes, EncodingsAndDecoding) {
    ssh_ttymodes m;
    // Opcode 3 is VERASE and 53 is ECHO. The speeds have indexes of their own, which the writer
    // turns into the opcodes of each protocol version.
    m.have_mode[3] = true;
    m.mode_val[3] = 127;
    m.have_mode[53] = true;
    m.mode_val[53] = 1;
    m.have_mode[TTYMODE_ISPEED] = m.have_mode[TTYMODE_OSPEED] = true;
    m.mode_val[TTYMODE_ISPEED] = 19200;
    m.mode_val[TTYMODE_OSPEED] = 9600;
    strbuf *sb2 = strbuf_new(), *sb1 = strbuf_new();
    write_ttymodes_to_packet(sb2, 2, m);
    write_ttymodes_to_packet(sb1, 1, m);
    EXPECT_EQ(std::string(sb2->s, sb2->len), std::string("\x03") + u32(127) + "\x35" + u32(1) +
                                                 "\x80" + u32(19200) + "\x81" + u32(9600) +
                                                 std::string(1, '\0'));
    // SSH-1: one-byte values below 128, speeds as 192 and 193.
    EXPECT_EQ(std::string(sb1->s, sb1->len), std::string("\x03\x7f\x35\x01", 4) + "\xc0" +
                                                 u32(19200) + "\xc1" + u32(9600) +
                                                 std::string(1, '\0'));
    BinarySource src2(sb2->s, sb2->len);
    ssh_ttymodes back = read_ttymodes_from_packet(&src2, 2);
    // The terminating zero byte has been read as well.
    EXPECT_EQ(get_avail(&src2), 0u);
    for (int i = 0; i < TTYMODE_LIMIT; i++) {
        EXPECT_EQ(back.have_mode[i], m.have_mode[i]) << i;
        // Compared for the unset modes too, so decoding has to leave their values at zero.
        EXPECT_EQ(back.mode_val[i], m.mode_val[i]) << i;
    }
    // An SSH-1 mode string is read up to its speeds, whose opcodes lie
    // past the decodable range.
    BinarySource src1(sb1->s, sb1->len);
    back = read_ttymodes_from_packet(&src1, 1);
    // Opcode 192 has been read and stops the decoding. Left over are its 4-byte value, opcode 193
    // with 4 bytes, and the terminator: 4 + 1 + 4 + 1 = 10.
    EXPECT_EQ(get_avail(&src1), 10u);
    EXPECT_EQ(back.mode_val[3], 127u);
    EXPECT_TRUE(back.have_mode[53]);
    strbuf_free(sb1);
    strbuf_free(sb2);
    // Decoding stops at an opcode of 160 or more without reading on.
    std::string stop = std::string("\x35") + u32(1) + "\xa0" + "rest";
    BinarySource src(stop.data(), stop.size());
    ssh_ttymodes d = read_ttymodes_from_packet(&src, 2);
    EXPECT_TRUE(d.have_mode[53]);
    EXPECT_EQ(get_avail(&src), 4u);
}

TEST(TerminalModes, SettingValues) {
    Conf *conf = ssh_test_conf_new();
    OutputSeat seat;
    // Switches all the modes off first, so the count at the end is made up of this test's settings
    // alone.
    for (const char *m : ttymode_names)
        conf_set_str_str(conf, CONF_TerminalModes, m, "N");
    // Characters may be written as ^D, 4, or ^<28>, the number itself, and the byte 0xe9 has to
    // arrive as 233 rather than as a negative char. For on/off modes OFF works in capitals, and 7
    // counts as 1. OPOST has an unknown first letter, and ONLCR asks a terminal that has no value,
    // so neither is sent.
    struct Case {
        const char *mode, *value;
        int opcode;
        int expect; // -1: not sent
    } cases[] = {
        {"ERASE", "V^?", 3, 127}, {"KILL", "Vx", 4, 'x'},   {"EOF", "V^D", 5, 4},
        {"INTR", "V", 1, 255},    {"QUIT", "V^<28>", 2, 28}, {"SUSP", "V\xe9", 10, 0xe9},
        {"ECHO", "VOFF", 53, 0},  {"ISIG", "V+", 50, 1},     {"ICANON", "V7", 51, 1},
        {"IXON", "V0", 38, 0},    {"OPOST", "Q", 70, -1},    {"ONLCR", "A", 72, -1},
    };
    for (const Case &c : cases)
        conf_set_str_str(conf, CONF_TerminalModes, c.mode, c.value);
    conf_set_str(conf, CONF_TerminalSpeed, "garbage,4800");
    ssh_ttymodes m = get_ttymodes_from_conf(&seat, conf);
    for (const Case &c : cases) {
        EXPECT_EQ(m.have_mode[c.opcode], c.expect >= 0) << c.mode;
        if (c.expect >= 0) {
            EXPECT_EQ(m.mode_val[c.opcode], uint32_t(c.expect)) << c.mode;
        }
    }
    // The output half isn't a number and falls back to 38400, while the input half after the comma
    // is still used.
    EXPECT_EQ(m.mode_val[TTYMODE_OSPEED], 38400u);
    EXPECT_EQ(m.mode_val[TTYMODE_ISPEED], 4800u);
    int count = 0;
    for (bool b : m.have_mode)
        count += b;
    // Twelve cases less the two that aren't sent, plus the two speeds.
    EXPECT_EQ(count, 10 + 2);
    conf_free(conf);
}

} // namespace
