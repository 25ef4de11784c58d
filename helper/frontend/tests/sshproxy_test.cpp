// The jump host socket handing bytes to its plug.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "frontend/sshproxy.h"
#include "network/network.h"
#include "network/proxy.h"
#include "runtime/backend.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/seat.h"
#include "runtime/settings.h"
#include "ssh/ssh_backend.h"

namespace {

// A plug that closes its socket from inside the first receive, as a
// backend does on a protocol error.
struct ClosingPlug final : Plug {
    Socket *s = nullptr;
    std::string got;
    int receives = 0;
    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    void closing(PlugCloseType, const char *) override {}
    void receive(int, const char *data, size_t len) override {
        receives++;
        got.append(data, len);
        sk_close(s);
        s = nullptr;
    }
    void sent(size_t) override {}
};

// The jump connection goes to a listener that is never served: the socket
// exists, the SSH exchange never starts, and the test feeds the jump
// session's output in by hand.
TEST(SshProxy, PlugMayCloseTheSocketInsideReceive) {
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(lfd, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)), 0);
    ASSERT_EQ(listen(lfd, 4), 0);
    socklen_t len = sizeof(sin);
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr *>(&sin), &len), 0);

    static const BackendVtable *const ssh_only[] = {&ssh_backend, nullptr};
    backend_set_table(ssh_only);
    Conf *conf = conf_new();
    load_open_settings(nullptr, conf);
    conf_set_int(conf, CONF_ProxyMethod, PROXY_SSH_TCPIP);
    conf_set_str(conf, CONF_ProxyHost, "127.0.0.1");
    conf_set_int(conf, CONF_ProxyPort, ntohs(sin.sin_port));
    conf_set_str(conf, CONF_ProxyUsername, "");
    conf_set_str(conf, CONF_ProxyPassword, "");

    ClosingPlug plug;
    plug.s = sshproxy_new_connection(nullptr, "target.invalid", 22, false, false, false, false,
                                     &plug, conf, nullptr);
    ASSERT_NE(plug.s, nullptr);
    ASSERT_EQ(sk_socket_error(plug.s), nullptr) << sk_socket_error(plug.s);
    auto *seat = dynamic_cast<Seat *>(plug.s);
    ASSERT_NE(seat, nullptr);
    // Two writes, so that bytes are still waiting when the plug closes.
    seat->output(SEAT_OUTPUT_STDOUT, "first", 5);
    seat->output(SEAT_OUTPUT_STDOUT, "second", 6);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (plug.s && std::chrono::steady_clock::now() < deadline)
        run_toplevel_callbacks();
    EXPECT_EQ(plug.s, nullptr);
    EXPECT_EQ(plug.receives, 1);
    EXPECT_EQ(plug.got.substr(0, 5), "first");
    // Nothing queued for the closed socket may run.
    while (toplevel_callback_pending())
        run_toplevel_callbacks();
    EXPECT_EQ(plug.receives, 1);

    conf_free(conf);
    close(lfd);
    backend_set_table(nullptr);
}

} // namespace
