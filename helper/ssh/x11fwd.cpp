// X11 forwarding: displays, the Xauthority reader, fake authorisations and
// the X11 channel.
#include "ssh/x11fwd.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "crypto/des.h"
#include "crypto/random_pool.h"
#include "network/network.h"
#include "network/proxy.h"
#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/tree234.h"
#include "ssh/channel.h"

// Opens X displays, reads their cookies, and carries forwarded X11 connections whose clients
// present an invented cookie in place of the real one. Setting up a display settles its address
// first and then searches an authority file, since the matching depends on that address. Invented
// cookies live in a tree; a channel collects the client's setup, looks its cookie up there, and
// either answers with a refusal, hands the connection to a sharing downstream, or connects to the
// display. In the last case it writes a new greeting with the display's own cookie, and from then
// on bytes pass through unchanged.
const char *const x11_authnames[X11_NAUTHS] = {"", "MIT-MAGIC-COOKIE-1", "XDM-AUTHORIZATION-1"};

namespace {

// This is twice the largest possible record: 2 bytes of family plus four fields of 2 + 65535 bytes
// make 262150, and doubled that is 524300. The reader refills once it is past the halfway mark, so
// a whole record always fits in what remains of a full buffer.
constexpr size_t AUTHFILE_BUFSIZE = 524300;

// Makes a real connection and drops it at once, because a socket file can exist with no server
// listening behind it.
bool unix_socket_answers(const char *path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un sa = {};
    sa.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, since strcpy also needs room for the
    // terminating zero.
    if (strlen(path) >= sizeof(sa.sun_path)) {
        close(fd);
        return false;
    }
    strcpy(sa.sun_path, path);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
    close(fd);
    return ok;
}

// The X authority file named in the settings wins over XAUTHORITY and
// ~/.Xauthority.
void platform_get_x11_auth(X11Display *disp, Conf *conf) {
    // The first source that is named decides. If its file cannot be opened, the later ones are not
    // tried and the display simply has no cookie.
    const Filename *fn = conf ? conf_get_filename(conf, CONF_X11AuthFile) : nullptr;
    if (fn && !filename_is_null(fn)) {
        x11_get_auth_from_authfile(disp, filename_to_str(fn));
        return;
    }
    const char *xauth = getenv("XAUTHORITY");
    if (xauth && *xauth) {
        x11_get_auth_from_authfile(disp, xauth);
        return;
    }
    const char *home = getenv("HOME");
    if (!home || !*home)
        return;
    x11_get_auth_from_authfile(disp, (std::string(home) + "/.Xauthority").c_str());
}

} // namespace

