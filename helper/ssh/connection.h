// The SSH-2 connection layer ("ssh-connection"): channels, their windows,
// EOF and close, channel and global requests, and the main session.
#pragma once

#include "ssh/layer.h"

struct bufchain;
struct ssh_sharing_state;

// simple: the connection will carry one channel only. The layer keeps its
// own copy of conf; *cl_out is where the SSH object finds its services.
SshLayer *ssh2_connection_new(Ssh *ssh, ssh_sharing_state *connshare, bool simple, Conf *conf,
                              const char *peer_verstring, bufchain *user_input,
                              ConnLayer **cl_out);
