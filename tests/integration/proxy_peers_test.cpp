// Raw sessions to a loopback echo server through real proxies started here
// (tinyproxy, squid, dante, microsocks) and through Python stubs for what
// none of them speaks (Digest SHA-256 with userhash, stale nonces, chunked
// 407 bodies, HTTP/1.0 closes, SOCKS 5 CHAP).
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backends/backends.h"
#include "net_test_support.h"
#include "network/proxy.h"
#include "runtime/conf.h"
#include "runtime/memory.h"

namespace {

// Both ends share this pair: the launchers write it into the proxy's configuration or command
// line, and the sessions offer it as configured credentials or as typed answers.
const char *const USER = "vendrel";
// Letters and digits only: tinyproxy's configuration takes no more.
const char *const PASS = "pr0xyPass7";

// One test's scratch directory, holding the proxy's configuration, pid file and logs. The
// destructor deletes the whole tree, so the test declares it before its PeerProcess: locals are
// destroyed in reverse order, and the directory outlives the process object.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp replaces the X's in place, so the template must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/vendrel-proxy-XXXXXX";
        path = mkdtemp(tmpl);
        // Daemons that drop privileges still read their files here.
        chmod(path.c_str(), 0777);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Returns the full path, ready for an argument list or another configuration file. The
    // temporary stream is closed at the end of its statement, so the text is on disk before the
    // mode changes and before a proxy is started on it.
    std::string write(const std::string &name, const std::string &text) const {
        std::string p = path + "/" + name;
        std::ofstream(p) << text;
        chmod(p.c_str(), 0644);
        return p;
    }
    std::string log() const { return path + "/peer.log"; }
};

// Starts one proxy on a free port: returns false (and why) when it cannot.
using Launcher = std::function<bool(PeerProcess &, const TempDir &, int port, std::string &why)>;

// Common end of the launchers. A false return makes the test skip, not fail, with why as its
// message, so a machine without some proxy still runs the other cases.
bool start_checked(PeerProcess &p, const std::vector<std::string> &argv, const TempDir &d,
                   int port, std::string &why) {
    // access does not search PATH, so argv[0] has to be a full path.
    if (access(argv[0].c_str(), X_OK) != 0) {
        why = argv[0] + " is not installed";
        return false;
    }
    if (!p.start_listening(argv, "127.0.0.1", port, d.log().c_str())) {
        std::ifstream f(d.log());
        // The peer's own output went to this log, so the skip message carries its complaint, such
        // as a rejected configuration line.
        why = argv[0] + " did not come up: " +
              std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        return false;
    }
    return true;
}

bool tinyproxy(PeerProcess &p, const TempDir &d, int port, std::string &why) {
    std::string conf = d.write("tinyproxy.conf",
                               "User nobody\nGroup nogroup\nPort " + std::to_string(port) +
                                   "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\n"
                                   "BasicAuth " + USER + " " + PASS + "\nLogLevel Info\n");
    // With -d tinyproxy stays in the foreground, so the process started here is the proxy itself
    // and not a parent that exits at once.
    return start_checked(p, {"/usr/bin/tinyproxy", "-d", "-c", conf}, d, port, why);
}

// The password file is written first because its path goes into squid.conf. Squid takes the first
// http_access rule that matches, so "allow authed" has to stand before "deny all".
bool squid(PeerProcess &p, const TempDir &d, int port, std::string &why) {
    std::string passwd = d.write("digest.passwd", std::string(USER) + ":" + PASS + "\n");
    std::string conf = d.write(
        "squid.conf",
        "http_port 127.0.0.1:" + std::to_string(port) +
            "\n"
            "auth_param digest program /usr/lib/squid/digest_file_auth " + passwd +
            "\n"
            "auth_param digest realm vendrel-test\n"
            "auth_param digest children 1\n"
            "acl authed proxy_auth REQUIRED\n"
            "http_access allow authed\n"
            "http_access deny all\n"
            "cache deny all\n"
            "cache_mem 1 MB\n"
            "shutdown_lifetime 0 seconds\n"
            "pid_filename " + d.path + "/squid.pid\n"
            "access_log none\n"
            "cache_store_log none\n"
            "cache_log " + d.path + "/cache.log\n"
            "coredump_dir " + d.path + "\n");
    return start_checked(p, {"/usr/sbin/squid", "-N", "-f", conf}, d, port, why);
}

