// A stand-in for the SSH-2 transport until it is built: it takes what the
// common filter does not handle and ends the connection.
#pragma once

#include "ssh/layer.h"

// It owns the layers above it (user authentication, the connection layer),
// which never run.
SshLayer *ssh2_transport_stub_new(SshLayer *higher_layer);
