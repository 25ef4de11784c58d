// A stand-in for the SSH-2 transport until it is built: it takes what the
// common filter does not handle and ends the connection.
#pragma once

#include "ssh/layer.h"

SshLayer *ssh2_transport_stub_new();
