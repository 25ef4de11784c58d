// The serial backend over a socat pseudo-terminal pair: the backend opens
// one end, the test talks on the other. Line settings are read back with
// stty (and the kernel's arbitrary-rate interface for rates termios does
// not name); the hang-up when socat goes is the end of the session.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/ioctl.h>
#include <unistd.h>

#include "backend_session.h"
#include "backends/backends.h"
#include "backends/serial_speed.h"
#include "runtime/seat.h"

namespace {

// stty's view of a line: every word of `stty -a`, one per entry.
std::vector<std::string> stty_words(const std::string &path) {
    // Errors are merged into the output, so a failing stty shows up as unexpected words instead of
    // a silent gap.
    std::string cmd = "stty -F " + path + " -a 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    std::string text;
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0)
        text.append(buf, n);
    if (p)
        pclose(p);
    // "speed 9600 baud;" and "min = 1;" become single words.
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w, prev, prev2;
    while (in >> w) {
        if (!w.empty() && w.back() == ';')
            w.pop_back();
        words.push_back(w);
        // prev and prev2 hold the last two words. At "baud" prev2 is "speed" and prev is "9600",
        // which adds "speed 9600 baud"; at "1" prev is "=" and prev2 "min", which adds "min = 1".
        // The single words stay in the list too.
        if (prev2 == "speed" || prev == "=")
            words.push_back(prev2 + " " + prev + " " + w);
        prev2 = prev;
        prev = w;
    }
    return words;
}

// Linux ptys force eight data bits and no parity whatever is asked; on
// such a device those two settings are checked in the event log only.
bool line_keeps_size_and_parity(const std::string &path) {
    // O_NOCTTY keeps the line from becoming the controlling terminal, and O_NONBLOCK keeps open()
    // from waiting for a carrier.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    termios t, saved;
    tcgetattr(fd, &saved);
    t = saved;
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
    // tcsetattr() reports success when any part of the request was applied, so its result proves
    // nothing here. Reading the settings back shows whether seven bits and parity were really
    // kept.
    tcsetattr(fd, TCSANOW, &t);
    tcgetattr(fd, &t);
    bool kept = (t.c_cflag & CSIZE) == CS7 && (t.c_cflag & PARENB);
    // The probe must leave no trace: the tests go on to use this same device.
    tcsetattr(fd, TCSANOW, &saved);
    close(fd);
    return kept;
}

// Compares whole words. A substring search would find "ixon" inside "-ixon" and take a cleared
// flag for a set one.
bool has_word(const std::vector<std::string> &words, const std::string &w) {
    for (auto &x : words)
        if (x == w)
            return true;
    return false;
}

// Joins two pseudo-terminals through socat. The backend opens a; the test reads and writes b
// through bfd. s is configured with a but not started, so a test can still change its settings or
// leave it unused.
struct SerialTest : ::testing::Test {
    SocatPeer socat;
    std::string dir, a, b;
    int bfd = -1;
    BackendSession s{&serial_backend};

