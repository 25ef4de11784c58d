// The front end over pipes of the test's own: frame splitting, message
// dispatch, the loop callbacks with a stand-in backend, and the session end.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "frontend/frontend.h"
#include "frontend/sftp_mode.h"
#include "frontend_test_util.h"
#include "runtime/backend.h"
#include "runtime/bufchain.h"
#include "runtime/conf.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

// Drives the front end in-process, with pipes in place of the real input and output and small
// Backend objects in place of a protocol. Most tests push encoded frames in with feed, which goes
// straight to the parser, then compare the front end's state or the frames decoded from the output
// pipe. Tests that need a session either open one through a backend table or plant a FakeBackend
// in fe_ by hand, and those that plant one take it out again before TearDown cleans up. The output
// tests at the end work with a full pipe to see what is queued, merged or written in part.
struct SplitCase {
    const char *name;
    std::string bytes;
    std::vector<Frame> frames;
    size_t consumed;
};

void collect(void *ctx, unsigned char type, ptrlen payload) {
    static_cast<std::vector<Frame> *>(ctx)->push_back(
        {type, std::string(static_cast<const char *>(payload.ptr), payload.len)});
}

TEST(FrameSplitter, SplitsCompleteFramesAndStopsAtTheFirstIncompleteOne) {
    // A frame is one type byte, a four-byte big-endian length and the payload, so these two take 7
    // and 5 bytes, which is the 12 the cases below expect to be consumed.
    const std::string two = frame_bytes(2, "ab") + frame_bytes(8, "");
    const SplitCase cases[] = {
        {"empty", "", {}, 0},
        {"header only, 4 bytes", std::string("\x02\x00\x00\x00", 4), {}, 0},
        {"zero-length frame", frame_bytes(8, ""), {{8, ""}}, 5},
        {"one frame", frame_bytes(2, "hello"), {{2, "hello"}}, 10},
        {"two frames", two, {{2, "ab"}, {8, ""}}, 12},
        {"payload one byte short", frame_bytes(2, "hello").substr(0, 9), {}, 0},
        {"complete then partial", two + frame_bytes(1, "xyz").substr(0, 6),
         {{2, "ab"}, {8, ""}}, 12},
        {"unknown type passed through", frame_bytes(200, "zz"), {{200, "zz"}}, 7},
        // A length of 2^32-1 must not wrap around into "complete".
        {"huge length", std::string("\x02\xff\xff\xff\xff", 5) + "abc", {}, 0},
    };
    for (const auto &c : cases) {
        std::vector<Frame> got;
        // The return value counts just the bytes of whole frames; in "complete then partial" the 6
        // bytes of the third frame are left for the caller to keep.
        size_t used = vn_split_frames(make_ptrlen(c.bytes.data(), c.bytes.size()), collect, &got);
        EXPECT_EQ(used, c.consumed) << c.name;
        EXPECT_EQ(got, c.frames) << c.name;
    }
}

class FrontendTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both ends of the output pipe are non-blocking: the front end gets a short or refused
        // write when it is full, and the test can read until it is empty without hanging.
        ASSERT_EQ(pipe2(out_, O_NONBLOCK | O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(in_, O_CLOEXEC), 0);
        vn_frontend_init(&fe_, in_[0], out_[1]);
    }
    void TearDown() override {
        vn_frontend_cleanup(&fe_);
        for (int fd : {out_[0], out_[1], in_[0], in_[1]})
            close(fd);
    }
    // Bypasses the input pipe, so a test decides exactly where the stream is cut between two
    // parser runs.
    void feed(const std::string &bytes) {
        put_data(fe_.from_ui.get(), bytes.data(), bytes.size());
        process_from_ui(&fe_);
    }
    std::string pending_input() {
        std::string s(bufchain_size(&fe_.pending_input), '\0');
        bufchain_fetch(&fe_.pending_input, s.data(), s.size());
        return s;
    }
    // Everything written so far, decoded.
    std::vector<Frame> written() {
        std::string rest;
        // A test that expects half a frame in the pipe cannot use this, since leftover bytes count
        // as a failure.
        auto frames = decode_frames(read_available(out_[0]), &rest);
        EXPECT_TRUE(rest.empty()) << "partial frame written";
        return frames;
    }

    // Reads everything, letting the front end write as the pipe empties.
    std::string drain_all() {
        // The pipe holds less than some tests send, so reading and flushing have to take turns;
        // flushing alone would stop at a full pipe.
        std::string all;
        while (true) {
            std::string chunk = read_available(out_[0]);
            all += chunk;
            flush_to_ui(&fe_, false);
            if (chunk.empty() && bufchain_size(&fe_.to_ui) == 0 && read_available(out_[0]).empty())
                return all;
        }
    }

    int out_[2] = {-1, -1}, in_[2] = {-1, -1};
    vn_frontend fe_{};
};

