// The user-authentication layer over in-memory packet queues: what it sends
// for each method, how it reads the server's answers, what it prints and
// logs, and which secrets stay out of the log. Signatures are checked by
// python3-cryptography; keys and certificates come from ssh-keygen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <csignal>
#include <unistd.h>

#include "keys/foreign.h"
#include "keys/keyfile.h"
#include "keys/zvk.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"
#include "runtime/stripctrl.h"
#include "ssh/bpp.h"
#include "ssh/userauth.h"
#include "queue_framer.h"
#include "ssh_test_support.h"

namespace {
// Shared by the transport stub below and by expected_signed_data, so the id the layer signs over
// and the id the oracle checks are the same 43 bytes.
const std::string kSessionId = "session-id:0123456789abcdef0123456789abcdef";
// A process-wide count that each successful login raises, so a test must set it to zero before
// reading it.
int auth_done_calls = 0;
} // namespace

// The transport's two services, as the layer sees them here.
ptrlen ssh2_transport_get_session_id(SshLayer *) { return make_ptrlen(kSessionId.data(), kSessionId.size()); }
// Both stubs have external linkage: inside the unnamed namespace they would not satisfy the
// layer's references to these functions at link time.
void ssh2_transport_notify_auth_done(SshLayer *) { auth_done_calls++; }

namespace {

// --- wire helpers ----------------------------------------------------------

std::string S(const std::string &s) {
    // An SSH string: a four-byte big-endian length, then the bytes. S("pw") gives 00 00 00 02 'p'
    // 'w', and S("") is four zero bytes.
    std::string out(4, '\0');
    uint32_t n = uint32_t(s.size());
    for (int i = 0; i < 4; i++)
        out[size_t(i)] = char(n >> (24 - 8 * i));
    return out + s;
}
// Borrows the length prefix of an n-byte string, so U32(2) is the first four bytes of S("xx"), 00
// 00 00 02. It really allocates n bytes, so it suits small counts.
std::string U32(uint32_t n) { return S(std::string(n, 'x')).substr(0, 4); }
std::string B(bool b) { return std::string(1, b ? '\1' : '\0'); }

// A cursor over one packet body. Each read moves pos, so fields must be read in wire order, and a
// field that is not compared still has to be read to get past it.
struct Reader {
    std::string d;
    size_t pos = 0;
    // at() throws std::out_of_range when the body runs out, so a packet that is too short fails
    // the test instead of yielding made-up numbers.
    uint32_t u32() {
        uint32_t n = 0;
        for (int i = 0; i < 4; i++)
            n = (n << 8) | uint8_t(d.at(pos++));
        return n;
    }
    // If the length claims more than is left, substr returns just the remainder while pos still
    // advances by n. The overrun then shows up as done() being false or as an exception from the
    // next read.
    std::string str() {
        uint32_t n = u32();
        std::string s = d.substr(pos, n);
        pos += n;
        return s;
    }
    bool boolean() { return d.at(pos++) != 0; }
    // Exact equality catches both trailing bytes and a string that claimed to run past the end.
    bool done() const { return pos == d.size(); }
};

// --- the pieces around the layer -------------------------------------------

using FakeFramer = QueueFramer;

// The layer that should take over after authentication. It counts its runs so a test can see that
// it was really started.
struct Successor final : SshLayer {
    int runs = 0;
    const char *name() const override { return "ssh-connection"; }
    void process_queue() override { runs++; }
};

struct NullLayer final : SshLayer {
    void process_queue() override {}
};

// A scripted user. Prompt sets are recorded in asked and answered from answers, either at once or,
// with defer set, when the test calls answer_deferred.
struct UaSeat final : TestSeatBase {
    std::string err, shown; // error stream; banner stream with trust marks
    struct Asked {
        std::string name, instruction;
        std::vector<std::string> prompts;
        std::vector<bool> echo;
        bool to_server;
    };
    std::vector<Asked> asked;
    // One entry per prompt set, in the order the sets are asked; inside an entry, strings match
    // prompts by index. An empty queue stands for a user who cancels.
    std::deque<std::vector<std::string>> answers;
    bool defer = false; // answer later, through the prompt set's callback
    prompts_t *deferred = nullptr;

    size_t output(SeatOutputType t, const void *d, size_t n) override {
        // Text for the other output types is dropped, so err can be compared exactly with the
        // messages expected on the error stream.
        if (t == SEAT_OUTPUT_STDERR)
            err.append(static_cast<const char *>(d), n);
        return 0;
    }
    size_t banner(const void *d, size_t n) override {
        shown.append(static_cast<const char *>(d), n);
        return 0;
    }
    // The marks go into the same string as the banner text, which lets a test check that the text
    // falls between the switch to untrusted and the switch back.
    void set_trust_status(bool trusted) override { shown += trusted ? "[T]" : "[U]"; }
    StripCtrlChars *stripctrl_new(BinarySink *bs, SeatInteractionContext) override {
        // The leading :: is needed because this member hides the free function of the same name.
        return ::stripctrl_new(bs, false, 0);
    }
    SeatPromptReply get_userpass_input(prompts_t *p) override {
        // The same prompt set can be passed in again. A settled one returns its stored result, and
        // one still waiting reports incomplete, so neither is recorded in asked twice nor uses up
        // a second answer.
        if (p->spr.kind != SPRK_PENDING)
            return p->spr;
        if (deferred == p)
            return SPR_INCOMPLETE;
        Asked a;
        a.name = p->name;
        a.instruction = p->instruction;
        a.to_server = p->to_server;
        for (size_t i = 0; i < p->n_prompts; i++) {
            a.prompts.emplace_back(p->prompts[i]->prompt);
            a.echo.push_back(p->prompts[i]->echo);
        }
        asked.push_back(a);
        if (defer) {
            deferred = p;
            return SPR_INCOMPLETE;
        }
        return fill(p);
    }
    // Settles the set from the next scripted entry. With no entry left it reports an abort;
    // surplus strings are ignored, and prompts without a string are left as they were.
    SeatPromptReply fill(prompts_t *p) {
        if (answers.empty()) {
            p->spr = SPR_USER_ABORT;
            return p->spr;
        }
        std::vector<std::string> a = answers.front();
        answers.pop_front();
        for (size_t i = 0; i < p->n_prompts && i < a.size(); i++)
            prompt_set_result(p->prompts[i], a[i].c_str());
        p->spr = SPR_OK;
        return p->spr;
    }
    void answer_deferred() {
        prompts_t *p = deferred;
        // Cleared before the callback, because the callback may bring the layer back with a new
        // prompt set, which must find this slot free. The result is filled in first so that a
        // repeated request for the old set returns it.
        deferred = nullptr;
        fill(p);
        p->callback(p->callback_ctx);
    }
};

// The inputs a test may vary, with defaults for user alice with no agent and no bug flags. The Rig
// constructor spreads them over the layer's constructor arguments, the layer's fields and the
// framer.
struct Options {
    std::string keyfile, certfile;
    bool banner = true, notrivial = false, change_username = false, ki = true, tryagent = false;
    // Null makes the layer ask for a login name, as ChangedUserNameIsAskedAgainAndUsed does.
    const char *username = "alice";
    unsigned bugs = 0;
    // Stand for the RSA hash support a server would announce; the rig copies them to the framer,
    // where they affect the algorithm name used for RSA keys.
    bool sha512 = false, sha256 = false;
};

// A copy of an outgoing packet that outlives the packet itself. Each reader() call starts again at
// the first byte after the type.
struct Sent {
    int type;
    std::string body; // after the type byte
    size_t minlen;
    Reader reader() const { return Reader{body, 0}; }
};

// Builds the layer with its queues, seat, log and neighbours. The usual pattern is start(), then
// feed() or failure() for the server's side, with take() or one() to look at what the layer sent
// in between.
struct Rig {
    Conf *conf;
    RecordingLogPolicy lp;
    LogState *logctx;
    FakeSsh ssh;
    UaSeat seat;
    PacketLogSettings pls;
    FakeFramer *bpp;
    // Holds whichever layer is current. The layer gets this pointer's address as selfptr, so on
    // success it can put the successor here, and tests compare slot with succ to see the handover.
    SshLayer *slot = nullptr;
    // Kept for comparison and for its run count. The destructor frees through slot and does not
    // delete this pointer separately.
    Successor *succ;
    NullLayer transport;