    void SetUp() override {
        // mkdtemp() writes the chosen name into its argument, so this has to be a writable array
        // and not a literal.
        char tmpl[] = "/tmp/vn-serial-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        a = dir + "/A";
        b = dir + "/B";
        // Skipping in SetUp keeps the test body from running, but TearDown still runs. That is why
        // bfd starts at -1 and be at null.
        if (!socat.start_pty_pair(a, b))
            GTEST_SKIP() << "socat is needed for this test (Debian package socat)";
        bfd = open(b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(bfd, 0) << strerror(errno);
        conf_set_str(s.conf, CONF_SerialLine, a.c_str());
    }
    void TearDown() override {
        if (bfd >= 0)
            close(bfd);
        // The backend is freed before socat stops, so it lets go of the device while that still
        // exists. Clearing be keeps the session's own destructor from freeing it a second time.
        if (s.be) {
            backend_free(s.be);
            s.be = nullptr;
        }
        socat.stop();
        unlink(a.c_str());
        unlink(b.c_str());
        rmdir(dir.c_str());
    }
    // Reads from the far end until `want` bytes have come.
    std::string read_far(size_t want) {
        std::string got;
        // bfd is non-blocking, so the inner loop drains what is there and stops. Between the
        // rounds the event loop runs, which gives the backend its chance to write more of its
        // queue. If the wait gives up early, the partial text is returned and the caller's
        // comparison shows the gap.
        run_until([&] {
            char buf[65536];
            ssize_t n;
            while ((n = read(bfd, buf, sizeof(buf))) > 0)
                got.append(buf, size_t(n));
            return got.size() >= want;
        });
        return got;
    }
};

TEST_F(SerialTest, Descriptor) {
    EXPECT_STREQ(serial_backend.id, "serial");
    EXPECT_STREQ(serial_backend.displayname_tc, "Serial");
    EXPECT_STREQ(serial_backend.displayname_lc, "serial");
    EXPECT_EQ(serial_backend.protocol, PROT_SERIAL);
    EXPECT_EQ(serial_backend.default_port, 0);
    EXPECT_EQ(serial_backend.flags, 0u);
    EXPECT_EQ(serial_backend.serial_parity_mask, 7u);
    EXPECT_EQ(serial_backend.serial_flow_mask, 7u);
}

// Covers a whole session on one line: start, both directions, break, hang-up and calls after the
// end. Host and port play no part; the device path is reported as the real host. There is no
// connection to wait for, so sending is allowed straight after start().
TEST_F(SerialTest, DataBothWaysAndTheHangUp) {
    ASSERT_TRUE(s.start("ignored", 0)) << s.error;
    EXPECT_STREQ(s.realhost.get(), a.c_str());
    EXPECT_FALSE(s.seat.trusted);
    EXPECT_TRUE(test_log_contains("Opening serial device " + a));
    EXPECT_TRUE(backend_connected(s.be));
    EXPECT_TRUE(backend_sendok(s.be));
    EXPECT_EQ(backend_exitcode(s.be), -1);
    EXPECT_FALSE(backend_ldisc_option_state(s.be, LD_ECHO));
    EXPECT_FALSE(backend_ldisc_option_state(s.be, LD_EDIT));
    const SessionSpecial *sp = backend_get_specials(s.be);
    ASSERT_NE(sp, nullptr);
    EXPECT_STREQ(sp[0].name, "Break");
    EXPECT_EQ(sp[0].code, SPECIAL_BREAK);
    EXPECT_EQ(sp[1].code, SPECIAL_EXITMENU);

    // The length is given because the text contains a zero byte: five letters, CR, LF, 00 and FF
    // make nine bytes.
    std::string typed = std::string("hello\r\n\0\xff", 9);
    backend_send(s.be, typed.data(), typed.size());
    EXPECT_EQ(read_far(typed.size()), typed);
    // On a line in terminal mode, CR could be turned into LF and 03 into an interrupt signal.
    // Getting all bytes back unchanged shows that neither happens.
    std::string reply = "world\r\n\x03";
    ASSERT_EQ(write(bfd, reply.data(), reply.size()), ssize_t(reply.size()));
    ASSERT_TRUE(run_until([&] { return s.seat.out.size() >= reply.size(); }));
    EXPECT_EQ(s.seat.out, reply) << "a raw line: no translation, no signals";

    backend_special(s.be, SPECIAL_BREAK, 0);
    EXPECT_TRUE(test_log_contains("Sending serial break at user request"));
    // Emptied so that the check below sees only what the next two requests log, which must be
    // nothing.
    test_log_lines.clear();
    backend_special(s.be, SPECIAL_EOF, 0);
    backend_special(s.be, SPECIAL_AYT, 0);
    EXPECT_TRUE(test_log_lines.empty()) << "only a break is sent";

    // Stopping socat takes the far end away. This hang-up gives INT_MAX as exit code, but it is
    // told to the seat as one remote exit and not as a fatal error.
    socat.stop();
    ASSERT_TRUE(s.wait_closed());
    EXPECT_EQ(backend_exitcode(s.be), INT_MAX);
    EXPECT_FALSE(backend_connected(s.be)) << "connected only while the device is open";
    EXPECT_EQ(s.seat.remote_exits, 1);
    EXPECT_TRUE(s.seat.fatals.empty()) << s.seat.fatals[0];
    // Harmless once closed.
    backend_send(s.be, "x", 1);
    backend_special(s.be, SPECIAL_BREAK, 0);
    EXPECT_EQ(backend_sendbuffer(s.be), 0u);
    // Changing the settings of a closed line is the one late call here that is answered, with a
    // non-fatal message.
    backend_reconfig(s.be, s.conf);
    ASSERT_EQ(s.seat.nonfatals.size(), 1u);
    EXPECT_EQ(s.seat.nonfatals[0], "Unable to reconfigure already-closed serial connection");
}

TEST_F(SerialTest, LineSettingsReachTheDevice) {
    // Stop bits are counted in halves: 2 is one stop bit, 4 is two, and 3 is configured and logged
    // as one. Parity runs none, odd, even, mark, space from 0 to 4; flow is 0 for none, 1 for
    // XON/XOFF and 2 for RTS/CTS. Speeds are fitted to the available rates: 10 becomes 50, 57601
    // becomes 57600 and 1000000 becomes 230400.
    struct {
        int speed, databits, stophalf, parity, flow;
        std::vector<std::string> stty, log;
    } cases[] = {
        {9600, 8, 2, 0, 1, {"speed 9600 baud", "cs8", "-cstopb", "-parenb", "ixon", "ixoff",
                            "-crtscts"},
         {"Configuring baud rate 9600", "Configuring 8 data bits", "Configuring 1 stop bit",
          "Configuring XON/XOFF flow control", "Configuring no parity"}},
        {115200, 7, 4, 2, 2, {"speed 115200 baud", "cs7", "cstopb", "parenb", "-parodd",
                              "-cmspar", "crtscts", "-ixon", "-ixoff"},
         {"Configuring 7 data bits", "Configuring 2 stop bits", "Configuring RTS/CTS flow control",
          "Configuring even parity"}},
        {1200, 5, 3, 1, 0, {"speed 1200 baud", "cs5", "-cstopb", "parenb", "parodd",
                            "-cmspar", "-crtscts", "-ixon"},
         {"Configuring 5 data bits", "Configuring 1 stop bit", "Configuring no flow control",
          "Configuring odd parity"}},
        // Mark and space: a fixed parity bit, 1 or 0.
        {10, 6, 2, 3, 0, {"speed 50 baud", "cs6", "parenb", "cmspar", "parodd", "-crtscts",
                          "-ixon"},
         {"Configuring baud rate 50", "Configuring 6 data bits", "Configuring mark parity",
          "Configuring no flow control"}},
        {1000000, 8, 2, 4, 0, {"speed 230400 baud", "parenb", "cmspar", "-parodd"},
         {"Configuring baud rate 230400", "Configuring space parity"}},
        {57601, 8, 2, 0, 0, {"speed 57600 baud", "-parenb", "-cmspar"}, {"Configuring no parity"}},
    };
    // What each row must show whatever its own settings: no line editing, echo, signals or
    // character translation, and reads that return as soon as one byte is there.
    const std::vector<std::string> raw_line = {"-icanon", "-isig", "-echo", "-echoe", "-istrip",
                                               "-icrnl", "-inlcr", "-igncr", "-opost",
                                               "-onlcr", "clocal", "cread", "min = 1",
                                               "time = 0"};
    bool first = true;
    // Probed before the backend opens the device, so the temporary change cannot disturb a running
    // session.
    bool keeps = line_keeps_size_and_parity(a);
    for (auto &c : cases) {
        SCOPED_TRACE(c.speed);
        conf_set_int(s.conf, CONF_SerialSpeed, c.speed);
        conf_set_int(s.conf, CONF_SerialDataBits, c.databits);
        conf_set_int(s.conf, CONF_SerialStopHalfbits, c.stophalf);
        conf_set_int(s.conf, CONF_SerialParity, c.parity);
        conf_set_int(s.conf, CONF_SerialFlowControl, c.flow);
        test_log_lines.clear();
        // The first case at start-up, the rest as changed settings.
        if (first) {
            ASSERT_TRUE(s.start("", 0)) << s.error;
            first = false;
        } else {
            // The device stays open between rows, so flags set by one row must be cleared by the
            // next. The last row checks this with "-cmspar" after mark and space parity had set
            // that flag.
            backend_reconfig(s.be, s.conf);
        }
        EXPECT_TRUE(s.seat.nonfatals.empty());
        auto words = stty_words(a);
        for (auto &w : c.stty) {
            // Drops the words a pseudo-terminal may not honour. rfind() at position 0 is a prefix
            // test, so "cs7" matches, and so does "cstopb", while "-cstopb" is still checked.
            if (!keeps && (w.rfind("cs", 0) == 0 || w == "parenb" || w == "-parenb"))
                continue;
            EXPECT_TRUE(has_word(words, w)) << w;
        }
        for (auto &w : raw_line)
            EXPECT_TRUE(has_word(words, w)) << w;
        for (auto &l : c.log)
            EXPECT_TRUE(test_log_contains(l)) << l;
    }
}

// 100000 lies between two supported rates, and the lower one, 76800, has no termios constant on
// this system. The backend must set it by another route without losing the other line settings.
TEST_F(SerialTest, RateWithoutATermiosName) {
    conf_set_int(s.conf, CONF_SerialSpeed, 100000);
    ASSERT_TRUE(s.start("", 0)) << s.error;
    EXPECT_TRUE(test_log_contains("Configuring baud rate 76800"));
    // stty knows only named rates; ask the kernel directly.
    int fd = open(a.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The kernel's struct termios2; its header clashes with <termios.h>.
    struct Termios2 {
        unsigned c_iflag, c_oflag, c_cflag, c_lflag;
        unsigned char c_line, c_cc[19];
        unsigned c_ispeed, c_ospeed;
    } tio2;
    // The size is encoded in the request number that _IOR builds, so a different layout would ask
    // for a different request. Here it is 4 × 4 + 1 + 19 + 2 × 4 = 44 bytes.
    static_assert(sizeof(tio2) == 44);
    ASSERT_EQ(ioctl(fd, _IOR('T', 0x2A, Termios2), &tio2), 0);
    close(fd);
    EXPECT_EQ(tio2.c_ospeed, 76800u);
    EXPECT_EQ(tio2.c_ispeed, 76800u);
    // The rest of the line was still configured.
    EXPECT_TRUE(has_word(stty_words(a), "-icanon"));
}

// Settings are applied as a whole or not at all. Each bad value is paired with a valid speed that
// differs from the current one, so a partly applied change would show in stty's output.
TEST_F(SerialTest, BadSettings) {
    auto before = stty_words(a);
    conf_set_int(s.conf, CONF_SerialDataBits, 9);
    conf_set_int(s.conf, CONF_SerialSpeed, 300);
    EXPECT_FALSE(s.start("", 0));
    EXPECT_STREQ(s.error.get(), "Invalid number of data bits (need 5, 6, 7 or 8)");
    EXPECT_EQ(s.be, nullptr);
    // Comparing with the snapshot from before the attempt proves that speed 300 never reached the
    // device.
    EXPECT_EQ(stty_words(a), before) << "nothing applied";

    // A change of settings that fails keeps the line as it was and says so.
    BackendSession s2(&serial_backend);
    conf_set_str(s2.conf, CONF_SerialLine, a.c_str());
    conf_set_int(s2.conf, CONF_SerialSpeed, 19200);
    ASSERT_TRUE(s2.start("", 0)) << s2.error;
    // The reference for the failed changes that follow: 19200 with the settings s2 started with.
    auto configured = stty_words(a);
    conf_set_int(s2.conf, CONF_SerialDataBits, 4);
    conf_set_int(s2.conf, CONF_SerialSpeed, 300);
    backend_reconfig(s2.be, s2.conf);
    ASSERT_EQ(s2.seat.nonfatals.size(), 1u);
    EXPECT_EQ(s2.seat.nonfatals[0], "Invalid number of data bits (need 5, 6, 7 or 8)");
    EXPECT_EQ(stty_words(a), configured);
    EXPECT_TRUE(backend_connected(s2.be));

    // Linux has no DSR/DTR flow control: asking for it is an error, at
    // start-up and as a change, never a line quietly run without it.
    const char *no_dsrdtr =
        "Configuring serial port: DSR/DTR flow control is not supported on this system";
    // The data bits are valid again, which leaves flow control as the only error. Speed 300 is
    // still pending in the settings, so the unchanged line also shows that it was not applied.
    conf_set_int(s2.conf, CONF_SerialDataBits, 8);
    conf_set_int(s2.conf, CONF_SerialFlowControl, 3);
    backend_reconfig(s2.be, s2.conf);
    // The messages add up over the session, so this second failure is entry 1.
    ASSERT_EQ(s2.seat.nonfatals.size(), 2u);
    EXPECT_EQ(s2.seat.nonfatals[1], no_dsrdtr);
    EXPECT_EQ(stty_words(a), configured);
    BackendSession s3(&serial_backend);
    conf_set_str(s3.conf, CONF_SerialLine, a.c_str());
    conf_set_int(s3.conf, CONF_SerialFlowControl, 3);
    EXPECT_FALSE(s3.start("", 0));
    EXPECT_STREQ(s3.error.get(), no_dsrdtr);
    EXPECT_EQ(s3.be, nullptr);
}

// The two paths fail at different steps. The missing file cannot be opened at all; /dev/null
// opens, but is no terminal and fails when it is configured. In both cases no backend is left.
TEST_F(SerialTest, OpeningFailures) {
    struct {
        std::string path, error;
    } cases[] = {
        {dir + "/missing", "Opening serial port '" + dir + "/missing': " + strerror(ENOENT)},
        {"/dev/null", std::string("Configuring serial port: ") + strerror(ENOTTY)},
    };
    for (auto &c : cases) {
        BackendSession s2(&serial_backend);
        conf_set_str(s2.conf, CONF_SerialLine, c.path.c_str());
        EXPECT_FALSE(s2.start("", 0));
        EXPECT_EQ(s2.error.get(), c.error);
        EXPECT_EQ(s2.be, nullptr);
    }
}

TEST_F(SerialTest, OutputQueuesWhileTheDeviceIsFull) {
    ASSERT_TRUE(s.start("", 0)) << s.error;
    // One megabyte, 1048576 bytes. Every 4093rd byte becomes a changing letter: 'a' at 0, 'l' at
    // 4093 (remainder 11 by 26), 'w' at 8186. Lost or reordered blocks would then show, which a
    // run of equal bytes would hide.
    std::string big(1 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 4093)
        big[i] = char('a' + i % 26);
    backend_send(s.be, big.data(), big.size());
    // Checked before the event loop runs again: what the device did not take at once must be
    // counted as queued.
    EXPECT_GT(backend_sendbuffer(s.be), 0u) << "a pty holds far less than a megabyte";
    EXPECT_EQ(read_far(big.size()), big);
    // The far end may have everything before the backend has updated its count, so the queue gets
    // its own wait.
    ASSERT_TRUE(run_until([&] { return backend_sendbuffer(s.be) == 0; }));
}

// The descriptor the backend holds for path (found through /proc).
int descriptor_of(const std::string &path) {
    char want[PATH_MAX];
    // The path is a symbolic link made by socat, while /proc names the real device, so the link
    // has to be resolved before comparing.
    if (!realpath(path.c_str(), want))
        return -1;
    // Starts after the three standard streams and returns the lowest match, or -1 when there is
    // none.
    for (int fd = 3; fd < 1024; fd++) {
        char link[64], target[PATH_MAX];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof(target) - 1);
        // readlink() does not end its result with a zero byte. One byte of the buffer was held
        // back for it, and the comma expression writes it before strcmp() reads the string.
        if (n > 0 && (target[n] = '\0', !strcmp(target, want)))
            return fd;
    }
    return -1;
}

TEST_F(SerialTest, DeviceErrorsAreFatalAndCloseTheLine) {
    // The device is swapped behind the backend's back for something that
    // fails differently from a hang-up: a directory (reads fail) or the
    // read end of a pipe (writes fail).
    struct {
        bool reading;
        std::string fatal;
    } cases[] = {{true, std::string("Reading from serial port: ") + strerror(EISDIR)},
                 {false, std::string("Writing to serial port: ") + strerror(EBADF)}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.fatal);
        BackendSession s2(&serial_backend);
        conf_set_str(s2.conf, CONF_SerialLine, a.c_str());
        ASSERT_TRUE(s2.start("", 0)) << s2.error;
        // The fixture's own session is never started here, so the only descriptor open on this
        // device is the one s2 holds.
        int fd = descriptor_of(a);
        ASSERT_GE(fd, 0);
        int pipefd[2];
        ASSERT_EQ(pipe(pipefd), 0);
        int swap = c.reading ? open("/", O_RDONLY | O_DIRECTORY) : pipefd[0];
        ASSERT_GE(swap, 0);
        // dup2() puts another file behind the same number. The backend goes on using that number
        // and meets the error on its next read or write.
        ASSERT_EQ(dup2(swap, fd), fd);
        if (c.reading)
            close(swap);
        // The read error comes up by itself, but a write error needs something to write. The
        // pipe's other end stays open meanwhile, so its read end does not report an end of file
        // first.
        if (!c.reading)
            backend_send(s2.be, "x", 1);
        ASSERT_TRUE(s2.wait_closed());
        ASSERT_EQ(s2.seat.fatals.size(), 1u);
        EXPECT_EQ(s2.seat.fatals[0], c.fatal);
        EXPECT_TRUE(test_log_contains(c.fatal));
        // Unlike a hang-up, a device error is told through the fatal message alone, with no remote
        // exit besides.
        EXPECT_EQ(s2.seat.remote_exits, 0);
        EXPECT_FALSE(backend_connected(s2.be));
        EXPECT_EQ(backend_sendbuffer(s2.be), 0u);
        // dup2() leaves the close-on-exec flag clear, so a descriptor still open would give 0
        // here; a closed one gives -1.
        EXPECT_NE(fcntl(fd, F_GETFD), 0) << "the backend closed its descriptor";
        close(pipefd[0]);
        close(pipefd[1]);
    }
}

// The pick is the highest supported rate not above the request: 9599 gives 4800 and 9600 gives
// 9600. Requests below the lowest rate, even negative ones, give 50, and large ones stop at
// 230400. named is false for 76800, the rate that needs the separate route tested above.
TEST(SerialSpeed, Picking) {
    struct {
        int requested, rate;
        bool named;
    } cases[] = {{100000, 76800, false}, {76800, 76800, false}, {10, 50, true},
                 {74, 50, true},         {75, 75, true},        {1000000, 230400, true},
                 {9599, 4800, true},     {9600, 9600, true},    {-5, 50, true},
                 {INT_MAX, 230400, true}};
    for (auto &c : cases) {
        const SerialSpeed &sp = serial_pick_speed(c.requested);
        EXPECT_EQ(sp.rate, c.rate) << c.requested;
        EXPECT_EQ(sp.named, c.named) << c.requested;
    }
}

} // namespace