TEST_F(FrontendTest, FrameFedOneByteAtATimeIsDispatchedOnceWhenComplete) {
    const std::string stream = frame_bytes(2, "abc") + frame_bytes(0, "junk") +
                               frame_bytes(2, "") + frame_bytes(2, "def");
    for (size_t i = 0; i < stream.size(); i++) {
        feed(stream.substr(i, 1));
        // The stream is 8 + 9 + 5 + 8 = 30 bytes. Nothing is queued before byte 8, "abc" is there
        // from then on, the ignored type 0 frame and the empty input frame add nothing, and "def"
        // appears with the last byte.
        size_t expect = i + 1 < 8 ? 0 : i + 1 < stream.size() ? 3 : 6;
        EXPECT_EQ(bufchain_size(&fe_.pending_input), expect) << "after byte " << i;
    }
    EXPECT_EQ(pending_input(), "abcdef");
    EXPECT_EQ(fe_.from_ui->len, 0u);
}

TEST_F(FrontendTest, UnparsedRestMovesToTheFrontAndVacatedBytesAreWiped) {
    const std::string secret(200, 'S');
    // Seven bytes: the five of the header and "ta". The rest, "il", is fed at the end to show that
    // the moved part is still usable.
    const std::string partial = frame_bytes(2, "tail").substr(0, 7);
    feed(frame_bytes(4, secret) + partial);
    ASSERT_EQ(fe_.from_ui->len, partial.size());
    EXPECT_EQ(std::string(fe_.from_ui->s, fe_.from_ui->len), partial);
    // The bytes beyond the rest held the answer frame; none may survive.
    const size_t old_len = 5 + secret.size() + partial.size();
    // The loop below reads past len, which is only allowed while the buffer still has the room it
    // had before the move.
    ASSERT_GE(fe_.from_ui->capacity(), old_len);
    for (size_t i = partial.size() + 1; i < old_len; i++)
        ASSERT_EQ(fe_.from_ui->u[i], 0) << "byte " << i;
    feed(frame_bytes(2, "tail").substr(7));
    EXPECT_EQ(pending_input(), "tail");
}

TEST_F(FrontendTest, InputFramesQueueInOrderAndSurviveAFatalError) {
    feed(frame_bytes(2, "one ") + frame_bytes(2, "two "));
    // An open frame without settings fails here, which is the fatal error the input has to
    // survive. "three" comes after it and is still queued.
    feed(frame_bytes(1, ""));
    EXPECT_TRUE(fe_.session_failed);
    feed(frame_bytes(2, "three"));
    EXPECT_EQ(pending_input(), "one two three");
    EXPECT_FALSE(fe_.ui_closed);
}

TEST_F(FrontendTest, OpenWithoutBackendFailsOnceWithUnsupportedProtocol) {
    std::string settings = str_field("HostName") + str_field("example");
    // Both opens arrive in one read, so the second is parsed when the session has already failed;
    // a single error frame shows that it did nothing.
    feed(frame_bytes(1, settings) + frame_bytes(1, settings));
    EXPECT_TRUE(fe_.session_failed);
    ASSERT_NE(fe_.fatal_message.get(), nullptr);
    EXPECT_STREQ(fe_.fatal_message.get(), "Unsupported protocol");
    // The second open arrives after the failure and is ignored.
    EXPECT_EQ(written(), (std::vector<Frame>{{134, str_field("Unsupported protocol")}}));
    EXPECT_FALSE(vn_continue(&fe_, false, false));
}