    explicit Rig(const Options &o = {}) {
        conf = ssh_test_conf_new();
        logctx = log_init(&lp, conf);
        bpp = new FakeFramer;
        bpp->pls = &pls;
        bpp->ext_info_rsa_sha512_ok = o.sha512;
        bpp->ext_info_rsa_sha256_ok = o.sha256;
        succ = new Successor;
        Filename *kf = filename_from_str(o.keyfile.c_str());
        Filename *cf = filename_from_str(o.certfile.c_str());
        slot = ssh2_userauth_new(succ, "example.org", 22, "example.org", kf, cf, o.banner, o.tryagent,
                                 o.notrivial, o.username, o.change_username, o.ki, false, false,
                                 false, nullptr, "");
        // The rig made these names and frees them itself; the layer does not take them over.
        filename_free(kf);
        filename_free(cf);
        // All of this wiring has to be in place before start() runs the layer, which sends, prints
        // and logs through these pointers and reads the bug flags.
        slot->bpp = bpp;
        slot->seat = &seat;
        slot->ssh = &ssh;
        slot->logctx = logctx;
        slot->remote_bugs = o.bugs;
        slot->selfptr = &slot;
        // The framer's queues serve directly as the wire: feed() pushes to in_pq and take() pops
        // from out_pq.
        ssh_ppl_setup_queues(slot, &bpp->in_pq, &bpp->out_pq);
        ssh2_userauth_set_transport_layer(slot, &transport);
    }
    ~Rig() {
        // Frees whatever slot holds now, the authentication layer or, after a handover, its
        // successor. Callbacks still queued are run before the log and the configuration go, so
        // they do not spill into the next test.
        ssh_ppl_free(slot);
        ssh_bpp_free(bpp);
        run_callbacks();
        log_free(logctx);
        conf_free(conf);
    }
    // The layer keeps the address of slot and of other members here, so a copied rig would leave
    // it pointing into the wrong object.
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    void start() {
        // The first run is called directly because no packet has arrived to trigger one. Callbacks
        // queued by it then run before the test looks.
        slot->process_queue();
        run_callbacks();
    }
    void feed(int type, const std::string &body = "") {
        // Builds a packet as if the framer had received it. src covers the body without the type,
        // the queue takes the packet over, and running the callbacks lets the layer react before
        // feed() returns. Replies that depend on an agent need await_sent instead.
        RxPacket *p = ssh_new_pktin(body.size());
        memcpy(p->data, body.data(), body.size());
        p->type = type;
        p->src = BinarySource(p->data, body.size());
        pq_push(&bpp->in_pq, p);
        run_callbacks();
    }
    void failure(const std::string &methods, bool partial = false) {
        // The body is the comma-separated list of methods that can continue, then the
        // partial-success flag.
        feed(SSH2_MSG_USERAUTH_FAILURE, S(methods) + B(partial));
    }
    std::vector<Sent> take() {
        std::vector<Sent> out;
        while (TxPacket *p = pq_pop(&bpp->out_pq)) {
            // The body starts after prefix, so framing bytes and the type are left out. The bytes
            // are copied before the packet is freed, and the queue is empty afterwards.
            out.push_back({p->type,
                           std::string(reinterpret_cast<char *>(p->data) + p->prefix,
                                       p->length - p->prefix),
                           p->minlen});
            ssh_free_pktout(p);
        }
        return out;
    }
    // The one packet sent since the last look.
    Sent one() {
        std::vector<Sent> v = take();
        EXPECT_EQ(v.size(), 1u);
        // With nothing sent, the type is -1 and the body is empty. Reading a field from it throws,
        // so the test stops there instead of going on with false data.
        return v.empty() ? Sent{-1, "", 0} : v[0];
    }
    bool log_has(const std::string &s) const { return lp.contains(s); }
    // Looks inside each line, so a test can search for a fragment such as "hunter2" and also catch
    // a secret that was logged in part.
    bool log_mentions_anywhere(const std::string &secret) const {
        for (const std::string &l : lp.lines)
            if (l.find(secret) != std::string::npos)
                return true;
        return false;
    }
};

// The fixed head of every request.
void expect_request(Reader &r, const std::string &method, const std::string &user = "alice") {
    // Leaves the reader just after the method name, so the caller goes on with the fields that
    // belong to that method.
    EXPECT_EQ(r.str(), user);
    EXPECT_EQ(r.str(), "ssh-connection");
    EXPECT_EQ(r.str(), method);
}

void expect_none_request(Rig &rig) {
    Sent s = rig.one();
    EXPECT_EQ(s.type, SSH2_MSG_USERAUTH_REQUEST);
    Reader r = s.reader();
    expect_request(r, "none");
    // The "none" method has no fields of its own, so the body must end here. Its rejection brings
    // the list of methods the server accepts.
    EXPECT_TRUE(r.done());
}

// Number of blanked bytes the packet log applies to a client packet.
int blanked_bytes(PacketLogSettings *pls, const Sent &s) {
    logblank_t blanks[MAX_BLANKS];
    // Runs the real log censor on the body, with the packet type passed separately as it is in
    // Sent. The count includes blanked length fields, not just the secret's characters.
    int n = ssh2_censor_packet(pls, s.type, true, make_ptrlen(s.body.data(), s.body.size()),
                               blanks);
    int total = 0;
    for (int i = 0; i < n; i++)
        total += blanks[i].len;
    return total;
}

// --- password --------------------------------------------------------------

TEST(Userauth, PasswordAnsweredLaterThenAccessGranted) {
    Rig rig;
    // Holds back the answer so the test can look at the state while the prompt is open.
    rig.seat.defer = true;
    rig.seat.answers.push_back({"hunter2-secret"});
    auth_done_calls = 0;
    rig.start();
    expect_none_request(rig);
    EXPECT_EQ(rig.seat.err, "Using username \"alice\".\r\n");
    rig.failure("publickey,password");
    ASSERT_EQ(rig.seat.asked.size(), 1u);
    EXPECT_EQ(rig.seat.asked[0].name, "SSH password");
    EXPECT_EQ(rig.seat.asked[0].prompts, std::vector<std::string>{"alice@example.org's password: "});
    EXPECT_FALSE(rig.seat.asked[0].echo[0]);
    EXPECT_TRUE(rig.seat.asked[0].to_server);
    // Nothing may go out while the user is still typing.
    EXPECT_TRUE(rig.take().empty());

    // The callback makes the layer resume, and run_callbacks then carries out what it queued, so
    // the request is in the out queue for one().
    rig.seat.answer_deferred();
    run_callbacks();
    Sent s = rig.one();
    Reader r = s.reader();
    expect_request(r, "password");
    // False marks an ordinary password request; the password-change form sets this flag and
    // carries a second password.
    EXPECT_FALSE(r.boolean());
    EXPECT_EQ(r.str(), "hunter2-secret");
    EXPECT_TRUE(r.done());
    EXPECT_EQ(s.minlen, 256u);
    // The four-byte length and the 14 characters of "hunter2-secret", 18 in all. With the length
    // blanked too, the log does not give away how long the password is.
    EXPECT_EQ(blanked_bytes(&rig.pls, s), 4 + 14);
    EXPECT_TRUE(rig.log_has("Sent password"));

    rig.feed(SSH2_MSG_USERAUTH_SUCCESS);
    EXPECT_TRUE(rig.log_has("Access granted"));
    // The layer has put its successor in slot, so from here on the rig drives and frees the
    // successor.
    EXPECT_EQ(rig.slot, rig.succ);
    EXPECT_GE(rig.succ->runs, 1);
    EXPECT_EQ(auth_done_calls, 1);
    EXPECT_TRUE(rig.ssh.endings.empty());
    EXPECT_FALSE(rig.log_mentions_anywhere("hunter2"));
}

TEST(Userauth, PasswordChangeRepeatsUntilTheNewPasswordsMatch) {
    Rig rig;
    // Three prompt sets: the first password, a change whose two new passwords differ, and one
    // where they agree. The blank current password in the change rounds means the one entered
    // before.
    rig.seat.answers = {{"old-pw"}, {"", "new-one", "new-two"}, {"", "fresh-pw", "fresh-pw"}};
    rig.start();
    rig.take();
    rig.failure("password");
    rig.take();
    // Message number 60 depends on the method in use. After a password request it asks for a
    // password change and carries a prompt text and a language tag; elsewhere in these tests it is
    // a keyboard-interactive request or the acceptance of a key.
    rig.feed(60, S("Your password \x1b[2Jhas expired") + S(""));
    // One password prompt and two change prompts. The mismatch is settled locally: the second
    // change prompt appears without a further packet from the server.
    ASSERT_EQ(rig.seat.asked.size(), 3u);
    EXPECT_EQ(rig.seat.asked[1].name, "New SSH password");
    // The server's text loses its control characters.
    EXPECT_EQ(rig.seat.asked[1].instruction, "Your password [2Jhas expired");
    EXPECT_EQ(rig.seat.asked[1].prompts,
              (std::vector<std::string>{
                  "Current password (blank for previously entered password): ",
                  "Enter new password: ", "Confirm new password: "}));
    EXPECT_EQ(rig.seat.err, "Using username \"alice\".\r\nServer requested password change\r\n"
                            "Passwords do not match\r\n");
    Sent s = rig.one();
    Reader r = s.reader();
    expect_request(r, "password");
    EXPECT_TRUE(r.boolean());
    // The blank answer was replaced by the password from the first prompt.
    EXPECT_EQ(r.str(), "old-pw");
    EXPECT_EQ(r.str(), "fresh-pw");
    EXPECT_EQ(s.minlen, 256u);
    // Both passwords are blanked with their length fields: 4 + 6 for "old-pw" and 4 + 8 for
    // "fresh-pw", 22 bytes.
    EXPECT_EQ(blanked_bytes(&rig.pls, s), 4 + 6 + 4 + 8);
    EXPECT_TRUE(rig.log_has("Sent new password"));
    // The same message after a change request means the new password was turned down. The layer
    // asks a fourth time, and with no scripted answer left that counts as cancelling.
    rig.feed(60, S("Too short") + S(""));
    EXPECT_TRUE(rig.log_has("Server rejected new password"));
    ASSERT_EQ(rig.seat.asked.size(), 4u);
    // Cancelling now ends the session after telling the server.
    std::vector<Sent> v = rig.take();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].type, SSH2_MSG_DISCONNECT);
    EXPECT_EQ(rig.ssh.only_ending(), "user_close: User aborted at password-change prompt");
}