// Returns a display the caller must release with x11_free_display, or null with the reason in
// *error. A missing cookie is not a failure. A null or empty name falls back to DISPLAY and then
// to ":0".
X11Display *x11_setup_display(const char *display, Conf *conf, std::string *error) {
    error->clear();
    if (!display || !*display)
        display = getenv("DISPLAY");
    if (!display || !*display)
        display = ":0";

    // Freed by x11_free_display on every failure below.
    std::unique_ptr<X11Display, free_with<x11_free_display>> owner(new X11Display);
    X11Display *disp = owner.get();
    if (display[0] == '/') {
        disp->unixdomain = true;
        // A socket path carries no display number. The -1 makes the authority file reader skip all
        // records for such a display.
        disp->displaynum = -1;
        disp->unixsocketpath.reset(dupstr(display));
    } else {
        const char *colon = host_strrchr(display, ':');
        if (!colon) {
            *error = str_printf("display name '%s' has no ':number' suffix", display);
            return nullptr;
        }
        // atoi stops at the dot, so "host:10.1" gives display 10 and screen 1, and the TCP port
        // below becomes 6010.
        disp->displaynum = atoi(colon + 1);
        const char *dot = strchr(colon + 1, '.');
        disp->screennum = dot ? atoi(dot + 1) : 0;

        std::string before(display, size_t(colon - display));
        std::string protocol, host = before;
        bool has_protocol = false;
        // An explicit protocol decides the transport by itself: "unix/host:0" is a local socket
        // and "tcp/unix:0" is TCP to a host called unix. Only without a slash does an empty host
        // or the host "unix" mean a local socket.
        if (size_t slash = before.find('/'); slash != std::string::npos) {
            protocol = before.substr(0, slash);
            host = before.substr(slash + 1);
            has_protocol = true;
        }
        if (has_protocol)
            disp->unixdomain = protocol == "local" || protocol == "unix";
        else
            disp->unixdomain = host.empty() || host == "unix";
        if (!disp->unixdomain && host.empty())
            host = "localhost";
        disp->hostname = host_strduptrim(host.c_str());
    }

    if (!disp->unixdomain) {
        disp->port = 6000 + disp->displaynum;
        sfree_ptr<char> canonical;
        disp->addr.reset(name_lookup(disp->hostname.get(), disp->port, &canonical, conf,
                                     ADDRFAMILY_UNSPEC, nullptr, nullptr));
        if (sk_addr_error(disp->addr.get())) {
            *error = str_printf("unable to resolve host name '%s' in display name",
                                disp->hostname.get());
            return nullptr;
        }
        disp->realhost = std::move(canonical);
        // A TCP display on this machine is moved to its Unix socket, but only if something accepts
        // a connection there. Otherwise the resolved TCP address stays in use.
        if (sk_address_is_local(disp->addr.get())) {
            SocketAddress *ux = platform_get_x11_unix_address(nullptr, disp->displaynum);
            if (!sk_addr_error(ux) && unix_socket_answers(ux->hostname)) {
                disp->addr.reset();
                disp->realhost.reset();
                disp->unixdomain = true;
            }
            sk_addr_free(ux);
        }
    }
    // Reached both by displays that were local from the start and by those switched over just
    // above, so address, real host name and port are filled in the same way for both.
    if (disp->unixdomain) {
        disp->addr.reset(
            platform_get_x11_unix_address(disp->unixsocketpath.get(), disp->displaynum));
        disp->realhost.reset(disp->unixsocketpath ? dupstr(disp->unixsocketpath.get())
                                                   : dupprintf("unix:%d", disp->displaynum));
        disp->port = 0;
    }

    // This has to come last: the record matching reads unixdomain, addr and displaynum, which are
    // final only now.
    platform_get_x11_auth(disp, conf);
    return owner.release();
}

void x11_free_display(X11Display *disp) {
    if (!disp)
        return;
    delete disp; // its address, strings and the wiped cookie go with it
}