TEST_F(FrontendTest, CloseFrameEndsTheLoopWhateverItsPayload) {
    feed(frame_bytes(8, "anything"));
    EXPECT_TRUE(fe_.ui_closed);
    EXPECT_FALSE(vn_continue(&fe_, false, false));
    EXPECT_TRUE(written().empty());
}

TEST_F(FrontendTest, OtherTypesAreIgnored) {
    // Each payload is itself a complete close frame. If the splitter stepped over just the header
    // of an ignored frame, that inner frame would be obeyed and ui_closed would be set.
    for (int type : {0, 3, 4, 5, 6, 7, 9, 13, 128, 137, 255})
        feed(frame_bytes(static_cast<unsigned char>(type), frame_bytes(8, "")));
    EXPECT_FALSE(fe_.ui_closed);
    EXPECT_FALSE(fe_.session_failed);
    EXPECT_EQ(bufchain_size(&fe_.pending_input), 0u);
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(vn_continue(&fe_, false, false));
}

TEST_F(FrontendTest, SendFrameLayoutAndStringFrames) {
    // A null payload gives a frame of length 0, while a null string is sent as an empty string,
    // which still has its four length bytes. The expected strings need explicit sizes because of
    // the zero bytes in them.
    send_frame(&fe_, 135, nullptr);
    send_string_frame(&fe_, 134, nullptr);
    send_string_frame(&fe_, 130, "line");
    send_hello(&fe_);
    EXPECT_EQ(written(), (std::vector<Frame>{
                             {135, ""},
                             {134, std::string(4, '\0')},
                             {130, std::string("\0\0\0\4line", 8)},
                             {128, std::string("\0\0\0\1", 4) + str_field("Unidentified build")},
                         }));
}

TEST_F(FrontendTest, EndOfInputClosesTheSession) {
    // With the only write end closed, the read in service_stdin reports end of file.
    close(in_[1]);
    // TearDown closes the descriptors again; -1 makes that call fail, where the old number might
    // belong to something else by then.
    in_[1] = -1;
    service_stdin(&fe_);
    EXPECT_TRUE(fe_.ui_closed);
}

