// Shared pieces of the socket layer: the error socket, the null plug,
// endpoint records, and seat borrowing between stacked interactors.
#include <cstdarg>

#include "network/network.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"

int Plug::accepting(accept_fn_t, accept_ctx_t) {
    vn_unreachable("this Plug never listens");
}

void sk_free_endpoint_info(EndpointInfo *ei) { delete ei; }

EndpointInfo *nullsock_endpoint_info(Socket *, bool) { return nullptr; }

// ---------------------------------------------------------------------------
// Null plug

void nullplug_log(Plug *, Socket *, PlugLogType, SocketAddress *, int, const char *, int) {}
void nullplug_closing(Plug *, PlugCloseType, const char *) {}
void nullplug_receive(Plug *, int, const char *, size_t) {}
void nullplug_sent(Plug *, size_t) {}

namespace {
// Does not override accepting(), so giving this plug to a listener would end in the unreachable
// default.
struct NullPlug final : Plug {
    void log(Socket *s, PlugLogType t, SocketAddress *a, int port, const char *m,
             int c) override {
        nullplug_log(this, s, t, a, port, m, c);
    }
    void closing(PlugCloseType t, const char *m) override { nullplug_closing(this, t, m); }
    void receive(int u, const char *d, size_t n) override { nullplug_receive(this, u, d, n); }
    void sent(size_t n) override { nullplug_sent(this, n); }
};
NullPlug nullplug_instance;

struct NullOpener final : SocketOpener {
    // The opener is one static object shared by its users, so freeing must leave it alone.
    void free() override {}
};
NullOpener null_opener_instance;

// ---------------------------------------------------------------------------
// Error socket

struct ErrorSocket final : Socket {
    sfree_ptr<char> error;
    Plug *plg;

    ErrorSocket(Plug *p, char *e) : error(e), plg(p) {}
    Plug *plug(Plug *p) override {
        Plug *old = plg;
        // Passing null only asks for the current plug.
        if (p)
            plg = p;
        return old;
    }
    // Given back by its owner; it goes when close() returns.
    void close() override { std::unique_ptr<ErrorSocket> self(this); }
    // Callers must check socket_error() before using a socket: writing, sending EOF and freezing
    // are programming errors here.
    size_t write(const void *, size_t) override {
        vn_unreachable("write on an error socket");
    }
    size_t write_oob(const void *, size_t) override {
        vn_unreachable("write_oob on an error socket");
    }
    void write_eof() override { vn_unreachable("write_eof on an error socket"); }
    void set_frozen(bool) override { vn_unreachable("set_frozen on an error socket"); }
    const char *socket_error() override { return error.get(); }
    EndpointInfo *endpoint_info(bool peer) override {
        return nullsock_endpoint_info(this, peer);
    }
};
} // namespace

Plug *const nullplug_plug = &nullplug_instance;

SocketOpener *null_deferred_socket_opener() { return &null_opener_instance; }

// Takes ownership of errmsg, which is released together with the socket.
Socket *new_error_socket_consume_string(Plug *plug, char *errmsg) {
    return new ErrorSocket(plug, errmsg);
}

Socket *new_error_socket_fmt(Plug *plug, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *msg = dupvprintf(fmt, ap);
    va_end(ap);
    return new_error_socket_consume_string(plug, msg);
}

// ---------------------------------------------------------------------------
// Seat borrowing

Seat *interactor_borrow_seat(Interactor *itr) {
    Seat *clientseat = itr->get_seat();
    if (!clientseat)
        return nullptr;
    // Already lent out: a second borrower gets the same real seat, and no TempSeat is stacked on
    // another.
    if (is_tempseat(clientseat))
        return tempseat_get_real(clientseat);
    itr->set_seat(tempseat_new(clientseat));
    return clientseat;
}

static Interactor *interactor_toplevel(Interactor *itr, unsigned *level_out) {
    unsigned level = 0;
    // Counts the parents: the primary connection has level 0, its proxy 1, and a proxy used to
    // reach that proxy 2, announced as "proxy^2".
    while (itr->parent) {
        itr = itr->parent;
        level++;
    }
    if (level_out)
        *level_out = level;
    return itr;
}

Seat *interactor_announce(Interactor *itr) {
    Seat *seat = itr->get_seat();
    vn_assert_msg(!is_tempseat(seat), "announcing through a TempSeat");

    unsigned level;
    Interactor *top = interactor_toplevel(itr, &level);

    // Nothing to say when this layer has the user's attention already, or
    // when nobody has spoken yet and this is the primary connection.
    if (top->last_to_talk == itr || (!top->last_to_talk && level == 0))
        return seat;

    // Another layer spoke before, so an empty message sets the new announcement apart.
    if (top->last_to_talk)
        seat_antispoof_msg(seat, "");

    strbuf_ptr owned = strbuf_make();
    strbuf *sb = owned.get();
    put_fmt(sb, "Making ");
    if (level == 0)
        put_fmt(sb, "primary");
    else if (level == 1)
        put_fmt(sb, "proxy");
    else
        put_fmt(sb, "proxy^%u", level);
    sfree_ptr<char> desc = itr->description();
    put_fmt(sb, " %s", desc.get());
    desc.reset();
    seat_antispoof_msg(seat, sb->s);
    owned.reset();

    top->last_to_talk = itr;
    return seat;
}

void interactor_return_seat(Interactor *itr) {
    Seat *tempseat = itr->get_seat();
    if (!is_tempseat(tempseat))
        return;

    Seat *realseat = tempseat_get_real(tempseat);
    // What the connection said meanwhile is shown as the server's, so the
    // trust marker goes back on first.
    seat_set_trust_status(realseat, true);
    tempseat_flush(tempseat);
    // The real seat goes back before the TempSeat is freed, so that the interactor holds no
    // dangling pointer, and before the announcement below, which asserts that the seat is not a
    // TempSeat.
    itr->set_seat(realseat);
    tempseat_free(tempseat);

    Interactor *top = interactor_toplevel(itr, nullptr);
    // If no layer has announced itself, the user needs no notice that control came back.
    if (top->last_to_talk)
        interactor_announce(itr);
}
