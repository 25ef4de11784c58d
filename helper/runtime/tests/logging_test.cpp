// Session logging: file-name substitutions, opening and the clash question,
// event lines, and the packet dump with blanked and omitted regions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/seat.h"
#include "runtime/settings.h"

namespace {

// Keeps what the logging code reports and stands in for the user. askappend stores the callback
// and its context, so a test can give the answer later, at a moment it chooses.
struct RecordingPolicy final : LogPolicy {
    std::vector<std::string> events, errors;
    // -1 means that no decision has been made yet and that the callback will deliver it.
    int answer = -1;
    void (*pending_cb)(void *, int) = nullptr;
    void *pending_ctx = nullptr;
    int asked = 0;

    void eventlog(const char *e) override { events.push_back(e); }
    int askappend(const char *, void (*cb)(void *, int), void *ctx) override {
        asked++;
        pending_cb = cb;
        pending_ctx = ctx;
        return answer;
    }
    void logging_error(const char *e) override { errors.push_back(e); }
    bool verbose() override { return false; }
};

// Reads in binary mode so that "\r\n" survives. A file that cannot be opened gives an empty
// string.
std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Gives each test its own temporary directory, and a configuration whose host and port feed the
// file-name substitutions.
struct LoggingTest : ::testing::Test {
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char dir[64] = "/tmp/vendrel-logtest-XXXXXX";
    Conf *conf = nullptr;
    RecordingPolicy lp;