// --- failure texts ---------------------------------------------------------

struct FailureRow {
    const char *name;
    Options opts;
    // Answers for successive prompt sets, as in UaSeat. Running out of them is how a row makes the
    // user cancel.
    std::vector<std::vector<std::string>> answers;
    // Server packets, fed one at a time: FAILURE method lists ("!" marks
    // partial success), or "KI1" for an INFO_REQUEST with one prompt.
    std::vector<std::string> script;
    // An empty tail matches whatever was printed, so such a row makes no claim about the error
    // stream.
    std::string err_tail; // what the error stream ends with
    // Empty skips the log check.
    std::string log_line;
    // The text before the colon names the way the session ended and also decides which disconnect
    // code is expected below.
    std::string ending;
};

TEST(Userauth, FailureTexts) {
    // The first list in a script answers the "none" request. In the first row it opens the
    // password prompt, "pw1" is sent, the second list rejects it, and the next prompt finds no
    // answer and aborts. The two keyboard-interactive rows differ in timing: a failure after a
    // prompt was answered is a denial, one before any prompt is a refusal.
    const FailureRow rows[] = {
        {"wrong password", {}, {{"pw1"}}, {"password", "password"}, "Access denied\r\n",
         "Password authentication failed", "user_close: User aborted at password prompt"},
        {"keyboard-interactive denied", {}, {{"123"}},
         {"keyboard-interactive", "KI1", "publickey"}, "Access denied\r\n",
         "Keyboard-interactive authentication failed",
         "sw_abort: No supported authentication methods available (server sent: publickey)"},
        {"keyboard-interactive refused", {}, {}, {"keyboard-interactive", "hostbased"}, "",
         "Server refused keyboard-interactive authentication",
         "sw_abort: No supported authentication methods available (server sent: hostbased)"},
        {"partial success", {}, {}, {"hostbased!"}, "Further authentication required\r\n",
         "Further authentication required",
         "sw_abort: No supported authentication methods available (server sent: hostbased)"},
        {"no methods", {}, {}, {"hostbased,gssapi-with-mic"}, "", "",
         "sw_abort: No supported authentication methods available (server sent: "
         "hostbased,gssapi-with-mic)"},
    };
    for (const FailureRow &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(row.opts);
        for (const auto &a : row.answers)
            rig.seat.answers.push_back(a);
        rig.start();
        for (const std::string &step : row.script) {
            // Blank name, instruction and language, then a count of one prompt, "Code: ", with
            // echo off. A step ending in "!" is sent without that mark and with the
            // partial-success flag set.
            if (step == "KI1")
                rig.feed(60, S("") + S("") + S("") + U32(1) + S("Code: ") + B(false));
            else if (!step.empty() && step.back() == '!')
                rig.failure(step.substr(0, step.size() - 1), true);
            else
                rig.failure(step);
        }
        const std::string &e = rig.seat.err;
        // The size is checked first because the subtraction would wrap around on a stream shorter
        // than the expected tail.
        EXPECT_TRUE(e.size() >= row.err_tail.size() &&
                    e.compare(e.size() - row.err_tail.size(), row.err_tail.size(),
                              row.err_tail) == 0)
            << e;
        if (!row.log_line.empty()) {
            EXPECT_TRUE(rig.log_has(row.log_line));
        }
        EXPECT_EQ(rig.ssh.only_ending(), row.ending);
        std::vector<Sent> sent = rig.take();
        ASSERT_FALSE(sent.empty());
        Reader last = sent.back().reader();
        EXPECT_EQ(sent.back().type, SSH2_MSG_DISCONNECT);
        // The SSH disconnect codes: 14 when no authentication methods are left, 13 when the user
        // cancelled. rfind with position 0 is a test for a prefix.
        EXPECT_EQ(last.u32(), row.ending.rfind("sw_abort", 0) == 0 ? 14u : 13u);
        EXPECT_FALSE(rig.log_mentions_anywhere("pw1"));
    }
}

