// A child process standing in for the server's "sftp" subsystem.
#pragma once

#include "runtime/backend.h"

struct Seat;

// Starts the child; null and the backend in *out, or an owned error text.
char *sftp_child_init(const BackendVtable *vt, Seat *seat, Backend **out);