// Leaves the display's protocol and cookie as they were if the file cannot be opened or no record
// fits.
void x11_get_auth_from_authfile(X11Display *disp, const char *authfilename) {
    FILE *fp = fopen(authfilename, "rb");
    if (!fp)
        return;

    std::vector<unsigned char> buf(AUTHFILE_BUFSIZE);
    size_t size = 0, pos = 0;
    bool eof = false;
    auto refill = [&] {
        if (eof)
            return;
        // Unread bytes move to the front before more is read. That invalidates pointers into the
        // buffer, so a refill may happen only between records, never while the parsed fields are
        // in use.
        if (pos > 0) {
            memmove(buf.data(), buf.data() + pos, size - pos);
            size -= pos;
            pos = 0;
        }
        while (size < buf.size()) {
            size_t got = fread(buf.data() + size, 1, buf.size() - size, fp);
            if (got == 0) {
                eof = true;
                break;
            }
            size += got;
        }
    };
    refill();

    sfree_ptr<char> ourhostname_owner = get_hostname();
    const char *ourhostname = ourhostname_owner.get();
    // Marks a display reached over TCP at a local address. Records for it may be filed under
    // either the host name or the IP address, so both kinds are accepted below.
    bool local_tcp = !disp->unixdomain && disp->addr && sk_address_is_local(disp->addr.get());
    int addrtype =
        disp->unixdomain || !disp->addr ? ADDRTYPE_NAME : sk_addrtype(disp->addr.get());
    unsigned char ouraddr[16] = {};
    if (addrtype == ADDRTYPE_IPV4 || addrtype == ADDRTYPE_IPV6)
        sk_addrcopy(disp->addr.get(), reinterpret_cast<char *>(ouraddr));

    bool done = false;
    while (!done) {
        if (pos > buf.size() / 2)
            refill();
        // family, then four counted fields
        ptrlen fields[4];
        size_t p = pos;
        // A record cut short at the end of the file stops the search; whatever was accepted before
        // it is kept.
        if (size - p < 2)
            break;
        unsigned family = GET_16BIT_MSB_FIRST(&buf[p]);
        p += 2;
        bool complete = true;
        for (ptrlen &f : fields) {
            if (size - p < 2) {
                complete = false;
                break;
            }
            size_t len = GET_16BIT_MSB_FIRST(&buf[p]);
            p += 2;
            if (size - p < len) {
                complete = false;
                break;
            }
            // The field is a view into buf, not a copy, and holds only until the next refill.
            f = make_ptrlen(&buf[p], len);
            p += len;
        }
        if (!complete)
            break;
        // The position moves on before any filtering, so each "continue" below goes to the next
        // record instead of parsing this one again.
        pos = p;

        ptrlen addr = fields[0], number = fields[1], name = fields[2], data = fields[3];
        if (disp->displaynum < 0)
            continue;
        // An empty number matches any display. Otherwise the comparison is on text, so "10"
        // matches display 10 but "010" does not.
        if (number.len) {
            std::string num(static_cast<const char *>(number.ptr), number.len);
            if (num != std::to_string(disp->displaynum))
                continue;
        }
        int proto = x11_identify_auth_proto(name);
        if (proto < 0)
            continue;

        bool take = false;
        // A host name record ends the search at once. For a local TCP display it therefore
        // replaces a cookie taken from an earlier address record.
        if (family == 256) {
            if ((disp->unixdomain || local_tcp) && ourhostname &&
                ptrlen_eq_string(addr, ourhostname)) {
                take = true;
                done = true;
            }
        } else if (family == 0 || family == 6) {
            int want = family == 0 ? ADDRTYPE_IPV4 : ADDRTYPE_IPV6;
            size_t alen = family == 0 ? 4 : 16;
            if (!disp->unixdomain && addrtype == want && addr.len == alen &&
                !memcmp(addr.ptr, ouraddr, alen)) {
                take = true;
                // For a remote display the first address match is final. For a local TCP one the
                // search goes on, as a host name record may still follow; if none does, the last
                // address match stands.
                done = !local_tcp;
            }
        }
        if (take) {
            disp->localauthproto = proto;
            // Never a null block, even for empty data: a present cookie of
            // length zero still names its protocol in the greeting.
            auto *copy = snewn<unsigned char>(data.len ? data.len : 1);
            memcpy(copy, data.ptr, data.len);
            disp->localauthdata = secret_block(copy, data.len);
        }
    }

    // The whole buffer is wiped, not just the unread part, because it held the cookies of every
    // record read, including those for other displays.
    smemclr(buf.data(), buf.size());
    fclose(fp);
}

// Starts at 1 because entry 0 is the empty name that stands for no authorisation; an empty
// protocol name therefore gives -1.
int x11_identify_auth_proto(ptrlen protoname) {
    for (int i = 1; i < X11_NAUTHS; i++)
        if (ptrlen_eq_string(protoname, x11_authnames[i]))
            return i;
    return -1;
}

// Odd length or any character that is not a hex digit gives an empty block, never a partial one.
// For example, "4f" becomes 4 * 16 + 15 = 79.
secret_block x11_dehexify(ptrlen hex) {
    if (hex.len % 2)
        return {};
    secret_block out(snewn<unsigned char>(hex.len / 2 + 1), hex.len / 2);
    const char *h = static_cast<const char *>(hex.ptr);
    for (size_t i = 0; i < hex.len / 2; i++) {
        unsigned v = 0;
        for (int k = 0; k < 2; k++) {
            char ch = h[2 * i + size_t(k)];
            int d = ch >= '0' && ch <= '9'   ? ch - '0'
                    : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                             : -1;
            if (d < 0)
                return {};
            v = v * 16 + unsigned(d);
        }
        out.data()[i] = static_cast<unsigned char>(v);
    }
    return out;
}

