// The raw backend: the session's bytes over one TCP connection, unchanged
// both ways. Its only protocol is the orderly half-close, driven by end of
// file from either side.
#include <memory>

#include "backends/backends.h"
#include "backends/netbackend.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/seat.h"

namespace {

struct Raw final : NetBackend {
    bool sent_console_eof = false, sent_socket_eof = false;

    using NetBackend::NetBackend;

    // Backend
    void reconfig(Conf *) override {}
    void send(const char *buf, size_t len) override;
    void size(int, int) override {}
    void special(SessionSpecialCode code, int arg) override;
    const SessionSpecial *get_specials() override { return nullptr; }
    bool sendok() override { return socket_connected; }
    bool ldisc_option(int option) override { return option == LD_EDIT || option == LD_ECHO; }
    int cfg_info() override { return 0; }

    // Plug
    void closing(PlugCloseType type, const char *msg) override;
    void receive(int, const char *data, size_t len) override { deliver(data, len); }

    void check_close();
};

// Both directions have seen end of file: the connection is over.
void Raw::check_close() {
    if (sent_console_eof && sent_socket_eof && s)
        close_and_forget();
}

void Raw::closing(PlugCloseType type, const char *msg) {
    if (type != PLUGCLOSE_NORMAL) {
        close_for_good(type, msg);
        return;
    }

    if (!sent_console_eof && seat->eof()) {
        // The seat wants our side closed too.
        if (!sent_socket_eof && s) {
            sk_write_eof(s.get());
            sent_socket_eof = true;
        }
    }
    sent_console_eof = true;
    check_close();
}

void Raw::send(const char *buf, size_t len) {
    if (!s)
        return;
    bufsize = sk_write(s.get(), buf, len);
}

void Raw::special(SessionSpecialCode code, int) {
    if (code != SPECIAL_EOF || !s)
        return;
    if (!sent_socket_eof)
        sk_write_eof(s.get());
    sent_socket_eof = true;
    check_close();
}

sfree_ptr<char> raw_init(const BackendVtable *vt, Seat *seat, Backend **backend_handle,
                         LogState *logctx, Conf *conf, const char *host, int port,
                         sfree_ptr<char> *realhost, bool nodelay, bool keepalive) {
    *backend_handle = nullptr;
    auto raw = std::make_unique<Raw>(vt, seat, logctx, conf, host, port);
    // 23 is the traditional default for a raw session.
    NetConnectParams params = {"main connection", 23, false, true, nodelay, keepalive};
    if (sfree_ptr<char> err = raw->connect(host, port, params, realhost))
        return err;
    *backend_handle = raw.release();
    return nullptr;
}

} // namespace

const BackendVtable raw_backend = {
    raw_init, nullptr, "raw", "Raw", "raw", PROT_RAW, 0, 0, 0, 0,
};
