// Lets the unit tests stand in for poll(2) under the pollwrap, to see the
// timeouts the main loop chooses and to make a poll fail or time out at will.
#pragma once

#include <poll.h>

using pollwrap_poll_fn = int (*)(pollfd *fds, nfds_t nfds, int timeout);
void pollwrap_set_poll_function(pollwrap_poll_fn fn); // null restores poll
