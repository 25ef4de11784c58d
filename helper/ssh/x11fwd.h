// X11 forwarding: the local display's description and real authorisation
// (read from the Xauthority file), the fake authorisations the server is
// given, and the channel that checks each forwarded X client's setup
// against them before connecting it to the real display.
#pragma once

#include <cstddef>
#include <set>

#include "runtime/marshal.h"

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
    char *hostname = nullptr;
    int displaynum = 0, screennum = 0;
    char *unixsocketpath = nullptr;
    SocketAddress *addr = nullptr;
    int port = 0;
    char *realhost = nullptr;
    int localauthproto = X11_NO_AUTH;
    unsigned char *localauthdata = nullptr;
    int localauthdatalen = 0;
};

// An XDM-AUTHORIZATION-1 stamp already used: its time, then the client's
// IPv4 address and port (the order the stamps are kept in).
struct XDMSeen {
    unsigned long time;
    unsigned char clientid[6];
    bool operator<(const XDMSeen &b) const;
};

struct X11FakeAuth {
    int proto = X11_MIT;
    unsigned char *data = nullptr;
    int datalen = 0;
    unsigned char *xa1_firstblock = nullptr;
    const char *protoname = nullptr;
    char *datastring = nullptr;
    X11Display *disp = nullptr;
    ssh_sharing_connstate *share_cs = nullptr;
    share_channel *share_chan = nullptr;
    std::set<XDMSeen> xdmseen; // XDM only: stamps within the time window
};

// Fake authorisations seen by the window of an XDM time stamp (seconds).
constexpr long XDM_MAXSKEW = 20 * 60;

// Null with *error set (owned) when the display cannot be used.
X11Display *x11_setup_display(const char *display, Conf *conf, char **error);
void x11_free_display(X11Display *disp);
// Reads the real authorisation for disp from an Xauthority file.
void x11_get_auth_from_authfile(X11Display *disp, const char *authfilename);

int x11_authcmp(void *av, void *bv);
X11FakeAuth *x11_invent_fake_auth(tree234 *authtree, int authtype);
void x11_free_fake_auth(X11FakeAuth *auth);

Channel *x11_new_channel(tree234 *authtree, ConnChannel *c, const char *peeraddr, int peerport,
                         bool connection_sharing_possible);
// A connection setup message (owned; *outlen its length) carrying the
// given authorisation.
void *x11_make_greeting(int endian, int protomajor, int protominor, int auth_proto,
                        const void *auth_data, int auth_len, const char *peer_ip,
                        int peer_port, int *outlen);

int x11_identify_auth_proto(ptrlen protoname);
// Bytes from hex pairs (owned), *outlen their number; null on bad hex.
void *x11_dehexify(ptrlen hex, int *outlen);
// A dotted IPv4 text as a number; false unless four numbers were read.
bool x11_parse_ip(const char *addr_string, unsigned long *ip);
