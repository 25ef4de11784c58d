// A child process standing in for the server's "sftp" subsystem.
#pragma once

#include "runtime/backend.h"
#include "runtime/memory.h"

struct Seat;

// Starts the child; null and the backend in *out, or an owned error text.
sfree_ptr<char> sftp_child_init(const BackendVtable *vt, Seat *seat, Backend **out);
