// Connection sharing: several session helpers of one local user use one
// SSH-2 connection. The first to connect becomes the upstream and listens
// on a Unix socket in a private rendezvous folder; later ones find the
// socket and speak the bare connection protocol to it as downstreams. The
// upstream relays their channels and global requests, translating channel
// numbers both ways.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "runtime/memory.h"
#include "ssh/conn_hooks.h"

struct Conf;
struct ConnLayer;
struct LogState;
struct Plug;
struct Socket;

// The text that identifies a shareable target.
std::string ssh_share_sockname(const char *host, int port, Conf *conf);

// Removes the rendezvous socket, lock and folder, frees every downstream
// and closes the listener.
void sharestate_free(ssh_sharing_state *state);
using sharestate_ptr = std::unique_ptr<ssh_sharing_state, free_with<sharestate_free>>;

// Start-up decision. Returns the socket to the upstream when this process
// is to be a downstream; otherwise null, with *state set when this process
// became the upstream and cleared when sharing is off or failed.
Socket *ssh_connection_sharing_init(const char *host, int port, Conf *conf, LogState *logctx,
                                    Plug *sshplug, sharestate_ptr *state);
// True when an upstream for the target is listening.
bool ssh_share_test_for_upstream(const char *host, int port, Conf *conf);
int share_ndownstreams(ssh_sharing_state *state);
void ssh_connshare_provide_connlayer(ssh_sharing_state *state, ConnLayer *cl);
void share_activate(ssh_sharing_state *state, const char *server_verstring);

// The rendezvous.
enum { SHARE_NONE = 0, SHARE_DOWNSTREAM = 1, SHARE_UPSTREAM = 2 };
struct ShareRendezvous {
    Socket *sock = nullptr;    // the connection (downstream) or the listener (upstream)
    sfree_ptr<char> logtext;   // the socket path
    sfree_ptr<char> dirname;   // the per-target folder's path (upstream only)
    // Upstream only, for the clean-up: the base and per-target folders as
    // opened and checked, and the per-target folder's name in the base.
    int basefd = -1, dirfd = -1;
    sfree_ptr<char> dirleaf;
    sfree_ptr<char> general_err, downstream_err, upstream_err;
};
void share_rendezvous_clear(ShareRendezvous *r);
// The per-user base folder: "/tmp/zarvo-connshare." and the login name;
// empty when the login name is unknown.
std::string platform_ssh_share_basedir();
int platform_ssh_share(const char *name, Conf *conf, Plug *downplug, Plug *upplug,
                       bool can_upstream, bool can_downstream, ShareRendezvous *out);
// The same below a given base folder (tests use a scratch one).
int platform_ssh_share_in(const char *basedir, const char *name, Conf *conf, Plug *downplug,
                          Plug *upplug, bool can_upstream, bool can_downstream,
                          ShareRendezvous *out);
// Removes "socket" and "lock" in the upstream's per-target folder, then the
// folder, through the descriptors opened at the rendezvous (then closed).
void platform_ssh_share_cleanup(ShareRendezvous *r);
// The per-target folder name for a salt and a share name: 64 hex digits.
std::string share_target_dirname(const unsigned char salt[64], const char *name);

// For tests and the fuzzer: an upstream state with no rendezvous, relaying
// through cl; downstreams reach it through its listening plug.
ssh_sharing_state *share_new_unlistened_upstream(LogState *logctx, ConnLayer *cl);
Plug *share_listen_plug(ssh_sharing_state *state);
// The downstream's channel that has the server's number, or null.
share_channel *share_channel_by_server_id(ssh_sharing_connstate *cs, unsigned server_id);