// Asks for no authentication, so the credentials that the dante cases configure are never judged
// and those cases have no refusal to expect. The last rule lets through only connects to loopback
// addresses, where the echo server listens.
bool dante(PeerProcess &p, const TempDir &d, int port, std::string &why) {
    std::string conf = d.write("danted.conf",
                               "logoutput: stderr\n"
                               "internal: 127.0.0.1 port = " + std::to_string(port) +
                                   "\n"
                                   "external: 127.0.0.1\n"
                                   "clientmethod: none\n"
                                   "socksmethod: none\n"
                                   "user.privileged: root\n"
                                   "user.unprivileged: nobody\n"
                                   "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                   "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 "
                                   "command: connect }\n");
    return start_checked(p, {"/usr/sbin/danted", "-f", conf, "-p", d.path + "/danted.pid"}, d,
                         port, why);
}

// Takes all its settings from the command line; the directory serves only for the log.
bool microsocks(PeerProcess &p, const TempDir &d, int port, std::string &why) {
    return start_checked(p,
                         {"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port),
                          "-u", USER, "-P", PASS},
                         d, port, why);
}

// The returned launcher keeps the mode pointer, not a copy of the text, so callers must pass a
// string that lives as long as the launcher, as a literal does.
Launcher stub(const char *mode) {
    return [mode](PeerProcess &p, const TempDir &d, int port, std::string &why) {
        return start_checked(p,
                             {"/usr/bin/python3", VENDREL_PROXY_STUB, mode, std::to_string(port),
                              USER, PASS},
                             d, port, why);
    };
}

struct Case {
    const char *name;
    Launcher launch;
    int method;
    bool credentials; // configured; otherwise typed at the prompt
    const char *dest;    // how the session names the echo server
    // Null skips the wrong-password half of the test.
    const char *refusal; // the end of a session with a wrong password
};

class ProxiedRaw : public ::testing::TestWithParam<Case> {};

// One raw session with its own configuration and seat. The destructor frees the backend before the
// configuration; the seat, being a member, is destroyed only after that body has run, so it is
// still there while the backend is freed.
struct ProxiedSession {
    Conf *conf = test_conf_new();
    TestSeat seat;
    Backend *be = nullptr;
    char *realhost = nullptr;

    ProxiedSession(int method, int proxyport, const char *user, const char *pass) {
        conf_set_int(conf, CONF_ProxyMethod, method);
        conf_set_str(conf, CONF_ProxyHost, "127.0.0.1");
        conf_set_int(conf, CONF_ProxyPort, proxyport);
        conf_set_bool(conf, CONF_ProxyLocalhost, true);
        conf_set_str(conf, CONF_ProxyUsername, user);
        conf_set_str(conf, CONF_ProxyPassword, pass);
    }
    ~ProxiedSession() {
        if (be)
            backend_free(be);
        safefree(realhost);
        conf_free(conf);
    }
    // Starts the session; true once it can send, false when it ended first.
    // (Sending is possible as soon as the proxy is reached: what is sent
    // waits in the proxy socket until the proxy lets it through.)
    bool start(const char *dest, int port) {
        // The log lines are shared by all sessions. Clearing them keeps a second session's checks
        // from matching lines left by the first.
        test_log_lines.clear();
        char *err = backend_init(&raw_backend, &seat, &be, test_logctx(), conf, dest, port,
                                 &realhost, true, false);
        if (err) {
            seat.fatals.emplace_back(err);
            safefree(err);
            return false;
        }
        // Stops at whichever comes first, readiness or the end of the session. A timeout meets
        // neither condition, so the return below tests the state again.
        run_until([&] { return backend_sendok(be) || !backend_connected(be); }, 20000);
        return backend_sendok(be) && backend_connected(be);
    }
};

const char *method_text(int method) {
    return method == PROXY_HTTP ? "HTTP" : method == PROXY_SOCKS4 ? "SOCKS 4" : "SOCKS 5";
}