TEST_F(FrontendTest, ReadFromStdinParsesWhatArrived) {
    const std::string bytes = frame_bytes(2, "typed") + frame_bytes(8, "");
    // The one test that sends frames through the real input pipe. Both arrive in a single read and
    // are handled in order, so the input is queued before the close takes effect.
    ASSERT_EQ(write(in_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    service_stdin(&fe_);
    EXPECT_EQ(pending_input(), "typed");
    EXPECT_TRUE(fe_.ui_closed);
}

// A backend that records what the front end does to it.
struct FakeBackend final : Backend {
    static const BackendVtable vt_;
    std::string sent;
    // accept answers sendok and up answers connected, so a test can hold a session that is
    // connected but does not take data yet.
    bool accept = false, up = true;
    int code = -1;
    // One entry for each call, so a test sees the backlog sizes and also how often they were
    // reported.
    std::vector<size_t> unthrottles;
    size_t max_send = SIZE_MAX;

    bool echo_wish = false, edit_wish = false;

    explicit FakeBackend(const BackendVtable *vt = &vt_) : Backend(vt) {}
    void reconfig(Conf *) override {}
    void send(const char *buf, size_t len) override { sent.append(buf, len); }
    size_t sendbuffer() override { return 0; }
    void size(int, int) override {}
    // Specials are recorded in line with the data, as "<code>".
    void special(SessionSpecialCode code, int) override {
        sent += "<" + std::to_string(int(code)) + ">";
    }
    const SessionSpecial *get_specials() override { return nullptr; }
    bool connected() override { return up; }
    int exitcode() override { return code; }
    bool sendok() override { return accept; }
    bool ldisc_option(int option) override { return option == LD_ECHO ? echo_wish : edit_wish; }
    void provide_ldisc(Ldisc *) override {}
    void unthrottle(size_t n) override { unthrottles.push_back(n); }
};
const BackendVtable FakeBackend::vt_ = {nullptr, nullptr, "fake", "Fake", "fake", 99, 0, 0, 0, 0};

// What the next started fake backend answers about echo and edit.
bool next_echo_wish, next_edit_wish;

// Called while feed handles the open frame, so the two next_ wishes have to be set before that.
sfree_ptr<char> fake_raw_init(const BackendVtable *vt, Seat *, Backend **out, LogState *, Conf *,
                              const char *host, int, sfree_ptr<char> *realhost, bool, bool) {
    auto *be = new FakeBackend(vt);
    be->echo_wish = next_echo_wish;
    be->edit_wish = next_edit_wish;
    *out = be;
    realhost->reset(dupstr(host));
    return nullptr;
}

// Like the raw backend, it never reports echo and edit itself: its answers
// never change.
const BackendVtable fake_raw_vt = {fake_raw_init, nullptr, "raw", "Raw", "raw", PROT_RAW, 0, 0, 0, 0};
const BackendVtable *const fake_raw_table[] = {&fake_raw_vt, nullptr};

TEST_F(FrontendTest, StartingABackendReportsItsEchoAndEditStateOnce) {
    // A setting of "2" leaves the choice to the backend's wish, "1" forces it off and "0" forces
    // it on. In the last case the backend wishes for neither, yet "0" and "1" give echo on and
    // edit off, the bytes 1 and 0.
    struct Case {
        const char *local_echo, *local_edit;
        bool echo_wish, edit_wish;
        std::string frame;
    } cases[] = {
        {"2", "2", true, true, "\x01\x01"},
        {"2", "2", false, false, std::string("\0\0", 2)},
        {"1", "2", true, true, std::string("\0\x01", 2)},
        {"0", "1", false, false, std::string("\x01\0", 2)},
    };
    backend_set_table(fake_raw_table);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("LocalEcho ") + c.local_echo + ", LocalEdit " + c.local_edit);
        // A front end that has started a session cannot be opened again, so each case gets a fresh
        // one on the same pipes.
        vn_frontend_cleanup(&fe_);
        vn_frontend_init(&fe_, in_[0], out_[1]);
        next_echo_wish = c.echo_wish;
        next_edit_wish = c.edit_wish;
        feed(frame_bytes(1, str_field("HostName") + str_field("example") +
                                str_field("LocalEcho") + str_field(c.local_echo) +
                                str_field("LocalEdit") + str_field(c.local_edit) +
                                str_field("Protocol") + str_field("raw")));
        ASSERT_TRUE(fe_.session_started);
        std::vector<Frame> echoedit;
        // The open produces other frames as well; just those of type 136 count, and comparing the
        // whole list catches a second report.
        for (const Frame &f : written())
            if (f.type == 136)
                echoedit.push_back(f);
        EXPECT_EQ(echoedit, (std::vector<Frame>{{136, c.frame}}));
    }
    // The table is not part of fe_, so it is taken out here to keep later tests from opening
    // sessions on the fake backend.
    backend_set_table(nullptr);
}

TEST_F(FrontendTest, PendingInputReachesTheBackendOnlyOnceItAcceptsData) {
    FakeBackend be;
    fe_.backend = &be;
    fe_.session_started = true;
    feed(frame_bytes(2, "ls ") + frame_bytes(2, "-l\r"));
    // Refused input is no reason to end the loop: the result is true and the bytes stay queued for
    // the next round.
    EXPECT_TRUE(vn_continue(&fe_, false, false));
    EXPECT_EQ(be.sent, "");
    be.accept = true;
    EXPECT_TRUE(vn_continue(&fe_, false, false));
    EXPECT_EQ(be.sent, "ls -l\r");
    EXPECT_EQ(bufchain_size(&fe_.pending_input), 0u);
    // The object is on the stack, so the pointer goes before TearDown cleans up the front end.
    fe_.backend = nullptr;
}

