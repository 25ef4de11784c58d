// X11 forwarding: display names, Xauthority files written by xauth, fake
// authorisations and the X11 channel against a listening stand-in for the
// X server. The setup and refusal layouts are the X11 protocol's
// connection setup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "crypto/des.h"
#include "crypto/random_pool.h"
#include "network/network.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/tree234.h"
#include "runtime/uxsel.h"
#include "ssh/channel.h"
#include "ssh/x11fwd.h"
#include "ssh_test_support.h"

namespace {

// Drives the X11 forwarding code from both ends. The display tests pass names and authority files
// to x11_setup_display and check the parsed result. The channel tests build an X11Rig, whose
// display points at a FakeXServer socket and carries a known real cookie, and whose tree holds the
// fake authorisations a client may present. Client bytes go in through the channel's send;
// accepted traffic is read at the fake server, while refusals land in XConnChannel::written.
// Server and client share one thread, so forwarded bytes are read only while FakeXServer::collect
// pumps callbacks and socket events.
std::string tmpdir() {
    char t[] = "/tmp/vn-x11-XXXXXX";
    return mkdtemp(t);
}

// Sets a variable for the lifetime of the object. The destructor unsets it rather than putting
// back an earlier value, so code that runs later in the process sees no variable at all.
struct ScopedEnv {
    std::string name;
    explicit ScopedEnv(const char *n, const std::string &v) : name(n) { setenv(n, v.c_str(), 1); }
    ~ScopedEnv() { unsetenv(name.c_str()); }
};

bool have_xauth() { return access("/usr/bin/xauth", X_OK) == 0; }

// Runs through the shell, so the words in args are split there and must need no quoting. ASSERT_EQ
// returns only from this helper: a failed command marks the test as failed, but the caller carries
// on.
void xauth(const std::string &file, const std::string &args) {
    std::string cmd = "/usr/bin/xauth -q -f " + file + " " + args + " 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

std::string hex(const unsigned char *p, int n) {
    std::string s;
    char b[3];
    for (int i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

TEST(X11Display, Names) {
    Conf *conf = ssh_test_conf_new();
    // Points the lookup at a file that does not exist, so the X11_NO_AUTH expectation below does
    // not depend on the authority file of whoever runs the tests.
    ScopedEnv noauth("XAUTHORITY", "/nonexistent/xauth");
    struct Case {
        const char *display;
        bool unixdomain;
        // A full socket path has no display number and expects -1. TCP displays expect port 6000
        // plus the number, so 93 gives 6093; Unix displays expect port 0.
        int displaynum, screen, port;
        const char *realhost;
    } cases[] = {
        {":0", true, 0, 0, 0, "unix:0"},
        {"unix:3.1", true, 3, 1, 0, "unix:3"},
        {"local/anything:2", true, 2, 0, 0, "unix:2"},
        {"unix/otherhost:4", true, 4, 0, 0, "unix:4"},
        {"tcp/127.0.0.1:93.2", false, 93, 2, 6093, "127.0.0.1"},
        {"/tmp/some/socket", true, -1, 0, 0, "/tmp/some/socket"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.display);
        std::string err;
        X11Display *d = x11_setup_display(c.display, conf, &err);
        ASSERT_NE(d, nullptr) << err;
        EXPECT_EQ(d->unixdomain, c.unixdomain);
        EXPECT_EQ(d->displaynum, c.displaynum);
        EXPECT_EQ(d->screennum, c.screen);
        EXPECT_EQ(d->port, c.port);
        EXPECT_STREQ(d->realhost.get(), c.realhost);
        EXPECT_EQ(d->localauthproto, X11_NO_AUTH);
        x11_free_display(d);
    }
    std::string err;
    EXPECT_EQ(x11_setup_display("nocolon", conf, &err), nullptr);
    EXPECT_EQ(err, "display name 'nocolon' has no ':number' suffix");
    // The .invalid top-level domain is reserved and never resolves, so this failure does not
    // depend on the network's DNS contents.
    EXPECT_EQ(x11_setup_display("no-such-host.invalid:0", conf, &err), nullptr);
    EXPECT_EQ(err, "unable to resolve host name 'no-such-host.invalid' in display name");
    conf_free(conf);
}

// Sets up the same display name twice, without and then with a socket at the matching
// /tmp/.X11-unix path. Only the presence of that listener differs, so it alone must turn the
// result from TCP into Unix.
TEST(X11Display, LocalTcpDisplayPrefersARunningUnixSocket) {
    Conf *conf = ssh_test_conf_new();
    ScopedEnv noauth("XAUTHORITY", "/nonexistent/xauth");
    // The result is ignored because the directory often exists already. It has to be there for the
    // bind below to succeed.
    mkdir("/tmp/.X11-unix", 01777);
    // A display number nothing else here uses.
    int num = 0;
    std::string path;
    // Takes the first number whose path is absent. An existing path would make bind fail, and a
    // live socket there would spoil the TCP half of the test.
    for (num = 180; num < 300; num++) {
        path = "/tmp/.X11-unix/X" + std::to_string(num);
        if (access(path.c_str(), F_OK) != 0)
            break;
    }
    std::string name = "localhost:" + std::to_string(num) + ".0";
    std::string err;
    X11Display *d = x11_setup_display(name.c_str(), conf, &err);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->unixdomain);
    EXPECT_EQ(d->port, 6000 + num);
    x11_free_display(d);

    int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    strcpy(sa.sun_path, path.c_str());
    ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
    listen(ls, 1);
    d = x11_setup_display(name.c_str(), conf, &err);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->unixdomain);
    EXPECT_EQ(d->port, 0);
    EXPECT_EQ(std::string(d->realhost.get()), "unix:" + std::to_string(num));
    x11_free_display(d);
    close(ls);
    // Closing a Unix socket leaves its path behind. Without the unlink, each run would use up one
    // more display number from the search range.
    unlink(path.c_str());
    conf_free(conf);
}

// Lets the real xauth tool write the records, so the reader is checked against its file format.
// Display :8 has a record with an unknown protocol and :9 has none; both must still give a
// display, with no authorisation and no data.
TEST(X11Display, XauthorityWrittenByXauth) {
    if (!have_xauth())
        GTEST_SKIP() << "xauth not installed";
    Conf *conf = ssh_test_conf_new();
    std::string dir = tmpdir(), file = dir + "/xauth";
    const std::string c5 = "00112233445566778899aabbccddeeff", c6 = "0f0e0d0c0b0a09080706050403020100",
                      c7 = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0";
    xauth(file, "add :5 MIT-MAGIC-COOKIE-1 " + c5);
    xauth(file, "add 127.0.0.1:96 MIT-MAGIC-COOKIE-1 " + c6);
    xauth(file, "add :7 XDM-AUTHORIZATION-1 " + c7);
    xauth(file, "add :8 SOME-OTHER-PROTO 0102");
    ScopedEnv xa("XAUTHORITY", file);
    struct Case {
        const char *display;
        int proto;
        std::string data;
    } cases[] = {
        {":5", X11_MIT, c5},
        {"unix:5.0", X11_MIT, c5},
        {"tcp/127.0.0.1:96", X11_MIT, c6},
        {":7", X11_XDM, c7},
        {":8", X11_NO_AUTH, ""},
        {":9", X11_NO_AUTH, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.display);
        std::string err;
        X11Display *d = x11_setup_display(c.display, conf, &err);
        ASSERT_NE(d, nullptr) << err;
        EXPECT_EQ(d->localauthproto, c.proto);
        EXPECT_EQ(hex(d->localauthdata.data(), int(d->localauthdata.size())), c.data);
        x11_free_display(d);
    }

    // The file named in the settings wins over XAUTHORITY.
    std::string own = dir + "/own";
    // Uses the same display and protocol as the first record but different cookie bytes, so the
    // data found shows which of the two files was read.
    xauth(own, "add :5 MIT-MAGIC-COOKIE-1 " + c7);
    Filename *fn = filename_from_str(own.c_str());
    conf_set_filename(conf, CONF_X11AuthFile, fn);
    filename_free(fn);
    std::string err;
    X11Display *d = x11_setup_display(":5", conf, &err);
    ASSERT_NE(d, nullptr) << err;
    EXPECT_EQ(d->localauthproto, X11_MIT);
    EXPECT_EQ(hex(d->localauthdata.data(), int(d->localauthdata.size())), c7);
    x11_free_display(d);
    system(("rm -rf " + dir).c_str());
    conf_free(conf);
}

TEST(X11Display, RecordWithoutDisplayNumberMatchesAny) {
    Conf *conf = ssh_test_conf_new();
    std::string dir = tmpdir(), file = dir + "/xauth";
    sfree_ptr<char> host = get_hostname();
    // family 256, address, empty number, name, data (16-bit big-endian lengths)
    std::string rec;
    // Appends a two-byte big-endian length and then the bytes. The 18-byte protocol name goes out
    // as 00 12 followed by the text.
    auto field = [&](const std::string &f) {
        rec += char(f.size() >> 8);
        rec += char(f.size() & 0xFF);
        rec += f;
    };
    // The explicit length keeps the zero byte, which would otherwise end the literal. The two
    // bytes read as 0x0100, which is 256.
    rec += std::string("\x01\x00", 2);
    // The address must be this machine's own name for the record to apply to the local display
    // :42; the empty number that follows leaves the display number open.
    field(host.get());
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field(std::string("\xde\xad\xbe\xef", 4));
    FILE *fp = fopen(file.c_str(), "wb");
    fwrite(rec.data(), 1, rec.size(), fp);
    // Three bytes hold the family and just the first half of the address length, so the reader
    // meets the end of the file inside a length field. The complete record before it must still
    // count.
    fwrite(rec.data(), 1, 3, fp); // an incomplete record ends the file
    fclose(fp);
    ScopedEnv xa("XAUTHORITY", file);
    std::string err;
    X11Display *d = x11_setup_display(":42", conf, &err);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->localauthproto, X11_MIT);
    EXPECT_EQ(hex(d->localauthdata.data(), int(d->localauthdata.size())), "deadbeef");
    x11_free_display(d);
    system(("rm -rf " + dir).c_str());
    conf_free(conf);
}

// --- the channel ---------------------------------------------------------

struct XConnChannel final : ConnChannel {
    // Collects what the X11 channel sends back towards the SSH client. The write method also
    // checks that no data follows the end-of-file mark.
    std::string written;
    bool eof = false, override_removed = false;
    Conf *conf;
    explicit XConnChannel(Conf *c) : conf(c) {}
    size_t write(bool, const void *b, size_t n) override {
        EXPECT_FALSE(eof);
        written.append(static_cast<const char *>(b), n);
        return 0;
    }
    void write_eof() override { eof = true; }
    void initiate_close(const char *) override {}
    void unthrottle(size_t) override {}
    Conf *get_conf() override { return conf; }
    void window_override_removed() override { override_removed = true; }
};

// Builds the X11 connection setup a client sends: a 12-byte header, then name and data, each
// padded to four bytes. The length fields hold the unpadded sizes. An 18-byte name with a 16-byte
// cookie gives 12 + 20 + 16 = 48 bytes.
std::string setup_header(char order, const std::string &name, const std::string &data) {
    // Order 'B' puts the high byte first and any other value puts the low byte first, so version
    // 11 becomes 00 0b or 0b 00.
    auto p16 = [order](unsigned v) {
        std::string s(2, '\0');
        s[order == 'B' ? 0 : 1] = char(v >> 8);
        s[order == 'B' ? 1 : 0] = char(v & 0xFF);
        return s;
    };
    auto pad = [](std::string s) {
        // Rounds up to a multiple of four: 18 + 3 = 21, and clearing the low two bits leaves 20.
        // Sizes of 0 and 16 stay as they are.
        s.resize((s.size() + 3) & ~size_t(3), '\0');
        return s;
    };
    return std::string(1, order) + '\0' + p16(11) + p16(0) + p16(unsigned(name.size())) +
           p16(unsigned(data.size())) + std::string(2, '\0') + pad(name) + pad(data);
}

// A stand-in X server: a Unix listener collecting what one client sends.
struct FakeXServer {
    std::string dir, path;
    int ls = -1, conn = -1;
    std::string got;
    FakeXServer() {
        dir = tmpdir();
        // An absolute path is accepted as a display name in its own right, so X11Rig can hand this
        // over without claiming a display number.
        path = dir + "/X0";
        ls = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa = {};
        sa.sun_family = AF_UNIX;
        strcpy(sa.sun_path, path.c_str());
        bind(ls, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
        listen(ls, 4);
    }
    ~FakeXServer() {
        if (conn >= 0)
            close(conn);
        close(ls);
        // The socket file has to go first, because rmdir removes only an empty directory.
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    // Pumps the event loop until at least n bytes have arrived in total, sleeping 10 ms between up
    // to 3000 rounds, about 30 seconds, before giving up. Surplus bytes already received stay in
    // got, so an exact comparison afterwards notices them.
    bool collect(size_t n) {
        for (int i = 0; i < 3000; i++) {
            run_callbacks();
            // Let the event loop write what it queued.
            int state, rwx;
            for (int fd = first_fd(&state, &rwx); fd >= 0; fd = next_fd(&state, &rwx))
                if (rwx & SELECT_W)
                    select_result(fd, SELECT_W);
            if (conn < 0)
                conn = accept4(ls, nullptr, nullptr, SOCK_NONBLOCK);
            if (conn >= 0) {
                char buf[4096];
                // The accepted socket is non-blocking, so recv returns at once when nothing is
                // waiting and the loop can go back to running callbacks.
                ssize_t r = recv(conn, buf, sizeof buf, 0);
                if (r > 0)
                    got.append(buf, size_t(r));
            }
            if (got.size() >= n)
                return true;
            usleep(10000);
        }
        return false;
    }
};

struct X11Rig {
    Conf *conf = ssh_test_conf_new();
    tree234 *auths = newtree234(x11_authcmp);
    FakeXServer xs;
    X11Display *disp = nullptr;
    X11Rig() {
        // Taken before any fake authorisation is invented, and paired with the random_unref that
        // ends the destructor.
        random_ref();
        ScopedEnv noauth("XAUTHORITY", "/nonexistent/xauth");
        std::string err;
        disp = x11_setup_display(xs.path.c_str(), conf, &err);
        disp->localauthproto = X11_MIT;
        disp->localauthdata = secret_block(snewn<unsigned char>(16), 16);
        // Exactly 16 bytes without a terminator, the size of a MIT cookie. Tests look for this
        // text at the server to prove that the fake one was replaced.
        memcpy(disp->localauthdata.data(), "REAL-COOKIE-0123", 16);
    }
    ~X11Rig() {
        // Removes entry 0 until the tree is empty. The entries point at disp, so they are freed
        // before it.
        while (auto *a = static_cast<X11FakeAuth *>(delpos234(auths, 0)))
            x11_free_fake_auth(a);
        freetree234(auths);
        x11_free_display(disp);
        conf_free(conf);
        random_unref();
    }
    // The channel is given only the tree, never the display, so the disp pointer set here is its
    // route to the real server. The tree keeps the entry and the rig's destructor frees it;
    // callers must not.
    X11FakeAuth *fake(int type) {
        X11FakeAuth *a = x11_invent_fake_auth(auths, type);
        a->disp = disp;
        return a;
    }
};

// Builds the expected failure reply in little-endian form: a zero status, the reason length,
// version 11.0, the padded length in four-byte units, then the reason. "No authorisation provided"
// makes a 45-byte message, padded to 48, so the unit count is 12 and the reply is 56 bytes. The
// message must stay under 256 bytes to fit its length byte.
std::string refusal(const std::string &reason) {
    std::string msg = "Vendrel X11 proxy: " + reason + "\n";
    size_t padded = (msg.size() + 3) & ~size_t(3);
    std::string r = std::string(1, '\0') + char(msg.size()) + std::string("\x0b\0\0\0", 4);
    r += char((padded / 4) & 0xFF);
    r += char(padded / 4 >> 8);
    r += msg;
    r.resize(8 + padded, '\0');
    return r;
}

TEST(X11Channel, FakeCookieReplacedByTheRealOne) {
    X11Rig rig;
    X11FakeAuth *a = rig.fake(X11_MIT);
    EXPECT_STREQ(a->protoname, "MIT-MAGIC-COOKIE-1");
    ASSERT_EQ(strlen(a->datastring), 32u);
    EXPECT_EQ(hex(a->data, 16), a->datastring.data);
    XConnChannel cc(rig.conf);
    // Declared after rig and cc so that it is destroyed before them; the channel refers to both.
    std::unique_ptr<Channel> ch(x11_new_channel(rig.auths, &cc, "127.0.0.1", 5000, false));
    // The trailing text stands for the client's first requests, which must reach the server
    // unchanged right behind the rewritten setup.
    std::string setup = setup_header('l', "MIT-MAGIC-COOKIE-1",
                                     std::string(reinterpret_cast<char *>(a->data.data), 16)) +
                        "REQUESTS";
    // One byte at a time, as a slow client might.
    for (char c : setup)
        ch->send(false, &c, 1);
    std::string want = setup_header('l', "MIT-MAGIC-COOKIE-1", "REAL-COOKIE-0123") + "REQUESTS";
    ASSERT_TRUE(rig.xs.collect(want.size()));
    EXPECT_EQ(rig.xs.got, want);
    EXPECT_TRUE(cc.override_removed);
    EXPECT_EQ(cc.written, "");
}

TEST(X11Channel, RefusalsByteExact) {
    X11Rig rig;
    // One valid cookie is in the tree, so the rows of 'x' bytes fail by mismatch and not because
    // the tree is empty.
    rig.fake(X11_MIT);
    struct Case {
        char order;
        // The 300-byte name is cut to 64 characters and "...", which makes the whole message 124
        // bytes. In the control-character case newline, NUL and escape each turn into '?', while
        // the printable "[B" stays.
        std::string name, data, reason;
    } cases[] = {
        {'l', "MIT-MAGIC-COOKIE-1", std::string(16, 'x'), "Authorisation not recognised"},
        {'B', "MIT-MAGIC-COOKIE-1", std::string(16, 'x'), "Authorisation not recognised"},
        {'l', "", "", "No authorisation provided"},
        {'l', "KERBEROS", "k", "Unsupported authorisation protocol 'KERBEROS'"},
        // The client's name is shown printable and short enough for the
        // reason's one-byte length.
        {'l', std::string("KER\n\0\x1b[B", 8), "k", "Unsupported authorisation protocol 'KER???[B'"},
        {'B', std::string(300, 'N'), "", "Unsupported authorisation protocol '" + std::string(64, 'N') + "...'"},
        {'l', "XDM-AUTHORIZATION-1", std::string(8, 'x'),
         "XDM-AUTHORIZATION-1 data was wrong length (8, expected 24)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        XConnChannel cc(rig.conf);
        std::unique_ptr<Channel> ch(x11_new_channel(rig.auths, &cc, "127.0.0.1", 5000, true));
        EXPECT_EQ(ch->initial_fixed_window_size, 128);
        std::string setup = setup_header(c.order, c.name, c.data);
        ch->send(false, setup.data(), setup.size());
        std::string want = refusal(c.reason);
        // The reply follows the client's byte order. Swapping bytes 2-3 and 6-7 turns round the
        // major version and the unit count; the minor version in between is zero either way.
        if (c.order == 'B') {
            std::swap(want[2], want[3]);
            std::swap(want[6], want[7]);
        }
        EXPECT_EQ(cc.written, want);
        EXPECT_TRUE(cc.eof);
        // Later bytes are ignored.
        ch->send(false, "more", 4);
        EXPECT_EQ(cc.written, want);
    }
}

TEST(X11Channel, XdmAuthorisationAndReplay) {
    X11Rig rig;
    X11FakeAuth *a = rig.fake(X11_XDM);
    // In the 16 bytes of XDM data, the first eight are copied into the client's block, byte 8 is
    // zero, and the DES key starts at byte 9.
    EXPECT_EQ(a->data[8], 0);
    // Lays out the 24-byte block an XDM client sends: 8 bytes of authorisation data, 4 of address,
    // 2 of port, 4 of time and 6 of zero padding, encrypted as a whole. The skew moves the time
    // stamp by that many seconds.
    auto client_data = [&](long skew) {
        unsigned char d[24] = {};
        memcpy(d, a->data, 8);
        PUT_32BIT_MSB_FIRST(d + 8, 0x0A000001); // 10.0.0.1
        PUT_16BIT_MSB_FIRST(d + 12, 5000);
        PUT_32BIT_MSB_FIRST(d + 14, uint32_t(time(nullptr) + skew));
        des_encrypt_xdmauth(a->data + 9, d, 24);
        return std::string(reinterpret_cast<char *>(d), 24);
    };
    // Built once and shared by the first four cases, so the second presents identical bytes and
    // counts as a replay. The cases must run in this order, and because each has its own channel,
    // the memory of used data has to outlive a channel. The third reuses the data too, yet the
    // address mismatch is what gets reported.
    std::string data = client_data(0);
    struct Case {
        std::string data, peer, reason;
    } cases[] = {
        {data, "10.0.0.1", ""},
        {data, "10.0.0.1", "XDM-AUTHORIZATION-1 data replayed"},
        {data, "10.0.0.2", "XDM-AUTHORIZATION-1 data failed check"},
        {data, "", "cannot do XDM-AUTHORIZATION-1 without remote address data"},
        {client_data(5000), "10.0.0.1", "XDM-AUTHORIZATION-1 time stamp was too far out"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        XConnChannel cc(rig.conf);
        std::unique_ptr<Channel> ch(x11_new_channel(rig.auths, &cc, c.peer.c_str(), 5000, false));
        std::string setup = setup_header('l', "XDM-AUTHORIZATION-1", c.data);
        ch->send(false, setup.data(), setup.size());
        if (c.reason.empty()) {
            EXPECT_EQ(cc.written, "");
            EXPECT_FALSE(cc.eof);
        } else {
            EXPECT_EQ(cc.written, refusal(c.reason));
        }
    }
}

// Checks the library's greeting against the independent setup_header in both byte orders. With no
// authorisation both lengths are zero, leaving just the 12-byte header.
TEST(X11Channel, GreetingLayout) {
    secret_block g =
        x11_make_greeting('B', 11, 0, X11_MIT, "0123456789abcdef", 16, nullptr, 0);
    std::string want = setup_header('B', "MIT-MAGIC-COOKIE-1", "0123456789abcdef");
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g.data()), g.size()), want);
    g = x11_make_greeting('l', 11, 0, X11_NO_AUTH, nullptr, 0, nullptr, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g.data()), g.size()), setup_header('l', "", ""));
    unsigned long ip = 0;
    EXPECT_TRUE(x11_parse_ip("10.1.2.3", &ip));
    EXPECT_EQ(ip, 0x0A010203UL);
    EXPECT_FALSE(x11_parse_ip("10.1.2", &ip));
    secret_block b = x11_dehexify(make_ptrlen("00ff7A", 6));
    ASSERT_TRUE(b);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(hex(b.data(), 3), "00ff7a");
    EXPECT_FALSE(x11_dehexify(make_ptrlen("zz", 2)));
}

} // namespace