TEST_P(ProxiedRaw, EchoesThroughTheProxy) {
    const Case &k = GetParam();
    SocatPeer echo;
    if (!echo.start_listener("127.0.0.1", "EXEC:cat"))
        GTEST_SKIP() << "socat is needed (Debian package socat)";
    TempDir dir;
    PeerProcess proxy;
    int proxyport = unused_port(ADDRFAMILY_IPV4);
    std::string why;
    if (!k.launch(proxy, dir, proxyport, why))
        GTEST_SKIP() << why;

    ProxiedSession s(k.method, proxyport, k.credentials ? USER : "",
                     k.credentials ? PASS : "");
    // Answers in the order of the prompts: user name, then password.
    if (!k.credentials)
        s.seat.answers = {USER, PASS};
    ASSERT_TRUE(s.start(k.dest, echo.port)) << (s.seat.fatals.empty() ? "" : s.seat.fatals[0]);
    // Shows that the session took the proxy and did not reach the echo server directly, which
    // would echo just as well.
    EXPECT_TRUE(test_log_contains(std::string("Connecting to ") + method_text(k.method) +
                                  " proxy at 127.0.0.1 port " + std::to_string(proxyport)));
    std::string text = "through the proxy\r\n";
    backend_send(s.be, text.data(), text.size());
    // Equality, not a search: a piece of the proxy's reply leaking into the session's output would
    // fail here.
    EXPECT_TRUE(run_until([&] { return s.seat.out == text; }, 20000)) << s.seat.out;
    // The message is evaluated only when the check fails, and then fatals has a first element.
    EXPECT_TRUE(s.seat.fatals.empty()) << s.seat.fatals[0];
    EXPECT_EQ(s.seat.prompt_calls > 0, !k.credentials);
    // The password must not reach the log, whether it was configured or typed.
    for (auto &line : test_log_lines)
        EXPECT_EQ(line.find(PASS), std::string::npos) << line;

    if (!k.refusal)
        return;
    // The proxy really checks: a wrong password is refused, and the session
    // ends with the proxy's word or, when the user cancels the prompt that
    // follows, quietly.
    ProxiedSession bad(k.method, proxyport, USER, "wrong");
    bad.seat.reply = SPRK_USER_ABORT;
    // The result is ignored: sending can become possible before the proxy has judged the password,
    // so either value may come back. The wait below decides.
    bad.start(k.dest, echo.port);
    ASSERT_TRUE(run_until([&] { return !backend_connected(bad.be); }, 20000));
    EXPECT_TRUE(test_log_contains(k.refusal)) << k.name << ": " << testing::PrintToString(test_log_lines);
    EXPECT_EQ(bad.seat.out, "");
}

// A refusal of "User aborted" marks a proxy whose rejection leads to a new prompt, which the seat
// cancels; the other texts are errors that end the session directly.
const Case cases[] = {
    // tinyproxy answers wrong credentials with 401, not another 407.
    {"tinyproxy_basic", tinyproxy, PROXY_HTTP, true, "127.0.0.1",
     "Proxy error: HTTP response 401 Unauthorized"},
    {"tinyproxy_basic_prompted", tinyproxy, PROXY_HTTP, false, "localhost", nullptr},
    {"squid_digest_md5", squid, PROXY_HTTP, true, "127.0.0.1", "User aborted"},
    {"squid_digest_md5_prompted", squid, PROXY_HTTP, false, "127.0.0.1", nullptr},
    {"dante_socks4", dante, PROXY_SOCKS4, true, "127.0.0.1", nullptr},
    {"dante_socks5", dante, PROXY_SOCKS5, true, "localhost", nullptr},
    {"microsocks_rfc1929", microsocks, PROXY_SOCKS5, true, "127.0.0.1",
     "SOCKS 5 server rejected our password"},
    {"microsocks_rfc1929_prompted", microsocks, PROXY_SOCKS5, false, "localhost", nullptr},
    {"stub_digest_sha256_userhash", stub("digest-sha256-userhash"), PROXY_HTTP, true,
     "127.0.0.1", "User aborted"},
    {"stub_digest_stale", stub("digest-stale"), PROXY_HTTP, true, "127.0.0.1", nullptr},
    {"stub_chunked_407", stub("chunked-basic"), PROXY_HTTP, true, "127.0.0.1", "User aborted"},
    {"stub_http10_close", stub("http10-basic"), PROXY_HTTP, false, "127.0.0.1", nullptr},
    {"stub_http10_close_configured", stub("http10-basic"), PROXY_HTTP, true, "127.0.0.1",
     "User aborted"},
    {"stub_socks5_chap", stub("socks5-chap"), PROXY_SOCKS5, true, "localhost",
     "SOCKS 5 CHAP authentication failed"},
    {"stub_socks5_chap_prompted", stub("socks5-chap"), PROXY_SOCKS5, false, "127.0.0.1",
     nullptr},
};

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique,
// so new cases need names of that form.
INSTANTIATE_TEST_SUITE_P(Peers, ProxiedRaw, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
