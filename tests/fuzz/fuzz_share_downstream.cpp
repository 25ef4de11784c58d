// The upstream's parser of a downstream's bytes (banner, bare packets and
// every message kind) on any input, in pieces whose size the first byte
// picks; the server's answers are simulated for the channels and requests
// the input asked for, and the downstream then goes, so that the clean-up
// runs too.
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/memory.h"
#include "ssh/sharing.h"
#include "ssh/verstring.h"
#include "sharing_fakes.h"

namespace {
Socket *make(accept_ctx_t ctx, Plug *plug) {
    auto *s = static_cast<FakeShareSocket *>(ctx.p);
    s->plg = plug;
    return s;
}
int peer_fd() {
    static int fds[2] = {-1, -1};
    if (fds[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM, 0, fds) < 0)
        abort();
    return fds[0];
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    size_t step = 1 + size_t(data[0]) * 37;
    FakeShareConnLayer cl;
    ssh_sharing_state *st = share_new_unlistened_upstream(nullptr, &cl);
    share_activate(st, "SSH-2.0-FuzzServer");
    FakeShareSocket sock;
    if (plug_accepting(share_listen_plug(st), make, {peer_fd(), &sock}) != 0)
        abort();
    // Every input starts with a good banner unless its second byte says not.
    std::string in;
    if (size > 1 && data[1] & 1)
        in = std::string(ssh_share_banner_prefix) + "Fuzz\r\n";
    in.append(reinterpret_cast<const char *>(data) + 1, size - 1);
    for (size_t pos = 0; pos < in.size() && !sock.closed; pos += step)
        plug_receive(sock.plg, 0, in.data() + pos, std::min(step, in.size() - pos));

    // The server answers whatever was opened or asked, on every channel
    // number the connection layer handed out.
    if (ssh_sharing_connstate *cs = cl.last_cs) {
        for (int i = 0; i < cl.globreqs_queued; i++)
            cs->got_pkt_from_server(i & 1 ? 81 : 82, make_ptrlen("", 0));
        for (unsigned id = 256; id < cl.next_channel; id++) {
            std::string conf = be32(id) + be32(id + 1000) + be32(32768) + be32(1 + id % 300);
            cs->got_pkt_from_server(91, make_ptrlen(conf.data(), conf.size()));
            std::string d = be32(id) + sshstr(std::string(700, 'x'));
            cs->got_pkt_from_server(94, make_ptrlen(d.data(), d.size()));
            std::string c = be32(id);
            cs->got_pkt_from_server(97, make_ptrlen(c.data(), c.size()));
        }
    }
    if (!sock.closed)
        plug_closing(sock.plg, PLUGCLOSE_NORMAL, nullptr);
    sharestate_free(st);
    return 0;
}