// An EOF special never overtakes input that came before it (which would cut
// off the end of an upload); other specials and an EOF with nothing queued
// go at once.
TEST_F(FrontendTest, EofSpecialWaitsForTheInputBeforeIt) {
    FakeBackend be;
    fe_.backend = &be;
    fe_.session_started = true;
    const std::string eof = frame_bytes(7, u32_field(SPECIAL_EOF) + u32_field(0));
    const std::string intr = frame_bytes(7, u32_field(SPECIAL_SIGINT) + u32_field(0));
    feed(frame_bytes(2, "abc") + eof + intr + frame_bytes(2, "def") + eof);
    EXPECT_TRUE(vn_continue(&fe_, false, false));
    // While the backend refuses data just the interrupt, code 17, gets through; both EOF specials,
    // code 1, are held at their places in the input.
    EXPECT_EQ(be.sent, "<17>");
    be.accept = true;
    EXPECT_TRUE(vn_continue(&fe_, false, false));
    // Each EOF comes out right after the bytes that preceded it, so the first one splits "abc"
    // from "def" and does not wait for the end of the queue.
    EXPECT_EQ(be.sent, "<17>abc<1>def<1>");
    feed(eof);
    // With the queue empty, feed alone is enough and no round of the loop is needed.
    EXPECT_EQ(be.sent, "<17>abc<1>def<1><1>");
    fe_.backend = nullptr;
}

TEST_F(FrontendTest, CheckReportsTheOutputBacklogToAConnectedBackend) {
    FakeBackend be;
    fe_.backend = &be;
    fe_.session_started = true;
    pollwrapper *pw = pollwrap_new();
    // Fill the output pipe so part of a frame stays queued.
    std::string big(1 << 20, 'x');
    strbuf *sb = strbuf_new();
    put_data(sb, big.data(), big.size());
    send_frame(&fe_, 129, sb);
    strbuf_free(sb);
    size_t queued = bufchain_size(&fe_.to_ui);
    ASSERT_GT(queued, 0u);
    vn_pw_check(&fe_, pw);
    be.up = false;
    vn_pw_check(&fe_, pw);
    // One entry and not two: after up became false the second check no longer calls the backend.
    EXPECT_EQ(be.unthrottles, std::vector<size_t>{queued});
    EXPECT_FALSE(vn_continue(&fe_, false, false)); // disconnected ends the loop
    pollwrap_free(pw);
    fe_.backend = nullptr;
    bufchain_clear(&fe_.to_ui);
}

