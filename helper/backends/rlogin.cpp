// The Rlogin backend (RFC 1282): a startup string naming the users and
// the terminal, window sizes once the server asks for them with an urgent
// byte, and otherwise the bytes unchanged.
#include <cerrno>
#include <cstring>
#include <memory>

#include "backends/backends.h"
#include "backends/netbackend.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/settings.h"
#include "runtime/strbuf.h"

namespace {

// Speaks Rlogin on top of the shared TCP plumbing. Once the socket connects, on_connected takes
// the remote user name from the settings or asks for it, and startup then sends the opening string
// or arranges an abort. Typed input is held back by sendok until the name question is settled.
// After that, received bytes go to the seat unchanged, apart from the server's first NUL and its
// urgent requests. Window sizes are remembered from the start but sent only after such a request.
struct Rlogin final : NetBackend {
    bool firstbyte = true;
    bool cansize = false;
    int term_width, term_height;
    // Non-null only while the user name is being asked for; sendok relies on that.
    std::unique_ptr<prompts_t, free_with<free_prompts>> prompt;
    // A cancelled user-name question ends the connection from a callback:
    // it may be answered inside the socket's own connect notice.
    bool aborting = false;
    sfree_ptr<char> abort_error; // software abort: the fatal text

    Rlogin(const BackendVtable *vt, Seat *st, LogState *lc, Conf *cf, const char *host, int port)
        : NetBackend(vt, st, lc, cf, host, port), term_width(conf_get_int(cf, CONF_TermWidth)),
          term_height(conf_get_int(cf, CONF_TermHeight)) {}
    ~Rlogin() override {
        // A queued rlogin_finish_abort holds a bare pointer to this object and must not run after
        // it is gone.
        delete_callbacks_for_context(this);
    }

    // Backend
    void reconfig(Conf *) override {}
    void send(const char *buf, size_t len) override {
        if (s)
            bufsize = sk_write(s.get(), buf, len);
    }
    void size(int width, int height) override;
    void special(SessionSpecialCode, int) override {}
    const SessionSpecial *get_specials() override { return nullptr; }
    bool sendok() override { return socket_connected && !prompt && !aborting; }
    bool ldisc_option(int) override { return false; }
    int cfg_info() override { return 0; }

    // Plug
    void closing(PlugCloseType type, const char *msg) override { close_for_good(type, msg); }
    void receive(int urgent, const char *data, size_t len) override;