TEST(Userauth, ChangedUserNameIsAskedAgainAndUsed) {
    Options o;
    o.change_username = true;
    o.username = nullptr;
    Rig rig(o);
    // In order: the first login name, bob's password, and the name given when the login prompt
    // comes back after the password is rejected.
    rig.seat.answers = {{"bob"}, {"pw"}, {"carol"}};
    rig.start();
    ASSERT_EQ(rig.seat.asked.size(), 1u);
    EXPECT_EQ(rig.seat.asked[0].name, "SSH login name");
    EXPECT_EQ(rig.seat.asked[0].prompts, std::vector<std::string>{"login as: "});
    EXPECT_TRUE(rig.seat.asked[0].echo[0]);
    rig.take();
    rig.failure("password");
    rig.take();
    rig.failure("password");
    // Prompt 0 is the login name, prompt 1 the password, prompt 2 the login name again.
    ASSERT_GE(rig.seat.asked.size(), 3u);
    EXPECT_EQ(rig.seat.asked[2].prompts, std::vector<std::string>{"login as: "});
    // A new name starts over with a "none" request, since the methods offered to bob need not
    // apply to carol.
    Reader r = rig.one().reader();
    expect_request(r, "none", "carol");
}

TEST(Userauth, TrivialAuthentication) {
    for (bool refuse : {false, true}) {
        Options o;
        o.notrivial = refuse;
        Rig rig(o);
        rig.start();
        rig.take();
        // Success comes straight after the "none" request, so the user was let in without proving
        // anything. With notrivial set this must end the session, although "Access granted" is
        // logged in both cases.
        rig.feed(SSH2_MSG_USERAUTH_SUCCESS);
        EXPECT_TRUE(rig.log_has("Access granted"));
        if (refuse) {
            EXPECT_EQ(rig.ssh.only_ending(),
                      "proto_error: Authentication was trivial! Abandoning session as "
                      "specified in configuration.");
        } else {
            EXPECT_TRUE(rig.ssh.endings.empty());
            EXPECT_EQ(rig.slot, rig.succ);
        }
    }
}

TEST(Userauth, UnexpectedReplyIsAProtocolError) {
    Rig rig;
    rig.start();
    rig.take();
    // A connection-layer message cannot answer an authentication request, so the layer must stop
    // and name the type it got.
    rig.feed(SSH2_MSG_CHANNEL_DATA, U32(0) + S("x"));
    EXPECT_EQ(rig.ssh.only_ending(),
              "proto_error: Received unexpected packet in response to authentication request, "
              "type 94 (SSH2_MSG_CHANNEL_DATA)");
}

// --- keyboard-interactive --------------------------------------------------