TEST_F(FrontendTest, SftpBytesHeldOverTheLimitThrottleUntilRead) {
    FakeBackend be;
    fe_.backend = &be;
    fe_.session_started = true;
    sftp_mode_started(&fe_);
    Seat *seat = &fe_.vn_seat;
    // Five packets of a little under 1 MiB: the server's VERSION, the home
    // folder's NAME (padded) and three that answer nothing.
    const size_t pad = 950000;
    // Puts the four-byte big-endian length that starts each SFTP packet in front of body. The
    // strings are built by size because they contain zero bytes.
    auto packet = [](const std::string &body) {
        std::string out(4, '\0');
        PUT_32BIT_MSB_FIRST(out.data(), uint32_t(body.size()));
        return out + body;
    };
    auto u32 = [](uint32_t v) {
        std::string out(4, '\0');
        PUT_32BIT_MSB_FIRST(out.data(), v);
        return out;
    };
    auto str = [&](const std::string &v) { return u32(uint32_t(v.size())) + v; };
    // A VERSION packet for version 3 with one padded extension, then a NAME answer to request 256
    // with the single entry "/home" and empty attributes. The STATUS packets added below carry
    // request number 9999, which matches nothing that was asked.
    std::vector<std::string> packets = {
        packet("\x02" + u32(3) + str("x") + str(std::string(pad, 'v'))),
        packet("\x68" + u32(256) + u32(1) + str("/home") + str("") + u32(0) +
               std::string(pad, 'p')),
    };
    for (int i = 0; i < 3; i++)
        packets.push_back(packet("\x65" + u32(9999) + std::string(pad, 'j')));
    size_t total = 0;
    for (const std::string &p : packets)
        total += p.size();
    // The five packets add up to 4750075 bytes and the first four to 3800066. The limit has to lie
    // between them, so that exactly the last packet crosses it; if it changes, pad has to change
    // with it.
    ASSERT_GT(total, VN_SFTP_HELD_LIMIT);
    ASSERT_LT(total - packets.back().size(), VN_SFTP_HELD_LIMIT);
    // Up to the limit nothing is reported; past it all of it is.
    for (size_t i = 0; i + 1 < packets.size(); i++)
        EXPECT_EQ(seat_output(seat, SEAT_OUTPUT_STDOUT, packets[i].data(), packets[i].size()), 0u);
    EXPECT_EQ(seat_output(seat, SEAT_OUTPUT_STDOUT, packets.back().data(), packets.back().size()),
              total);
    // The main loop keeps reporting it while nothing reads it.
    pollwrapper *pw = pollwrap_new();
    vn_pw_check(&fe_, pw);
    EXPECT_EQ(be.unthrottles, std::vector<size_t>{total});
    // SFTP starting up reads it below the limit and lets the connection go
    // on, once.
    be.accept = true;
    EXPECT_TRUE(vn_continue(&fe_, false, false));
    // The client's own first packet: length 5, type 1 (INIT) and version 3. It goes out only now
    // because the backend did not accept data before.
    EXPECT_EQ(be.sent.substr(0, 9), std::string("\0\0\0\x05\x01\0\0\0\x03", 9));
    // The 0 is the single call that lets the connection go on; without it the backend would still
    // hold the old backlog figure.
    EXPECT_EQ(be.unthrottles, (std::vector<size_t>{total, 0}));
    EXPECT_TRUE(sftp_mode(&fe_)->ready());
    vn_pw_check(&fe_, pw);
    EXPECT_EQ(be.unthrottles.back(), 0u);
    pollwrap_free(pw);
    fe_.sftp.reset();
    fe_.backend = nullptr;
    bufchain_clear(&fe_.to_ui);
}

TEST_F(FrontendTest, SetupWatchesInputUntilClosedAndOutputWhileQueued) {
    // Both descriptors are ready, so what the poll reports shows what
    // setup asked for.
    ASSERT_EQ(write(in_[1], "x", 1), 1);
    // Input has a byte waiting and the output pipe is empty, so a missing flag in the results
    // means that setup did not ask for it.
    pollwrapper *pw = pollwrap_new();
    EXPECT_TRUE(vn_pw_setup(&fe_, pw));
    ASSERT_GT(pollwrap_poll_instant(pw), 0);
    EXPECT_EQ(pollwrap_get_fd_rwx(pw, in_[0]), SELECT_R);
    EXPECT_EQ(pollwrap_get_fd_rwx(pw, out_[1]), 0);

    // Now the opposite: the interface is closed, so input is no longer watched although its byte
    // is still there, and the queued byte makes output worth watching.
    bufchain_add(&fe_.to_ui, "q", 1);
    fe_.ui_closed = true;
    // Drops the descriptors of the first setup, which would otherwise still be watched for input.
    pollwrap_clear(pw);
    EXPECT_TRUE(vn_pw_setup(&fe_, pw));
    ASSERT_GT(pollwrap_poll_instant(pw), 0);
    EXPECT_EQ(pollwrap_get_fd_rwx(pw, in_[0]), 0);
    EXPECT_EQ(pollwrap_get_fd_rwx(pw, out_[1]), SELECT_W);
    pollwrap_free(pw);
    bufchain_clear(&fe_.to_ui);
}