    void on_connected() override;
    void startup(SeatPromptReply spr, const char *ruser);
    void finish_abort();
    void try_username_prompt();
};

void Rlogin::receive(int urgent, const char *data, size_t len) {
    if (len == 0)
        return;
    // Urgent data is control, not session output, so none of it reaches the seat. The request is
    // answered at once with the remembered size.
    if (urgent == 2) {
        // 0x80: the server wants window sizes from now on.
        if ((unsigned char)data[0] == 0x80) {
            cansize = true;
            size(term_width, term_height);
        }
        return;
    }
    // Only the first ordinary byte is tested. A first block of NUL, 'H', 'i' delivers the two
    // bytes "Hi"; a lone NUL leaves len at 0 and delivers nothing; any other first byte is kept.
    if (firstbyte) {
        firstbyte = false;
        // The server acknowledges the startup string with one NUL.
        if (data[0] == '\0') {
            data++;
            len--;
        }
    }
    if (len > 0)
        deliver(data, len);
}

void Rlogin::size(int width, int height) {
    // Stored even when nothing can be sent yet, so that a later request gets the current size.
    term_width = width;
    term_height = height;
    if (!s || !cansize)
        return;
    // Rows come before columns, high byte first, and the last four bytes (the pixel sizes) stay
    // zero. A window 80 wide and 24 high gives FF FF 73 73 00 18 00 50 00 00 00 00.
    unsigned char b[12] = {0xFF, 0xFF, 's', 's'};
    PUT_16BIT_MSB_FIRST(b + 4, uint16_t(height));
    PUT_16BIT_MSB_FIRST(b + 6, uint16_t(width));
    bufsize = sk_write(s.get(), b, sizeof(b));
}

void rlogin_finish_abort(void *ctx) { static_cast<Rlogin *>(ctx)->finish_abort(); }

// Runs from the top-level callback queue, outside any socket call, so the socket can be destroyed
// here. It is closed before the seat is told, so connected() is already false by then.
void Rlogin::finish_abort() {
    s.reset();
    if (abort_error)
        seat->connection_fatal(abort_error.get());
    else
        seat->notify_remote_exit();
}

void Rlogin::startup(SeatPromptReply spr, const char *ruser) {
    if (spr.kind == SPRK_USER_ABORT || spr.kind == SPRK_SW_ABORT) {
        aborting = true;
        if (spr.kind == SPRK_SW_ABORT)
            abort_error = spr_get_error_message(spr);
        queue_toplevel_callback(rlogin_finish_abort, this);
    } else if (s) {
        // The string is a NUL, the local name, the remote name, then terminal/speed, the last
        // three each ending in a NUL. With names ann and bob, terminal xterm and speed
        // "38400,38400", the digits stop at the comma and the last part is "xterm/38400".
        sk_write(s.get(), "", 1);
        const char *luser = conf_get_str(conf.get(), CONF_LocalUserName);
        sk_write(s.get(), luser, strlen(luser) + 1);
        sk_write(s.get(), ruser, strlen(ruser) + 1);
        const char *term = conf_get_str(conf.get(), CONF_TerminalType);
        sk_write(s.get(), term, strlen(term));
        sk_write(s.get(), "/", 1);
        const char *speed = conf_get_str(conf.get(), CONF_TerminalSpeed);
        size_t digits = strspn(speed, "0123456789");
        sk_write(s.get(), speed, digits);
        // Each write reports what is still unsent at that moment, so only the last result is kept.
        bufsize = sk_write(s.get(), "", 1);
    }
    // ruser may point into the prompt, so this must follow the writes above. It must also precede
    // the check below, because sendok is false while the prompt exists.
    prompt.reset();
    if (ldisc)
        ldisc_check_sendok(ldisc);
}

void rlogin_try_username_prompt(void *ctx) { static_cast<Rlogin *>(ctx)->try_username_prompt(); }

// Called first from on_connected and again through the prompt's callback whenever more input may
// be ready. While the answer is pending the prompt stays in place and nothing is sent.
void Rlogin::try_username_prompt() {
    SeatPromptReply spr = seat_get_userpass_input(interactor_announce(this), prompt.get());
    if (spr.kind == SPRK_PENDING)
        return;
    seat_set_trust_status(seat, false);
    startup(spr, prompt_get_result_ref(prompt->prompts[0]));
}

// Replaces the base version, so it has to drop the trust status itself. With a known name that
// happens at once; with a question it waits for the answer, since until then the text on screen is
// our own.
void Rlogin::on_connected() {
    if (sfree_ptr<char> ruser = get_remote_username(conf.get())) {
        seat_set_trust_status(seat, false);
        startup(SPR_OK, ruser.get());
        return;
    }
    prompt.reset(new_prompts());
    prompt->to_server = true;
    prompt->from_server = false;
    prompt->name = "Rlogin login name";
    add_prompt(prompt.get(), "rlogin username: ", true);
    prompt->callback = rlogin_try_username_prompt;
    prompt->callback_ctx = this;
    try_username_prompt();
}

sfree_ptr<char> rlogin_init(const BackendVtable *vt, Seat *seat, Backend **backend_handle,
                            LogState *logctx, Conf *conf, const char *host, int port,
                            sfree_ptr<char> *realhost, bool nodelay, bool keepalive) {
    *backend_handle = nullptr;
    auto r = std::make_unique<Rlogin>(vt, seat, logctx, conf, host, port);
    // Port 513 applies when the caller passes a negative one. The local port must be privileged,
    // and urgent data is kept out of the ordinary stream so that receive can tell it apart.
    NetConnectParams params = {"rlogin connection", 513, true, false, nodelay, keepalive};
    sfree_ptr<char> err = r->connect(host, port, params, realhost);
    if (err) {
        r.reset();
        // connect reports failure only as text, so the cause is recognised by comparing with the
        // system's own messages. The new text is built before reset frees the old one it quotes.
        if (!strcmp(err.get(), strerror(EACCES)) || !strcmp(err.get(), strerror(EPERM))) {
            // Only root may bind the source port below 1024 that rlogind trusts.
            err.reset(dupprintf("Rlogin needs a privileged local port (below 1024), "
                                "which this user may not use: %s",
                                err.get()));
        }
        return err;
    }
    *backend_handle = r.release();
    return nullptr;
}

} // namespace

const BackendVtable rlogin_backend = {
    rlogin_init, nullptr, "rlogin", "Rlogin", "Rlogin", PROT_RLOGIN, 513, 0, 0, 0,
};