TEST(Userauth, KeyboardInteractiveRounds) {
    Rig rig;
    // A single entry serves both prompts of the first round: "123456" for prompt 0 and "yes" for
    // prompt 1.
    rig.seat.answers.push_back({"123456", "yes"});
    rig.start();
    rig.take();
    rig.failure("keyboard-interactive,password");
    Reader r = rig.one().reader();
    expect_request(r, "keyboard-interactive");
    // The language tag and the list of submethods, both sent empty.
    EXPECT_EQ(r.str(), "");
    EXPECT_EQ(r.str(), "");
    // Drops what was shown so far, so the later checks see just what the server's request causes.
    rig.seat.shown.clear();
    // The fields are name, instruction, language, the prompt count, then a text and an echo flag
    // for each prompt. The second prompt's text is empty, and the layer puts a placeholder in its
    // place.
    rig.feed(60, S("Duo\x1b[2J") + S("Enter the code\x07") + S("") + U32(2) +
                     S("Code\x1b]0;x\x07: ") + B(false) + S("") + B(true));
    ASSERT_EQ(rig.seat.asked.size(), 1u);
    const UaSeat::Asked &a = rig.seat.asked[0];
    // Server texts lose their control characters and nothing else: no
    // quoting, and nothing shown on the terminal for them.
    EXPECT_EQ(a.name, "Duo[2J");
    EXPECT_EQ(a.instruction, "Enter the code");
    // Just the escape and bell bytes are removed; the printable rest of the title sequence,
    // "]0;x", stays in the prompt.
    EXPECT_EQ(a.prompts,
              (std::vector<std::string>{"Code]0;x: ", "<server failed to send prompt>: "}));
    EXPECT_EQ(a.echo, (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.seat.shown, "");
    Sent s = rig.one();
    EXPECT_EQ(s.type, SSH2_MSG_USERAUTH_INFO_RESPONSE);
    EXPECT_EQ(s.minlen, 256u);
    Reader resp = s.reader();
    EXPECT_EQ(resp.u32(), 2u);
    EXPECT_EQ(resp.str(), "123456");
    EXPECT_EQ(resp.str(), "yes");
    EXPECT_TRUE(resp.done());
    // Message numbers from 60 up are reused between methods, so the censor needs to know the
    // current one. The test states it here before asking what would be blanked.
    rig.pls.authctx = SSH2_PKTCTX_KBDINTER;
    // Each answer with its length field: 4 + 6 for "123456" and 4 + 3 for "yes". The leading count
    // of answers stays readable.
    EXPECT_EQ(blanked_bytes(&rig.pls, s), 4 + 6 + 4 + 3);

    // A round with no prompts is answered with a count of 0, unasked.
    rig.feed(60, S("") + S("") + S("") + U32(0));
    EXPECT_EQ(rig.seat.asked.size(), 1u);
    Reader empty = rig.one().reader();
    EXPECT_EQ(empty.u32(), 0u);
    EXPECT_TRUE(empty.done());

    rig.feed(SSH2_MSG_USERAUTH_SUCCESS);
    EXPECT_EQ(rig.seat.shown, "");
    EXPECT_EQ(rig.slot, rig.succ);
    EXPECT_FALSE(rig.log_mentions_anywhere("123456"));
}

TEST(Userauth, TruncatedInfoRequestIsAProtocolError) {
    Rig rig;
    rig.start();
    rig.take();
    rig.failure("keyboard-interactive");
    rig.take();
    // Announces two prompts but carries one. The whole request has to be parsed before the user
    // sees anything, which is why asked must stay empty.
    rig.feed(60, S("") + S("") + S("") + U32(2) + S("one: ") + B(false));
    EXPECT_EQ(rig.ssh.only_ending(),
              "proto_error: Server sent truncated SSH_MSG_USERAUTH_INFO_REQUEST packet");
    EXPECT_TRUE(rig.seat.asked.empty());
}

// --- banners ---------------------------------------------------------------

TEST(Userauth, BannerIsFilteredNotFramed) {
    Rig rig;
    rig.start();
    rig.take();
    rig.seat.shown.clear();
    // The banner text is followed by a language tag. The escape byte is dropped and leaves "[31m"
    // as plain text; the bell is dropped without a trace.
    rig.feed(SSH2_MSG_USERAUTH_BANNER, S("Welcome\x1b[31m to\x07 the host\r\nline two") + S(""));
    EXPECT_EQ(rig.seat.shown, ""); // shown with the response it precedes
    rig.failure("password");
    // Through this seat's filter (which drops the CR), untrusted while shown,
    // and ended with a line break; no framing lines, no quoting.
    EXPECT_EQ(rig.seat.shown, "[U]Welcome[31m to the host\nline two\r\n[T]");
}

TEST(Userauth, BannerLimitAndSwitch) {
    for (bool show : {true, false}) {
        Options o;
        o.banner = show;
        Rig rig(o);
        rig.start();
        rig.take();
        rig.seat.shown.clear();
        // The first banner fits under the limit and the two together do not. The checks therefore
        // depend on BANNER_LIMIT being above 100000 and below 200000.
        rig.feed(SSH2_MSG_USERAUTH_BANNER, S(std::string(100000, 'a')) + S(""));
        rig.feed(SSH2_MSG_USERAUTH_BANNER, S(std::string(100000, 'b')) + S(""));
        // Banners are held until a response arrives, so without this failure nothing would be
        // shown in either case.
        rig.failure("password");
        size_t a = 0, b = 0;
        for (char c : rig.seat.shown) {
            // A comparison counts as 0 or 1. The trust marks contain neither letter, so they do
            // not disturb the totals.
            a += c == 'a';
            b += c == 'b';
        }
        if (show) {
            // The filtered queue holds at most the limit, so the second
            // banner is cut short.
            EXPECT_EQ(a, 100000u);
            EXPECT_GT(b, 0u);
            EXPECT_LT(b, 100000u);
            // The 6 characters taken off are the two trust marks, and the 2 allowed beyond the
            // limit are the closing line break.
            EXPECT_LE(rig.seat.shown.size() - 6, BANNER_LIMIT + 2) << "less [U] and [T]";
        } else {
            // With banners off, not even the trust marks appear.
            EXPECT_EQ(rig.seat.shown, "");
        }
    }
}

// --- public keys -----------------------------------------------------------

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char t[] = "/tmp/userauth-test-XXXXXX";
        path = mkdtemp(t);
    }
    // Removes the directory with the keys made in it. Pass a TempDir by reference, because the
    // destructor of a copy would delete the directory too early.
    ~TempDir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
};

bool have_tools() {
    // Tests that need these programs skip themselves when one is absent, instead of failing.
    return access("/usr/bin/ssh-keygen", X_OK) == 0 && access("/usr/bin/python3", X_OK) == 0;
}