TEST_F(FrontendTest, FinishSendsExitFrameAndDeletesTemporaryKeys) {
    char dir[] = "/tmp/vn-finish-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::vector<std::string> paths;
    // Creates the file, notes its path for the check at the end, and returns a separate copy that
    // the front end's owning pointer takes over.
    auto make_file = [&](const char *name) {
        std::string p = std::string(dir) + "/" + name;
        int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0600);
        EXPECT_GE(fd, 0);
        close(fd);
        paths.push_back(p);
        return dupstr(p.c_str());
    };
    fe_.converted_key_path.reset(make_file("converted"));
    fe_.proxy_key_paths[0].reset(make_file("proxy1"));
    fe_.proxy_key_paths[1].reset(make_file("proxy2"));
    // The count has to agree with the slots filled above, since it says how many proxy keys there
    // are.
    fe_.n_proxy_key_paths = 2;
    fe_.converted_key_passphrase.reset(dupstr("hunter2"));

    vn_connection_fatal(&fe_, "Network error: Connection refused");
    finish(&fe_);

    // The exit code of a failed session is -1, four bytes of 0xff, followed by the same text that
    // the error frame carried.
    std::string exit_payload("\xff\xff\xff\xff", 4);
    exit_payload += str_field("Network error: Connection refused");
    EXPECT_EQ(written(), (std::vector<Frame>{
                             {134, str_field("Network error: Connection refused")},
                             {137, exit_payload},
                         }));
    for (const auto &p : paths)
        EXPECT_NE(access(p.c_str(), F_OK), 0) << p << " still exists";
    EXPECT_EQ(fe_.converted_key_passphrase.get(), nullptr);
    // Removes the directory only if it is empty, so it relies on finish having deleted the three
    // files.
    rmdir(dir);
}

TEST_F(FrontendTest, FinishReportsTheBackendExitCodeUnlessTheSessionFailed) {
    struct Case {
        int backend_code;
        bool failed;
        uint32_t wire;
    } cases[] = {
        {0, false, 0},
        {2147483647, false, 0x7fffffff},
        {-1, false, 0xffffffff}, // still connected
        {3, true, 0xffffffff},
    };
    // One front end serves all the cases; written empties the pipe each time, so every pass sees
    // just its own exit frame.
    for (const auto &c : cases) {
        FakeBackend be;
        be.code = c.backend_code;
        fe_.backend = &be;
        fe_.session_failed = c.failed;
        finish(&fe_);
        auto frames = written();
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].type, 137);
        // The text is empty even in the failed case, because that case sets the flag alone and
        // never stores a message. The code 3 is replaced by -1 there.
        EXPECT_EQ(frames[0].payload, u32_field(c.wire) + str_field(""));
    }
    // The last be went out of scope with the loop, so the pointer must not reach TearDown.
    fe_.backend = nullptr;
}

} // namespace

