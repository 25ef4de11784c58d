// The process-wide reaper of helper children whose owner has gone: each is
// waited for (through its pidfd) so it never stays a zombie, and killed
// with SIGKILL if it is still running after its grace time. It runs on a
// thread of its own, so no event loop needs to be running for it.
#pragma once

#include <chrono>

#include <sys/types.h>

namespace vendrel {

// Takes over the child `pid` and its `pidfd` (-1 when there is none; the
// reaper then polls). The child has already been asked to end.
void adoptChild(pid_t pid, int pidfd, std::chrono::milliseconds grace);

// How many adopted children are still running or unreaped.
int adoptedChildCount();

} // namespace vendrel