    void SetUp() override {
        ASSERT_NE(mkdtemp(dir), nullptr);
        conf = conf_new();
        load_open_settings(nullptr, conf);
        conf_set_str(conf, CONF_HostName, "example");
        conf_set_int(conf, CONF_PortNumber, 22);
        // Off by default because the header holds the current time, which would defeat exact
        // comparisons of file contents.
        conf_set_bool(conf, CONF_LogHeader, false);
    }
    void TearDown() override {
        conf_free(conf);
        std::string cmd = std::string("rm -rf ") + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string path(const char *name) { return std::string(dir) + "/" + name; }
    // Takes effect when log_init or log_reconfig is next called with conf. The Filename is freed
    // at once, which relies on conf_set_filename having made its own copy.
    void set_log(int type, const std::string &file) {
        conf_set_int(conf, CONF_LogType, type);
        Filename *fn = filename_from_str(file.c_str());
        conf_set_filename(conf, CONF_LogFileName, fn);
        filename_free(fn);
    }
};

// Letters after "&" work in either case, "&&" gives one "&", an unknown letter is kept along with
// its "&", and a lone "&" at the end is dropped. A slash in the host becomes a dot so that it
// cannot add a directory, while slashes in the template stay.
TEST(LogFileName, Substitutions) {
    struct tm tm = {};
    // struct tm counts years from 1900 and months from 0, so 125 and 2 stand for March 2025.
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 14;
    tm.tm_min = 7;
    tm.tm_sec = 9;
    struct Case {
        const char *templ, *host, *want;
    } cases[] = {
        {"&h-&p-&y&m&d-&t.log", "example", "example-22-20250305-140709.log"},
        {"&H-&P-&Y&M&D-&T.log", "example", "example-22-20250305-140709.log"},
        {"a&&b", "h", "a&b"},
        {"x&q", "h", "x&q"},
        {"x&", "h", "x"},
        {"logs/&h.log", "a/b", "logs/a.b.log"},
        {"plain.log", "h", "plain.log"},
    };
    for (const Case &c : cases) {
        Filename *src = filename_from_str(c.templ);
        Filename *out = xlatlognam(src, c.host, 22, &tm);
        EXPECT_STREQ(filename_to_str(out), c.want) << c.templ;
        filename_free(src);
        filename_free(out);
    }
}

// The header must come before the traffic, and the file must be readable and writable by its owner
// alone.
TEST_F(LoggingTest, NewFileIsPrivateAndHasTheHeader) {
    conf_set_bool(conf, CONF_LogHeader, true);
    set_log(LGTYP_DEBUG, path("&h.log"));
    LogState *ls = log_init(&lp, conf);
    logfopen(ls);
    for (char c : std::string("hi\x1b[m"))
        logtraffic(ls, static_cast<unsigned char>(c), LGTYP_DEBUG);
    logtraffic(ls, 'x', LGTYP_ASCII); // another mode: not logged
    log_free(ls);

    std::string data = slurp(path("example.log"));
    const std::string head = "=~=~=~=~=~=~=~=~=~=~=~= Zarvo log ";
    ASSERT_EQ(data.compare(0, head.size(), head), 0) << data;
    // "YYYY.MM.DD HH:MM:SS" between the markers.
    size_t stamp = head.size();
    EXPECT_EQ(data.substr(stamp + 4, 1), ".");
    EXPECT_EQ(data.substr(stamp + 19), " =~=~=~=~=~=~=~=~=~=~=~=\r\nhi\x1b[m");
    struct stat st;
    ASSERT_EQ(stat(path("example.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(lp.events, std::vector<std::string>{"Writing new session log (raw mode) to file: " +
                                                  path("example.log")});
}

// An existing file with nothing in it has no content to lose, so the clash question is skipped and
// the log counts as new.
TEST_F(LoggingTest, EmptyExistingFileIsOverwrittenWithoutAsking) {
    { std::ofstream(path("e.log")); }
    set_log(LGTYP_ASCII, path("e.log"));
    LogState *ls = log_init(&lp, conf);
    logfopen(ls);
    log_free(ls);
    EXPECT_EQ(lp.asked, 0);
    EXPECT_EQ(lp.events.at(0).rfind("Writing new session log (ASCII mode)", 0), 0u);
}

// While the question is open, traffic is held in memory and the file on disk stays as it was. The
// answers are 1 to append, 2 to overwrite and 0 to give up, and the last of these also discards
// what was queued.
TEST_F(LoggingTest, QueuedDataWaitsForTheAnswer) {
    struct Case {
        int choice;
        const char *desc, *want;
    } cases[] = {
        {1, "Appending", "old\nqueued"},
        {2, "Writing new", "queued"},
        {0, "Disabled writing", "old\n"},
    };
    for (const Case &c : cases) {
        // A fresh policy for each case, so that asked and events.at(0) belong to this round only.
        lp = RecordingPolicy{};
        { std::ofstream(path("q.log")) << "old\n"; }
        set_log(LGTYP_ASCII, path("q.log"));
        LogState *ls = log_init(&lp, conf);
        logfopen(ls);
        ASSERT_EQ(lp.asked, 1);
        for (char ch : std::string("queued"))
            logtraffic(ls, static_cast<unsigned char>(ch), LGTYP_ASCII);
        EXPECT_EQ(slurp(path("q.log")), "old\n");
        // The answer arrives here, before log_free, while the stored context is still alive.
        lp.pending_cb(lp.pending_ctx, c.choice);
        logtraffic(ls, 'z', LGTYP_ASCII); // after "do not log": dropped
        log_free(ls);
        std::string want = c.want;
        if (c.choice != 0)
            want += "z";
        EXPECT_EQ(slurp(path("q.log")), want) << c.desc;
        EXPECT_EQ(lp.events.at(0), std::string(c.desc) + " session log (ASCII mode) to file: " +
                                       path("q.log"));
        EXPECT_TRUE(lp.errors.empty());
    }
}

// A directory that does not exist is not created. The failure goes to the event log and to the
// error hook with the same text, and the byte written afterwards causes no second report.
TEST_F(LoggingTest, UnopenableFileIsReportedTwiceAndLaterWritesDropped) {
    set_log(LGTYP_ASCII, path("missing/dir.log"));
    LogState *ls = log_init(&lp, conf);
    logfopen(ls);
    logtraffic(ls, 'a', LGTYP_ASCII);
    log_free(ls);
    std::string text = "Error writing session log (ASCII mode) to file: " + path("missing/dir.log");
    EXPECT_EQ(lp.events, std::vector<std::string>{text});
    EXPECT_EQ(lp.errors, std::vector<std::string>{text});
}

// A run of carriage returns and line feeds shrinks to one space, even at the end, so "x\n\n\ny\r"
// becomes "x y ". No call to logfopen is made here: the first event opens the packet log by
// itself.
TEST_F(LoggingTest, EventLinesAreOneLineAndGoToPacketLogs) {
    set_log(LGTYP_PACKETS, path("p.log"));
    LogState *ls = log_init(&lp, conf);
    logevent(ls, "a\r\nb");
    logevent(ls, "x\n\n\ny\r");
    // A null LogState is accepted and the event is dropped.
    logevent(nullptr, "ignored");
    log_free(ls);
    // The first recorded event announces the opening of the file, so the comparison starts at the
    // second.
    EXPECT_EQ(std::vector<std::string>(lp.events.begin() + 1, lp.events.end()),
              (std::vector<std::string>{"a b", "x y "}));
    EXPECT_EQ(slurp(path("p.log")), "Event Log: a b\r\nEvent Log: x y \r\n");
}

// With logging off no file appears, even for traffic whose type equals the configured one, but
// events still reach the policy.
TEST_F(LoggingTest, NoLogTypeOpensNothing) {
    set_log(LGTYP_NONE, path("none.log"));
    LogState *ls = log_init(&lp, conf);
    logfopen(ls);
    logevent(ls, "e");
    logtraffic(ls, 'a', LGTYP_NONE);
    log_free(ls);
    EXPECT_EQ(access(path("none.log").c_str(), F_OK), -1);
    EXPECT_EQ(lp.events, std::vector<std::string>{"e"});
}

// Reconfiguring closes and reopens the log only if the file name or the type differs. Changing the
// flush setting leaves the single opening event as it was, while a new name sends the next byte to
// the second file.
TEST_F(LoggingTest, ReconfigKeepsTheFileUnlessNameOrTypeChange) {
    set_log(LGTYP_ASCII, path("one.log"));
    LogState *ls = log_init(&lp, conf);
    logfopen(ls);
    conf_set_bool(conf, CONF_LogFlush, false);
    log_reconfig(ls, conf);
    logtraffic(ls, 'a', LGTYP_ASCII);
    EXPECT_EQ(lp.events.size(), 1u);
    set_log(LGTYP_ASCII, path("two.log"));
    log_reconfig(ls, conf);
    logtraffic(ls, 'b', LGTYP_ASCII);
    log_free(ls);
    EXPECT_EQ(lp.events.size(), 2u);
    EXPECT_EQ(slurp(path("one.log")), "a");
    EXPECT_EQ(slurp(path("two.log")), "b");
}

// The dump lines as the layout describes them: offset, hex from column 12,
// characters from column 61, cut after the last shown byte.
std::string dump_line(size_t offset, const std::vector<std::pair<int, std::string>> &bytes) {
    char head[16];
    snprintf(head, sizeof(head), "  %08zx", offset);
    // The offset takes 10 characters, and 67 spaces bring the line to 77, just enough for the
    // character of byte 15 at column 76.
    std::string line = std::string(head) + std::string(67, ' ');
    int last = 0;
    for (const auto &[k, shown] : bytes) {
        // Byte k has its two hex digits at column 12 + 3k and its character at 61 + k, so byte 3
        // uses columns 21, 22 and 64.
        line.replace(12 + 3 * k, 2, shown.substr(0, 2));
        line[61 + k] = shown[2];
        // The last pair decides where the line is cut, so the pairs must come in ascending order.
        last = k;
    }
    return line.substr(0, 62 + last) + "\r\n";
}

// Builds the cells for dump_line from data[from] to data[to], both included. base is the offset of
// the row, so shown(16, 19, data, 16) fills columns 0 to 3.
std::vector<std::pair<int, std::string>> shown(int from, int to, const unsigned char *data,
                                               int base) {
    std::vector<std::pair<int, std::string>> out;
    for (int i = from; i <= to; i++) {
        char hex[4];
        snprintf(hex, sizeof(hex), "%02x", data[i]);
        // Bytes outside printable ASCII show as a dot, so 0x07 becomes "07.".
        char c = data[i] >= 0x20 && data[i] <= 0x7e ? char(data[i]) : '.';
        out.push_back({i - base, std::string(hex) + c});
    }
    return out;
}

// Compares two dumps of the same 20 bytes, one blanked and one with an omission. Byte 2 is made
// unprintable so that the dot is covered too.
TEST_F(LoggingTest, PacketDumpWithBlankedAndOmittedBytes) {
    unsigned char data[20];
    for (int i = 0; i < 20; i++)
        data[i] = static_cast<unsigned char>(i == 2 ? 0x07 : 'A' + i);

    auto line1 = shown(0, 15, data, 0);
    // Blanking keeps the layout: two X characters replace the hex digits and a third the printed
    // character.
    for (int k = 4; k <= 7; k++)
        line1[size_t(k)].second = "XXX";
    std::string blanked = "Incoming packet #0x5, type 94 / 0x5e (SSH2_MSG_CHANNEL_DATA)\r\n" +
                          dump_line(0, line1) + dump_line(16, shown(16, 19, data, 16));
    // An omission breaks the row. Its first part ends at byte 3, a line states the count, and then
    // the row starts again at offset 0 with bytes 8 to 15 still in their own columns.
    std::string omitted = "Outgoing packet type 2 / 0x02 (SSH2_MSG_IGNORE) on behalf of "
                          "downstream #3 (extra)\r\n" +
                          dump_line(0, shown(0, 3, data, 0)) + "  (4 bytes omitted)\r\n" +
                          dump_line(0, shown(8, 15, data, 0)) +
                          dump_line(16, shown(16, 19, data, 16));

    set_log(LGTYP_PACKETS, path("pk.log"));
    LogState *ls = log_init(&lp, conf);
    unsigned long seq = 5;
    // Each region is given as offset, length and kind, so both cover bytes 4 to 7.
    logblank_t blank = {4, 4, PKTLOG_BLANK}, omit = {4, 4, PKTLOG_OMIT};
    log_packet(ls, PKT_INCOMING, 94, "SSH2_MSG_CHANNEL_DATA", data, 20, 1, &blank, &seq, 0,
               nullptr);
    // Measured between the two packets to find where the second begins. This needs the first to be
    // on disk already, before log_free.
    size_t first = slurp(path("pk.log")).size();
    log_packet(ls, PKT_OUTGOING, 2, "SSH2_MSG_IGNORE", data, 20, 1, &omit, nullptr, 3, "extra");
    // Raw data is logged only in the raw-data mode.
    log_packet(ls, PKT_INCOMING, 0, nullptr, data, 20, 0, nullptr, nullptr, 0, nullptr);
    log_free(ls);
    std::string got = slurp(path("pk.log"));
    EXPECT_EQ(got.substr(0, first), blanked);
    EXPECT_EQ(got.substr(first), omitted);
}

// An omission that reaches the end of the data still gets its line, with nothing dumped after it,
// and a count of one uses the singular "byte".
TEST_F(LoggingTest, OmissionAtTheEndAndSingleByte) {
    unsigned char data[5] = {'a', 'b', 'c', 'd', 'e'};
    set_log(LGTYP_SSHRAW, path("raw.log"));
    LogState *ls = log_init(&lp, conf);
    logblank_t omit = {4, 1, PKTLOG_OMIT};
    log_packet(ls, PKT_INCOMING, 0, nullptr, data, 5, 1, &omit, nullptr, 0, nullptr);
    log_free(ls);
    std::string got = slurp(path("raw.log"));
    const std::string head = "Incoming raw data at ";
    ASSERT_EQ(got.compare(0, head.size(), head), 0) << got;
    size_t eol = got.find("\r\n");
    EXPECT_EQ(eol, head.size() + 19); // "YYYY-MM-DD HH:MM:SS"
    EXPECT_EQ(got.substr(eol + 2),
              dump_line(0, shown(0, 3, data, 0)) + "  (1 byte omitted)\r\n");
}

} // namespace