// Returns the command's standard output and ignores its exit status. A failed command shows up
// just as missing or unexpected output, so callers check what they get back.
std::string run(const std::string &cmd) {
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string tohex(const std::string &s) {
    static const char *d = "0123456789abcdef";
    std::string h;
    // The unsigned type matters: a plain char can be negative, and the shift would then give a
    // negative index. Byte 0xAF becomes "af".
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

// An ssh-keygen key turned into a native key file; the public blob out.
std::string make_native_key(const TempDir &dir, const std::string &name, const std::string &type,
                            const char *passphrase, std::string *blob) {
    std::string base = dir.path + "/" + name;
    // The type is pasted in unquoted on purpose of the call: "rsa -b 2048" becomes a type and a
    // size option. The key is made without a passphrase; encryption is added when the native file
    // is saved. ssh-keygen also leaves the public half in base + ".pub", which the certificate
    // test signs.
    run("ssh-keygen -q -t " + type + " -N '' -C " + name + "-comment -f " + base +
        " </dev/null >/dev/null 2>&1");
    Filename *in = filename_from_str(base.c_str());
    const char *err = nullptr;
    userkey_pair ukp = import_ssh2(in, key_type(in), nullptr, &err);
    filename_free(in);
    EXPECT_TRUE(ukp) << (err ? err : "");
    // EXPECT_TRUE records the failure but does not stop the function, so the return is needed to
    // keep the empty pair from being used below.
    if (!ukp)
        return "";
    strbuf *pub = strbuf_new();
    ssh_key_public_blob(ukp.key.get(), pub);
    *blob = std::string(pub->s, pub->len);
    strbuf_free(pub);
    std::string out = base + ".zvk";
    Filename *fo = filename_from_str(out.c_str());
    zvk_save_parameters params = zvk_save_default_parameters;
    // A fixed single pass instead of an automatically chosen number keeps the passphrase
    // derivation quick, both here and when the layer loads the key.
    params.argon2_passes_auto = false;
    params.passes = 1;
    // A null passphrase saves the key unencrypted.
    EXPECT_TRUE(zvk_save_f(fo, ukp, passphrase, &params));
    filename_free(fo);
    return out;
}

std::string expected_signed_data(const std::string &sid, bool raw_sid, const std::string &alg,
                                 const std::string &blob) {
    // What a public-key signature covers: the session id, then the request itself up to the key
    // blob. Normally the id has a length prefix, 4 + 43 bytes here; with raw_sid the bare 43 bytes
    // are used. The user is fixed, so this fits rigs that log in as alice.
    return (raw_sid ? sid : S(sid)) + std::string(1, char(SSH2_MSG_USERAUTH_REQUEST)) + S("alice") +
           S("ssh-connection") + S("publickey") + B(true) + S(alg) + S(blob);
}

bool oracle_verifies(const std::string &pub, const std::string &sig, const std::string &data) {
    // Binary data travels as hex because a command-line argument cannot hold zero bytes. Error
    // output is merged in, so a script failure is visible in the mismatch message. Callers may
    // ignore the result, as the EXPECT_EQ has already recorded it.
    std::string out = run(std::string("/usr/bin/python3 ") + USERAUTH_ORACLE_SCRIPT + " " +
                          tohex(pub) + " " + tohex(sig) + " " + tohex(data) + " 2>&1");
    EXPECT_EQ(out, "ok\n");
    return out == "ok\n";
}

struct KeyRow {
    const char *type;
    // Copied into Options, and from there to the framer, before the layer starts.
    bool sha512, sha256;
    unsigned bugs;
    const char *alg; // the name offered and signed with
};

TEST(Userauth, KeyFileSignaturesCheckedByAnOracle) {
    if (!have_tools())
        GTEST_SKIP() << "ssh-keygen or python3 missing";
    TempDir dir;
    // The three RSA rows cover the choice of hash: SHA-512 when both are announced, SHA-256 when
    // it is the sole one, and the old ssh-rsa name when neither is. The last row repeats Ed25519
    // with the bug flag that changes how the session id is signed.
    const KeyRow rows[] = {
        {"ed25519", false, false, 0, "ssh-ed25519"},
        {"ecdsa -b 256", false, false, 0, "ecdsa-sha2-nistp256"},
        {"ecdsa -b 521", false, false, 0, "ecdsa-sha2-nistp521"},
        {"rsa -b 2048", true, true, 0, "rsa-sha2-512"},
        {"rsa -b 2048", false, true, 0, "rsa-sha2-256"},
        {"rsa -b 2048", false, false, 0, "ssh-rsa"},
        {"ed25519", false, false, BUG_SSH2_PK_SESSIONID, "ssh-ed25519"},
    };
    int n = 0;
    for (const KeyRow &row : rows) {
        SCOPED_TRACE(row.alg);
        std::string blob;
        // The counter gives each row its own file, k0 to k6. Several rows share a key type, and
        // ssh-keygen would ask before overwriting an existing key, with no input to answer it.
        std::string file = make_native_key(dir, "k" + std::to_string(n++), row.type, nullptr, &blob);
        Options o;
        o.keyfile = file;
        o.sha512 = row.sha512;
        o.sha256 = row.sha256;
        o.bugs = row.bugs;
        Rig rig(o);
        rig.start();
        EXPECT_TRUE(rig.log_has("Reading key file \"" + file + "\""));
        rig.take();
        rig.failure("publickey,password");
        Reader offer = rig.one().reader();
        expect_request(offer, "publickey");
        // False marks an offer without a signature. The layer signs after the server has said it
        // would accept the key.
        EXPECT_FALSE(offer.boolean());
        EXPECT_EQ(offer.str(), row.alg);
        EXPECT_EQ(offer.str(), blob);
        EXPECT_TRUE(rig.log_has("Offered public key"));
        // The server's acceptance repeats the algorithm and the blob from the offer.
        rig.feed(60, S(row.alg) + S(blob));
        EXPECT_TRUE(rig.log_has("Offer of public key accepted"));
        EXPECT_TRUE(rig.seat.asked.empty()); // not encrypted
        Reader req = rig.one().reader();
        expect_request(req, "publickey");
        EXPECT_TRUE(req.boolean());
        EXPECT_EQ(req.str(), row.alg);
        EXPECT_EQ(req.str(), blob);
        std::string sig = req.str();
        EXPECT_TRUE(req.done());
        // The check is against data rebuilt here from its parts, so an error in what the layer
        // signs cannot cancel itself out.
        oracle_verifies(blob, sig,
                        expected_signed_data(kSessionId, row.bugs & BUG_SSH2_PK_SESSIONID,
                                             row.alg, blob));
        // The signature blob starts with its own algorithm name, which for RSA must be the hash
        // variant that was offered and not just the key type.
        Reader sr{sig, 0};
        EXPECT_EQ(sr.str(), row.alg);
        EXPECT_TRUE(rig.log_has("Sent public key signature"));
        rig.feed(SSH2_MSG_USERAUTH_SUCCESS);
        EXPECT_EQ(rig.slot, rig.succ);
    }
}

TEST(Userauth, EncryptedKeyAsksAgainAfterAWrongPassphrase) {
    if (!have_tools())
        GTEST_SKIP() << "ssh-keygen or python3 missing";
    TempDir dir;
    std::string blob;
    std::string file = make_native_key(dir, "enc", "ed25519", "correct horse", &blob);
    Options o;
    o.keyfile = file;
    Rig rig(o);
    // The wrong passphrase costs one prompt set and the right one a second. The server sees
    // nothing of the failed try.
    rig.seat.answers = {{"wrong"}, {"correct horse"}};
    rig.start();
    rig.take();
    rig.failure("publickey");
    // Discards the offer. It could go out before a passphrase was asked for, because it needs just
    // the public half of the key.
    rig.take();
    rig.feed(60, S("ssh-ed25519") + S(blob));
    ASSERT_EQ(rig.seat.asked.size(), 2u);
    EXPECT_EQ(rig.seat.asked[0].name, "SSH key passphrase");
    EXPECT_EQ(rig.seat.asked[0].prompts,
              std::vector<std::string>{"Passphrase for key \"enc-comment\": "});
    // The passphrase unlocks a local file and is not meant for the server, unlike the passwords
    // above.
    EXPECT_FALSE(rig.seat.asked[0].to_server);
    EXPECT_NE(rig.seat.err.find("Wrong passphrase\r\n"), std::string::npos);
    Reader req = rig.one().reader();
    expect_request(req, "publickey");
    EXPECT_TRUE(req.boolean());
    // Skips the algorithm and the blob so that the next string read is the signature.
    req.str();
    req.str();
    oracle_verifies(blob, req.str(), expected_signed_data(kSessionId, false, "ssh-ed25519", blob));
    EXPECT_FALSE(rig.log_mentions_anywhere("horse"));
}

TEST(Userauth, RefusedKeyAndCancelledPassphrase) {
    if (!have_tools())
        GTEST_SKIP() << "ssh-keygen or python3 missing";
    TempDir dir;
    std::string blob;
    std::string file = make_native_key(dir, "enc", "ed25519", "pp", &blob);
    {
        Options o;
        o.keyfile = file;
        Rig rig(o);
        rig.start();
        rig.take();
        rig.failure("publickey,password");
        rig.take();
        // The first failure listed the methods, and this one answers the offer. The key is refused
        // before it is needed for signing, so no passphrase prompt appears and the one prompt set
        // recorded is the password's.
        rig.failure("publickey,password");
        EXPECT_NE(rig.seat.err.find("Server refused our key\r\n"), std::string::npos);
        EXPECT_TRUE(rig.log_has("Server refused our key"));
        ASSERT_EQ(rig.seat.asked.size(), 1u);
        EXPECT_EQ(rig.seat.asked[0].name, "SSH password"); // the next method
    }
    {
        Options o;
        o.keyfile = file;
        Rig rig(o);
        rig.start();
        rig.take();
        rig.failure("publickey");
        rig.take();
        rig.feed(60, S("ssh-ed25519") + S(blob));
        // No answers are scripted, so the passphrase prompt counts as cancelled.
        EXPECT_EQ(rig.ssh.only_ending(), "user_close: User aborted at passphrase prompt");
        std::vector<Sent> v = rig.take();
        ASSERT_EQ(v.size(), 1u);
        Reader d = v[0].reader();
        EXPECT_EQ(d.u32(), 13u);
        EXPECT_EQ(d.str(), "Unable to authenticate");
    }
}

TEST(Userauth, DetachedCertificateReplacesTheKey) {
    if (!have_tools())
        GTEST_SKIP() << "ssh-keygen or python3 missing";
    TempDir dir;
    std::string blob, other;
    std::string file = make_native_key(dir, "user", "ed25519", nullptr, &blob);
    make_native_key(dir, "other", "ed25519", nullptr, &other);
    // One certificate authority signs both public keys for the principal alice, which writes
    // user-cert.pub and other-cert.pub beside them. The commands use relative names, hence the cd.
    run("cd " + dir.path + " && ssh-keygen -q -t ed25519 -N '' -f ca >/dev/null 2>&1 && "
        "ssh-keygen -q -s ca -I test -n alice user.pub >/dev/null 2>&1 && "
        "ssh-keygen -q -s ca -I test -n alice other.pub >/dev/null 2>&1");
    std::string cert = dir.path + "/user-cert.pub";
    std::string certline = run("cat " + cert);
    // run() does not report a failed command, so this stops the test if the certificate was not
    // made.
    ASSERT_FALSE(certline.empty());
    // The second field of the line is the base64 form of the certificate blob, which is what goes
    // into the packets.
    std::string certblob = run("cut -d' ' -f2 " + cert + " | base64 -d");

    {
        Options o;
        o.keyfile = file;
        o.certfile = cert;
        Rig rig(o);
        rig.start();
        EXPECT_TRUE(rig.log_has("Reading certificate file"));
        rig.take();
        rig.failure("publickey");
        Reader offer = rig.one().reader();
        expect_request(offer, "publickey");
        EXPECT_FALSE(offer.boolean());
        EXPECT_EQ(offer.str(), "ssh-ed25519-cert-v01@openssh.com");
        EXPECT_EQ(offer.str(), certblob);
        EXPECT_TRUE(rig.log_has("Sending public key with certificate from \"" + cert + "\""));
        rig.feed(60, S("ssh-ed25519-cert-v01@openssh.com") + S(certblob));
        Reader req = rig.one().reader();
        expect_request(req, "publickey");
        EXPECT_TRUE(req.boolean());
        EXPECT_EQ(req.str(), "ssh-ed25519-cert-v01@openssh.com");
        EXPECT_EQ(req.str(), certblob);
        // The two blobs have different parts to play: the signature is verified with the plain
        // public key, while the signed data contains the certificate that was offered.
        oracle_verifies(blob, req.str(),
                        expected_signed_data(kSessionId, false, "ssh-ed25519-cert-v01@openssh.com",
                                             certblob));
    }
    {
        // A certificate of another key: the plain key goes, with a reason.
        Options o;
        o.keyfile = file;
        o.certfile = dir.path + "/other-cert.pub";
        Rig rig(o);
        rig.start();
        rig.take();
        rig.failure("publickey");
        Reader offer = rig.one().reader();
        expect_request(offer, "publickey");
        // Steps over the signature flag to reach the algorithm name, which is now the plain key's.
        offer.boolean();
        EXPECT_EQ(offer.str(), "ssh-ed25519");
        EXPECT_TRUE(rig.log_has("Not substituting certificate \"" + o.certfile +
                                "\" for public key: base public key does not match certificate"));
        EXPECT_NE(rig.seat.err.find("Unable to use certificate \"" + o.certfile +
                                    "\" with public key \"" + file +
                                    "\": base public key does not match certificate\r\n"),
                  std::string::npos);
    }
    {
        // A plain public key is no certificate.
        Options o;
        // No key file is set, and the complaint comes already during start(), before any server
        // reply.
        o.certfile = dir.path + "/user.pub";
        Rig rig(o);
        rig.start();
        EXPECT_TRUE(rig.log_has("Unable to use this certificate file (key type 'ssh-ed25519' is "
                                "not a certificate)"));
    }
}

TEST(Userauth, UnusableKeyFileIsReported) {
    TempDir dir;
    std::string file = dir.path + "/junk";
    // The junk file is written directly, so this test needs none of the outside programs and has
    // no skip.
    FILE *f = fopen(file.c_str(), "w");
    fputs("this is no key\n", f);
    fclose(f);
    Options o;
    o.keyfile = file;
    Rig rig(o);
    rig.start();
    // Both checks stop at the opening parenthesis, which leaves the wording of the reason free.
    EXPECT_TRUE(rig.log_has("Unable to use this key file ("));
    EXPECT_EQ(rig.seat.err.rfind("Unable to use key file \"" + file + "\" (", 0), 0u);
}

// --- agent keys ------------------------------------------------------------

struct AgentFixture {
    TempDir dir;
    std::string sock, rsa_blob, ed_blob, saved;
    bool had_saved = false;
    int pid = -1;
    AgentFixture() {
        sock = dir.path + "/agent.sock";
        pid = start_ssh_agent(sock);
        // The order counts: RSA is added first and becomes key #0, Ed25519 becomes key #1, and the
        // tests rely on those numbers.
        std::string keys = dir.path + "/rsa " + dir.path + "/ed";
        run("ssh-keygen -q -t rsa -b 2048 -N '' -C rsa-in-agent -f " + dir.path +
            "/rsa </dev/null >/dev/null 2>&1; ssh-keygen -q -t ed25519 -N '' -C ed-in-agent -f " +
            dir.path + "/ed </dev/null >/dev/null 2>&1; SSH_AUTH_SOCK=" + sock + " ssh-add " +
            keys + " >/dev/null 2>&1");
        rsa_blob = run("cut -d' ' -f2 " + dir.path + "/rsa.pub | base64 -d");
        ed_blob = run("cut -d' ' -f2 " + dir.path + "/ed.pub | base64 -d");
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char *v = getenv("SSH_AUTH_SOCK")) {
            saved = v;
            had_saved = true;
        }
        setenv("SSH_AUTH_SOCK", sock.c_str(), 1);
    }
    ~AgentFixture() {
        // The agent is stopped while its directory still exists, since the member dir is destroyed
        // after this body. An SSH_AUTH_SOCK that was unset before is unset again, not left empty.
        stop_ssh_agent(pid);
        if (had_saved)
            setenv("SSH_AUTH_SOCK", saved.c_str(), 1);
        else
            unsetenv("SSH_AUTH_SOCK");
    }
};

// Runs the loop until the layer has sent something.
std::vector<Sent> await_sent(Rig &rig) {
    // Agent replies arrive through the main loop, so running the queued callbacks is not enough.
    // An ended session also stops the wait; otherwise a failing test would wait for a packet that
    // does not come.
    pump_main_loop_until([&] { return !pq_empty(&rig.bpp->out_pq) || !rig.ssh.endings.empty(); });
    return rig.take();
}

TEST(Userauth, AgentKeysInAgentOrderSignedByTheAgent) {
    if (!have_tools() || access("/usr/bin/ssh-agent", X_OK) != 0)
        GTEST_SKIP() << "ssh-agent, ssh-keygen or python3 missing";
    AgentFixture agent;
    ASSERT_GT(agent.pid, 0);
    Options o;
    o.tryagent = true;
    o.sha512 = true;
    Rig rig(o);
    rig.start();
    // With an agent configured, the first request may have to wait for the key list, hence
    // await_sent after start().
    std::vector<Sent> v = await_sent(rig);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(rig.log_has("Talvex is running. Requesting keys."));
    EXPECT_TRUE(rig.log_has("Talvex has 2 SSH-2 keys"));
    rig.failure("publickey");
    Reader first = rig.one().reader();
    expect_request(first, "publickey");
    EXPECT_FALSE(first.boolean());
    EXPECT_EQ(first.str(), "rsa-sha2-512"); // from server-sig-algs
    EXPECT_EQ(first.str(), agent.rsa_blob);
    EXPECT_TRUE(rig.log_has("Trying Talvex key #0"));
    // Rejecting key #0 moves the layer on to key #1. The refusal goes to the log but not to the
    // user, unlike that of a configured key file.
    rig.failure("publickey");
    EXPECT_TRUE(rig.log_has("Server refused our key"));
    EXPECT_EQ(rig.seat.err.find("Server refused our key"), std::string::npos); // quietly
    Reader second = rig.one().reader();
    expect_request(second, "publickey");
    second.boolean();
    EXPECT_EQ(second.str(), "ssh-ed25519");
    rig.feed(60, S("ssh-ed25519") + S(agent.ed_blob));
    // The signature comes from the agent, so this too has to wait for the main loop.
    v = await_sent(rig);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(rig.log_has("Sending Talvex's response"));
    Reader req = v[0].reader();
    expect_request(req, "publickey");
    EXPECT_TRUE(req.boolean());
    EXPECT_EQ(req.str(), "ssh-ed25519");
    EXPECT_EQ(req.str(), agent.ed_blob);
    oracle_verifies(agent.ed_blob, req.str(),
                    expected_signed_data(kSessionId, false, "ssh-ed25519", agent.ed_blob));
    rig.feed(SSH2_MSG_USERAUTH_SUCCESS);
    EXPECT_EQ(rig.slot, rig.succ);
}

TEST(Userauth, ConfiguredPublicKeyPicksItsAgentKey) {
    if (!have_tools() || access("/usr/bin/ssh-agent", X_OK) != 0)
        GTEST_SKIP() << "ssh-agent, ssh-keygen or python3 missing";
    AgentFixture agent;
    ASSERT_GT(agent.pid, 0);
    {
        // A public-key-only file that the agent holds: only that key.
        Options o;
        o.tryagent = true;
        o.keyfile = agent.dir.path + "/ed.pub";
        Rig rig(o);
        rig.start();
        // The "none" request is not of interest here; the call is needed to let the agent's key
        // list arrive.
        await_sent(rig);
        EXPECT_TRUE(rig.log_has("Key file contains public key only"));
        // Number 1 because the Ed25519 key was added to the agent second.
        EXPECT_TRUE(rig.log_has("Talvex key #1 matches configured key file"));
        rig.failure("publickey");
        Reader r = rig.one().reader();
        expect_request(r, "publickey");
        r.boolean();
        EXPECT_EQ(r.str(), "ssh-ed25519");
        // Refuses the one matching key. The RSA key in the agent must not be tried next, so the
        // session ends.
        rig.failure("publickey");
        // Nothing else to offer: the file itself is never offered.
        EXPECT_EQ(rig.ssh.only_ending(),
                  "sw_abort: No supported authentication methods available (server sent: "
                  "publickey)");
    }
    {
        // A key file the agent does not hold: no agent key at all.
        std::string blob;
        // Created in the agent's directory but not added to the agent, so the agent does not know
        // it.
        std::string file = make_native_key(agent.dir, "notheld", "ed25519", nullptr, &blob);
        Options o;
        o.tryagent = true;
        o.keyfile = file;
        Rig rig(o);
        rig.start();
        await_sent(rig);
        EXPECT_TRUE(rig.log_has("Configured key file not in Talvex"));
        rig.failure("publickey");
        Reader r = rig.one().reader();
        expect_request(r, "publickey");
        r.boolean();
        r.str();
        // The first offer already carries the file's own blob, which shows that neither of the
        // agent's two keys was put before it.
        EXPECT_EQ(r.str(), blob);
        EXPECT_TRUE(rig.log_has("Offered public key"));
    }
}

} // namespace
