// Stand-ins for the protocol layers above the framer (transport, user
// authentication, connection) until they are built: they take what the
// common filter does not handle and end the connection.
#pragma once

#include "ssh/layer.h"

SshLayer *ssh2_transport_stub_new();
SshLayer *ssh2_bare_connection_stub_new();
// The layer after the transport: ends the connection once its service is accepted.
SshLayer *ssh2_userauth_stub_new();
