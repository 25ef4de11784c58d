// How long a pane waits before reconnecting a session that dropped on its
// own: short waits at first, longer ones while connections keep failing
// quickly, a fresh start once one has held for a while.
#pragma once

#include <cstdint>

namespace vendrel {

class ReconnectBackoff {
public:
    // A connection that lasted this long (seconds) starts the count again.
    static constexpr double resetThreshold = 10.0;

    // Takes how long the session that just ended had lasted, in seconds,
    // and returns the wait before the next attempt, in seconds. A duration
    // that is not a number counts as a quick failure.
    double nextDelay(double lastedSeconds);

    std::int64_t failures = 0;
};

} // namespace vendrel
