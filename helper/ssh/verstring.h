// The version exchange: the first framer of every SSH connection.
#pragma once

#include "ssh/layer.h"

struct Conf;
struct LogState;

// Told once which major protocol version was agreed (always the one that
// was claimed). It frees the version-exchange framer before it returns.
struct ssh_version_receiver {
    virtual void got_ssh_version(int major_version) = 0;

  protected:
    ssh_version_receiver() = default;
    ~ssh_version_receiver() = default;
};

// The prefix of the version line between connection-sharing peers, in
// place of "SSH-": 42 bytes ending in "-", naming our domain.
extern const char ssh_bare_connection_prefix[];
// The start of every banner between sharing peers: that prefix and "2.0-".
extern const char ssh_share_banner_prefix[];
constexpr size_t SSH_SHARE_BANNER_PREFIX_LEN = 46;

PacketFramer *ssh_verstring_new(Conf *conf, LogState *logctx, bool bare_connection_mode,
                                const char *protoversion, ssh_version_receiver *rcv,
                                bool server_mode, const char *impl_name);
// The server's whole line (prefix included, line ending removed).
const char *ssh_verstring_get_remote(PacketFramer *bpp);
// Our line without its line ending.
const char *ssh_verstring_get_local(PacketFramer *bpp);
unsigned ssh_verstring_get_bugs(PacketFramer *bpp);
// The state the exchange is in, for diagnostics.
const char *ssh_verstring_state_name(PacketFramer *bpp);

bool ssh_version_includes_v2(const char *ver);
int ssh_versioncmp(const char *a, const char *b);
