// X11 forwarding: the local display's description and real authorisation
// (read from the Xauthority file), the fake authorisations the server is
// given, and the channel that checks each forwarded X client's setup
// against them before connecting it to the real display.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "network/network.h"
#include "runtime/marshal.h"
#include "runtime/memory.h"

struct Conf;
struct Channel;
struct ConnChannel;
struct SocketAddress;
struct tree234;
struct ssh_sharing_connstate;
struct share_channel;

enum { X11_NO_AUTH = 0, X11_MIT = 1, X11_XDM = 2, X11_NAUTHS = 3 };
extern const char *const x11_authnames[X11_NAUTHS];

struct X11Display {
    bool unixdomain = false;
    sfree_ptr<char> hostname;
    int displaynum = 0, screennum = 0;
    sfree_ptr<char> unixsocketpath;
    sk_addr_ptr addr;
    int port = 0;
    sfree_ptr<char> realhost;
    int localauthproto = X11_NO_AUTH;
    secret_block localauthdata; // the real cookie
};

// An XDM-AUTHORIZATION-1 stamp already used: its time, then the client's
// IPv4 address and port (the order the stamps are kept in).
struct XDMSeen {
    unsigned long time;
    unsigned char clientid[6];
    bool operator<(const XDMSeen &b) const;
};

// Both kinds of fake cookie are 16 bytes; they are secrets, so they live in
// arrays that wipe themselves.
constexpr int X11_FAKE_AUTH_LEN = 16;

struct X11FakeAuth {
    int proto = X11_MIT;
    secret_array<unsigned char, X11_FAKE_AUTH_LEN> data;
    int datalen = X11_FAKE_AUTH_LEN;
    secret_array<unsigned char, 8> xa1_firstblock; // XDM only
    const char *protoname = nullptr;
    secret_array<char, 2 * X11_FAKE_AUTH_LEN + 1> datastring; // data in hex
    X11Display *disp = nullptr;
    ssh_sharing_connstate *share_cs = nullptr;
    share_channel *share_chan = nullptr;
    std::set<XDMSeen> xdmseen; // XDM only: stamps within the time window
};

// Fake authorisations seen by the window of an XDM time stamp (seconds).
constexpr long XDM_MAXSKEW = 20 * 60;

// Null with *error set when the display cannot be used (cleared otherwise).
X11Display *x11_setup_display(const char *display, Conf *conf, std::string *error);
void x11_free_display(X11Display *disp);
// Reads the real authorisation for disp from an Xauthority file.
void x11_get_auth_from_authfile(X11Display *disp, const char *authfilename);

int x11_authcmp(void *av, void *bv);
X11FakeAuth *x11_invent_fake_auth(tree234 *authtree, int authtype);
void x11_free_fake_auth(X11FakeAuth *auth);

Channel *x11_new_channel(tree234 *authtree, ConnChannel *c, const char *peeraddr, int peerport,
                         bool connection_sharing_possible);
// A connection setup message carrying the given authorisation (so wiped
// when it goes).
secret_block x11_make_greeting(int endian, int protomajor, int protominor, int auth_proto,
                               const void *auth_data, int auth_len, const char *peer_ip,
                               int peer_port);

int x11_identify_auth_proto(ptrlen protoname);
// Bytes from hex pairs, in a wiping owner (it may be a cookie); empty on
// bad hex.
secret_block x11_dehexify(ptrlen hex);
// A dotted IPv4 text as a number; false unless four numbers were read.
bool x11_parse_ip(const char *addr_string, unsigned long *ip);