// Output data queued behind a full pipe joins the last output frame of the
// same stream that is still wholly unwritten; the reader gets the same
// bytes in order, and no other frame is ever merged or overtaken.
TEST_F(FrontendTest, OutputBehindAFullPipeJoinsTheLastUnwrittenFrame) {
    // Fill the pipe so that nothing more can be written.
    std::string filler(4096, 'f');
    size_t filled = 0;
    // On Linux a non-blocking pipe write of up to 4096 bytes goes in whole or not at all, so
    // adding the full size on each success keeps the count exact.
    while (write(out_[1], filler.data(), filler.size()) > 0)
        filled += filler.size();
    // lead is the first payload byte and tells the streams apart; it is part of the frame's size
    // when the merge limit is checked.
    auto out = [&](unsigned char lead, const std::string &data) {
        send_data_frame(&fe_, VN_FRAME_OUTPUT, lead, make_ptrlen(data.data(), data.size()));
    };
    out(0, "ab");
    out(0, "cd");
    out(1, "ERR");
    out(1, "OR");
    send_string_frame(&fe_, VN_FRAME_EVENTLOG, "log");
    // Same stream as "ERROR", but the log frame stands between them. Joining would put "x" ahead
    // of the log line, so it gets a frame of its own.
    out(1, "x");
    out(0, std::string(VN_MAX_MERGED_FRAME - 1, 'y')); // a frame of exactly the limit
    out(0, "z");                                       // goes into a new one

    const std::string all = drain_all();
    ASSERT_GE(all.size(), filled);
    // The filler is not made of frames, so it is checked and cut off before the rest is decoded.
    EXPECT_EQ(all.substr(0, filled), std::string(filled, 'f'));
    std::string rest = all.substr(filled);
    std::string leftover;
    auto frames = decode_frames(rest, &leftover);
    EXPECT_TRUE(leftover.empty());
    EXPECT_EQ(frames, (std::vector<Frame>{
                          {VN_FRAME_OUTPUT, std::string("\0abcd", 5)},
                          {VN_FRAME_OUTPUT, "\1ERROR"},
                          {VN_FRAME_EVENTLOG, std::string("\0\0\0\3log", 7)},
                          {VN_FRAME_OUTPUT, "\1x"},
                          {VN_FRAME_OUTPUT, '\0' + std::string(VN_MAX_MERGED_FRAME - 1, 'y')},
                          {VN_FRAME_OUTPUT, std::string("\0z", 2)},
                      }));
}

// Once a frame has been written (even in part), later data starts a new one.
TEST_F(FrontendTest, OutputWrittenAtOnceIsNotMerged) {
    // The pipe is empty here, so the first frame leaves at once and nothing is queued that the
    // second could join.
    send_data_frame(&fe_, VN_FRAME_OUTPUT, 0, make_ptrlen("ab", 2));
    send_data_frame(&fe_, VN_FRAME_OUTPUT, 0, make_ptrlen("cd", 2));
    EXPECT_EQ(written(), (std::vector<Frame>{{VN_FRAME_OUTPUT, std::string("\0ab", 3)},
                                            {VN_FRAME_OUTPUT, std::string("\0cd", 3)}}));
}

// A frame written straight from the caller's buffer into a pipe with room
// for part of it: the rest is queued behind the written part and the
// stream stays whole; later data does not join the half-written frame.
TEST_F(FrontendTest, FrameWrittenInPartQueuesItsRestInOrder) {
    std::string filler(4096, 'f');
    size_t filled = 0;
    while (write(out_[1], filler.data(), filler.size()) > 0)
        filled += filler.size();
    std::string drained(4096, '\0');
    // Makes room for 4096 bytes in a pipe that was full, and filled is corrected to what is still
    // in front of the frame.
    ASSERT_EQ(read(out_[0], drained.data(), drained.size()), 4096);
    filled -= 4096;
    // 12305 bytes, about three times the room available, so the write has to stop partway.
    std::string big(3 * 4096 + 17, 'b');
    // A repeating alphabet instead of one letter, so a lost, doubled or misplaced piece at the
    // join would show in the comparison.
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char('a' + i % 26);
    send_data_frame(&fe_, VN_FRAME_OUTPUT, 0, make_ptrlen(big.data(), big.size()));
    EXPECT_GT(fe_.to_ui_written, 0u) << "the room there was went at once";
    EXPECT_GT(bufchain_size(&fe_.to_ui), 0u) << "the rest waits";
    // The big frame is of the same stream and still in the queue, but its header with the length
    // has gone out, so "tail" cannot be added to it any more.
    send_data_frame(&fe_, VN_FRAME_OUTPUT, 0, make_ptrlen("tail", 4));

    const std::string all = drain_all();
    ASSERT_GE(all.size(), filled);
    EXPECT_EQ(all.substr(0, filled), std::string(filled, 'f'));
    std::string leftover;
    auto frames = decode_frames(all.substr(filled), &leftover);
    EXPECT_TRUE(leftover.empty());
    EXPECT_EQ(frames, (std::vector<Frame>{{VN_FRAME_OUTPUT, '\0' + big},
                                          {VN_FRAME_OUTPUT, std::string("\0tail", 5)}}));
}