bool x11_parse_ip(const char *addr_string, unsigned long *ip) {
    int i[4];
    if (addr_string && sscanf(addr_string, "%d.%d.%d.%d", i, i + 1, i + 2, i + 3) == 4) {
        *ip = (unsigned long)(i[0] & 0xFF) << 24 | (unsigned long)(i[1] & 0xFF) << 16 |
              (unsigned long)(i[2] & 0xFF) << 8 | (unsigned long)(i[3] & 0xFF);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Fake authorisations

int x11_authcmp(void *av, void *bv) {
    // Orders the tree by protocol and then by what a client's data can be matched on. MIT cookies
    // compare by length and then bytes. XDM clients send an encrypted block that differs each
    // time, so only its first 8 bytes are compared, with the value worked out when the cookie was
    // invented.
    auto *a = static_cast<X11FakeAuth *>(av), *b = static_cast<X11FakeAuth *>(bv);
    if (a->proto != b->proto)
        return a->proto < b->proto ? -1 : +1;
    if (a->proto == X11_MIT) {
        if (a->datalen != b->datalen)
            return a->datalen < b->datalen ? -1 : +1;
        int i = memcmp(a->data, b->data, size_t(a->datalen));
        return i < 0 ? -1 : i > 0 ? +1 : 0;
    }
    int i = memcmp(a->xa1_firstblock, b->xa1_firstblock, 8);
    return i < 0 ? -1 : i > 0 ? +1 : 0;
}

bool XDMSeen::operator<(const XDMSeen &b) const {
    // Time comes first, so begin() of the set is the earliest stamp; verify relies on this when it
    // drops old entries.
    if (time != b.time)
        return time < b.time;
    return memcmp(clientid, b.clientid, sizeof(clientid)) < 0;
}

// Any type other than X11_XDM yields an MIT cookie. The fields that x11_authcmp reads must be set
// before add234, which returns the existing element on a clash; the loop then draws new random
// bytes until the cookie is unique in the tree.
X11FakeAuth *x11_invent_fake_auth(tree234 *authtree, int authtype) {
    auto *auth = new X11FakeAuth;
    if (authtype == X11_XDM) {
        auth->proto = X11_XDM;
        for (;;) {
            random_read(auth->data, 15);
            // Of the 15 random bytes, the one at index 8 moves to the end and leaves a zero
            // behind. The result is 8 bytes of identifier, a zero, and the 7-byte key at offset 9
            // that the encryption and decryption calls use.
            auth->data[15] = auth->data[8];
            auth->data[8] = 0;
            memcpy(auth->xa1_firstblock, auth->data, 8);
            // Encrypting the identifier alone gives the 8 bytes that a client's encrypted data
            // must begin with, which is what the tree lookup compares.
            des_encrypt_xdmauth(auth->data + 9, auth->xa1_firstblock, 8);
            if (add234(authtree, auth) == auth)
                break;
        }
    } else {
        auth->proto = X11_MIT;
        for (;;) {
            random_read(auth->data, 16);
            if (add234(authtree, auth) == auth)
                break;
        }
    }
    auth->protoname = x11_authnames[auth->proto];
    // Each pass writes two digits and a terminator that the next pass overwrites, so datastring
    // needs 2 * datalen + 1 bytes.
    for (int i = 0; i < auth->datalen; i++)
        snprintf(auth->datastring + 2 * i, 3, "%02x", auth->data[i]);
    return auth;
}

void x11_free_fake_auth(X11FakeAuth *auth) {
    delete auth; // its cookie, first block and hex text wipe themselves
}

// ---------------------------------------------------------------------------
// Greetings

secret_block x11_make_greeting(int endian, int protomajor, int protominor, int auth_proto,
                               const void *auth_data, int auth_len, const char *peer_ip,
                               int peer_port) {
    unsigned char realauthdata[64];
    const unsigned char *authdata = nullptr;
    int authdatalen = 0;
    if (auth_proto == X11_MIT) {
        authdata = static_cast<const unsigned char *>(auth_data);
        authdatalen = auth_len;
    } else if (auth_proto == X11_XDM && auth_len == 16) {
        const auto *a = static_cast<const unsigned char *>(auth_data);
        // The 24 bytes are identifier (8), address (4), port (2), time (4) and six zeros, the
        // layout that X11Connection::verify takes apart. A null or unparsable peer_ip leaves the
        // address at 0.
        memcpy(realauthdata, a, 8);
        unsigned long ip = 0;
        x11_parse_ip(peer_ip, &ip);
        PUT_32BIT_MSB_FIRST(realauthdata + 8, uint32_t(ip));
        PUT_16BIT_MSB_FIRST(realauthdata + 12, uint16_t(peer_port));
        PUT_32BIT_MSB_FIRST(realauthdata + 14, uint32_t(time(nullptr)));
        memset(realauthdata + 18, 0, 6);
        des_encrypt_xdmauth(a + 9, realauthdata, 24);
        authdata = realauthdata;
        authdatalen = 24;
    }
    const char *authname = authdata ? x11_authnames[auth_proto] : "";
    size_t namelen = strlen(authname);
    // Name and data are each padded to a multiple of 4, while the header carries the unpadded
    // lengths. With an MIT cookie of 16 bytes the name takes 18 bytes padded to 20, so the total
    // is 12 + 20 + 16 = 48.
    size_t namelen4 = (namelen + 3) & ~size_t(3), datalen4 = (size_t(authdatalen) + 3) & ~size_t(3);
    size_t total = 12 + namelen4 + datalen4;
    secret_block owner(snewn<unsigned char>(total), total);
    unsigned char *greeting = owner.data();
    memset(greeting, 0, total);
    greeting[0] = static_cast<unsigned char>(endian);
    auto put16 = [endian](unsigned char *p, unsigned v) {
        if (endian == 'B')
            PUT_16BIT_MSB_FIRST(p, uint16_t(v));
        else {
            p[0] = static_cast<unsigned char>(v);
            p[1] = static_cast<unsigned char>(v >> 8);
        }
    };
    put16(greeting + 2, unsigned(protomajor));
    put16(greeting + 4, unsigned(protominor));
    put16(greeting + 6, unsigned(namelen));
    put16(greeting + 8, unsigned(authdatalen));
    memcpy(greeting + 12, authname, namelen);
    if (authdatalen)
        memcpy(greeting + 12 + namelen4, authdata, size_t(authdatalen));
    smemclr(realauthdata, sizeof(realauthdata));
    return owner;
}

// ---------------------------------------------------------------------------
// The X11 channel

namespace {

unsigned get16(int endian, const unsigned char *p) {
    // Anything but 'B' is read as little-endian: the bytes 01 02 give 258 for 'B' and 513
    // otherwise.
    return endian == 'B' ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

// One forwarded client, acting as both the SSH channel's handler and the X server socket's plug.
// The socket stays null until the client's setup has been verified, so methods that touch it must
// allow for that.
struct X11Connection final : Channel, Plug {
    unsigned char firstpkt[12] = {};
    // Counts setup bytes across the header, the protocol name and the data, so one running offset
    // tells which buffer the next byte belongs in.
    size_t data_read = 0;
    std::vector<unsigned char> auth_protocol, auth_data;
    size_t auth_plen = 0, auth_dlen = 0;
    // Set once the lengths are decoded. Without it, a setup arriving in several pieces would have
    // its buffers sized and zeroed again on each call.
    bool header_done = false;
    bool verified = false;
    // Set when this side has ended the conversation before or instead of a working connection;
    // send then discards whatever else arrives.
    bool refused = false;
    bool input_wanted = true;
    // While true, the client is still waiting for the reply to its setup, so an X refusal can
    // still be sent to it.
    bool no_data_sent_to_x_client = true;
    sfree_ptr<char> peer_addr;
    int peer_port;
    // Borrowed: the channel looks cookies up in it and does not free it.
    tree234 *authtree;
    ConnChannel *c;
    Socket *s = nullptr;

    X11Connection(tree234 *t, ConnChannel *cc, const char *pa, int pp)
        : peer_addr(pa ? dupstr(pa) : nullptr), peer_port(pp), authtree(t), c(cc) {}
    ~X11Connection() override {
        smemclr(auth_data.data(), auth_data.size());
        if (s)
            sk_close(s);
    }

    void open_confirmation() override { vn_assert_msg(false, "X11 channels are opened by the server"); }
    void open_failure(const char *) override { vn_assert_msg(false, "X11 channels are opened by the server"); }
    size_t send(bool is_stderr, const void *buf, size_t len) override;
    void send_eof() override;
    void set_input_wanted(bool wanted) override;
    sfree_ptr<char> log_close_msg() override {
        return sfree_ptr<char>(dupstr("Forwarded X11 connection terminated"));
    }

    void log(Socket *, PlugLogType, SocketAddress *, int, const char *, int) override {}
    void closing(PlugCloseType type, const char *error_msg) override;
    void receive(int, const char *data, size_t len) override;
    void sent(size_t bufsize) override { c->unthrottle(bufsize); }

    const char *verify(X11FakeAuth **auth_ret);
    void refuse(const char *reason);
};

// Returns null and sets *auth_ret on success, otherwise the reason to show the client. Composed
// reasons sit in static strings so that the pointer outlives the call; the next such failure
// overwrites them.
const char *X11Connection::verify(X11FakeAuth **auth_ret) {
    ptrlen name = make_ptrlen(auth_protocol.data(), auth_plen);
    if (!auth_plen)
        return "No authorisation provided";
    int proto = x11_identify_auth_proto(name);
    if (proto < 0) {
        // The name is the client's: only printable bytes of it are shown,
        // and few enough that the reason fits its one-byte length field.
        constexpr size_t shown_max = 64;
        std::string shown;
        const auto *np = static_cast<const unsigned char *>(name.ptr);
        for (size_t i = 0; i < name.len && i < shown_max; i++)
            shown += np[i] >= 0x20 && np[i] < 0x7f ? char(np[i]) : '?';
        if (name.len > shown_max)
            shown += "...";
        static std::string msg;
        msg = "Unsupported authorisation protocol '" + shown + "'";
        return msg.c_str();
    }
    // A cookie of any other length matches nothing: the comparison looks
    // at the length before the bytes.
    X11FakeAuth key;
    key.proto = proto;
    key.datalen = int(auth_dlen);
    if (size_t n = std::min(auth_dlen, key.data.size()))
        memcpy(key.data, auth_data.data(), n);
    if (proto == X11_XDM) {
        // The tree comparison ignores the length of XDM data, so it is checked here, before the
        // fixed-size copies of 8 and 24 bytes.
        if (auth_dlen != 24) {
            static std::string msg;
            msg = "XDM-AUTHORIZATION-1 data was wrong length (" + std::to_string(auth_dlen) +
                  ", expected 24)";
            return msg.c_str();
        }
        memcpy(key.xa1_firstblock, auth_data.data(), key.xa1_firstblock.size());
    }
    auto *auth = static_cast<X11FakeAuth *>(find234(authtree, &key, nullptr));
    if (!auth)
        return "Authorisation not recognised";
    if (proto == X11_XDM) {
        unsigned long ip;
        if (!x11_parse_ip(peer_addr.get(), &ip))
            return "cannot do XDM-AUTHORIZATION-1 without remote address data";
        unsigned char d[24];
        memcpy(d, auth_data.data(), 24);
        des_decrypt_xdmauth(auth->data + 9, d, 24);
        // The decrypted identifier, address and port must agree with the cookie and with the peer
        // this channel was opened for, and the six trailing bytes must be zero.
        bool ok = !memcmp(auth->data, d, 8) && GET_32BIT_MSB_FIRST(d + 8) == ip &&
                  GET_16BIT_MSB_FIRST(d + 12) == unsigned(peer_port);
        for (int i = 18; i < 24; i++)
            ok = ok && d[i] == 0;
        unsigned long t = GET_32BIT_MSB_FIRST(d + 14);
        smemclr(d, sizeof(d));
        if (!ok)
            return "XDM-AUTHORIZATION-1 data failed check";
        // Both times are reduced to 32 bits, the width sent on the wire, and the difference may go
        // either way, since the client's clock can be ahead or behind.
        long skew = long(t) - long((unsigned long)time(nullptr) & 0xFFFFFFFFUL);
        if (skew < -XDM_MAXSKEW || skew > XDM_MAXSKEW)
            return "XDM-AUTHORIZATION-1 time stamp was too far out";
        XDMSeen seen{};
        seen.time = t;
        PUT_32BIT_MSB_FIRST(seen.clientid, uint32_t(ip));
        PUT_16BIT_MSB_FIRST(seen.clientid + 4, uint16_t(peer_port));
        // The same time, address and port seen a second time is refused. Insertion comes after the
        // other checks, so data that failed them leaves no entry.
        if (!auth->xdmseen.insert(seen).second)
            return "XDM-AUTHORIZATION-1 data replayed";
        while (!auth->xdmseen.empty()) {
            if (long(t) - long(auth->xdmseen.begin()->time) <= XDM_MAXSKEW)
                break;
            auth->xdmseen.erase(auth->xdmseen.begin());
        }
    }
    *auth_ret = auth;
    return nullptr;
}

// Sends the X server's failure reply and then EOF. For "No authorisation provided" the message is
// 45 bytes, padded to 48, so the length in 4-byte units is 12 and the whole reply is 56 bytes.
void X11Connection::refuse(const char *reason) {
    int endian = firstpkt[0];
    std::string msg = str_printf("%s X11 proxy: %s\n", "Vendrel", reason);
    size_t msglen = msg.size(), msgsize = (msglen + 3) & ~size_t(3);
    std::vector<unsigned char> reply(8 + msgsize, 0);
    reply[0] = 0;
    reply[1] = static_cast<unsigned char>(msglen);
    // The client's version numbers are echoed as raw bytes, so they are already in its byte order.
    memcpy(&reply[2], firstpkt + 2, 4);
    unsigned units = unsigned(msgsize / 4);
    if (endian == 'B')
        PUT_16BIT_MSB_FIRST(&reply[6], uint16_t(units));
    else {
        reply[6] = static_cast<unsigned char>(units);
        reply[7] = static_cast<unsigned char>(units >> 8);
    }
    memcpy(&reply[8], msg.data(), msglen);
    // Set so that send drops later input and send_eof, with no socket open, does not write a
    // second EOF.
    refused = true;
    c->write(false, reply.data(), reply.size());
    c->write_eof();
}

// Gathers the setup, which may arrive in any number of pieces, and returns 0 until it is complete.
// Both buf and len advance as bytes are consumed, so anything after the setup in the same call
// still reaches the server.
size_t X11Connection::send(bool, const void *vbuf, size_t len) {
    const auto *buf = static_cast<const unsigned char *>(vbuf);
    if (refused)
        return 0;
    if (!verified) {
        while (len && data_read < 12) {
            firstpkt[data_read++] = *buf++;
            len--;
        }
        if (data_read < 12)
            return 0;
        if (!header_done) {
            header_done = true;
            int endian = firstpkt[0];
            auth_plen = get16(endian, firstpkt + 6);
            auth_dlen = get16(endian, firstpkt + 8);
            auth_protocol.assign((auth_plen + 3) & ~size_t(3), 0);
            auth_data.assign((auth_dlen + 3) & ~size_t(3), 0);
        }
        // These are the padded sizes. With an 18-byte name and 16 bytes of data, name bytes fill
        // offsets 12 to 31 and data bytes 32 to 47; verify gets the unpadded lengths.
        size_t psize = auth_protocol.size(), dsize = auth_data.size();
        while (len && data_read < 12 + psize) {
            auth_protocol[data_read++ - 12] = *buf++;
            len--;
        }
        while (len && data_read < 12 + psize + dsize) {
            auth_data[data_read++ - 12 - psize] = *buf++;
            len--;
        }
        if (data_read < 12 + psize + dsize)
            return 0;

        X11FakeAuth *auth = nullptr;
        if (const char *err = verify(&auth)) {
            refuse(err);
            return 0;
        }
        int endian = firstpkt[0];
        int major = int(get16(endian, firstpkt + 2)), minor = int(get16(endian, firstpkt + 4));
        if (auth->share_cs) {
            // The channel belongs to a downstream. The sharing layer sends it
            // a setup of its own, with the downstream's cookie; what the
            // client sent after its setup follows that. (The client's own
            // setup, with the upstream's substitute cookie, must not: the
            // downstream would pass it to the X server as requests.)
            c->x11_sharing_handover(auth->share_cs, auth->share_chan, peer_addr.get(), peer_port,
                                    endian, major, minor, buf, int(len));
            return 0; // this channel is gone
        }

        // Only now is it settled that the channel stays here and does not go to a downstream, so
        // the fixed window chosen in x11_new_channel can end.
        c->window_override_removed();
        X11Display *disp = auth->disp;
        // The address is duplicated because the display keeps its own for later connections.
        s = new_connection(sk_addr_dup(disp->addr.get()), disp->realhost.get(), disp->port, false, true,
                           false, false, this, c->get_conf(), nullptr);
        if (const char *err = sk_socket_error(s)) {
            refuse(str_printf("unable to connect to forwarded X server: %s", err).c_str());
            return 0;
        }
        std::string xdmip;
        int xdmport = 0;
        if (disp->localauthproto == X11_XDM) {
            int dlen = 0;
            sfree_ptr<unsigned char> xdm(static_cast<unsigned char *>(sk_getxdmdata(s, &dlen)));
            if (xdm && dlen >= 6) {
                const unsigned char *x = xdm.get();
                xdmip = str_printf("%d.%d.%d.%d", x[0], x[1], x[2], x[3]);
                xdmport = int(GET_16BIT_MSB_FIRST(x + 4));
            } else {
                xdmip = "0.0.0.0";
            }
        }
        // It carries the real cookie.
        secret_block greeting = x11_make_greeting(
            endian, major, minor, disp->localauthproto, disp->localauthdata.data(),
            int(disp->localauthdata.size()), xdmip.empty() ? nullptr : xdmip.c_str(), xdmport);
        // This goes out before any client bytes. The client's own setup is never forwarded, as it
        // holds the invented cookie.
        sk_write(s, greeting.data(), greeting.size());
        verified = true;
        // Applies a flow-control request that may have come before there was a socket to freeze.
        sk_set_frozen(s, !input_wanted);
    }
    return sk_write(s, buf, len);
}

// With a socket, EOF is passed on to the X server. Without one, the client has stopped before
// completing its setup, so the channel's other direction is closed too, once.
void X11Connection::send_eof() {
    if (s)
        sk_write_eof(s);
    else if (!refused) {
        refused = true;
        c->write_eof();
    }
}

void X11Connection::set_input_wanted(bool wanted) {
    input_wanted = wanted;
    if (s)
        sk_set_frozen(s, !wanted);
}

// An error before any server data is reported as a setup refusal the client can display. Once data
// has flowed, such a reply would land in the middle of the X stream, so the channel is just
// closed. A normal close only passes on EOF.
void X11Connection::closing(PlugCloseType type, const char *error_msg) {
    if (type != PLUGCLOSE_NORMAL) {
        if (no_data_sent_to_x_client) {
            refuse(str_printf("unable to connect to forwarded X server: %s", error_msg).c_str());
        }
        c->initiate_close(error_msg); // frees this
        return;
    }
    c->write_eof();
}

void X11Connection::receive(int, const char *data, size_t len) {
    no_data_sent_to_x_client = false;
    c->write(false, data, len);
}

} // namespace

Channel *x11_new_channel(tree234 *authtree, ConnChannel *c, const char *peeraddr, int peerport,
                         bool connection_sharing_possible) {
    auto *xc = new X11Connection(authtree, c, peeraddr, peerport);
    // When sharing is possible, the client gets a small fixed window until its cookie shows who
    // owns the connection, which limits what can arrive before that is decided. Zero asks for no
    // such limit.
    xc->initial_fixed_window_size = connection_sharing_possible ? 128 : 0;
    return xc;
}
