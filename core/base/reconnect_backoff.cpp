#include "core/base/reconnect_backoff.h"

#include <limits>

namespace vendrel {

double ReconnectBackoff::nextDelay(double lastedSeconds) {
    // NaN fails the comparison and so counts as a failure.
    if (lastedSeconds >= resetThreshold)
        failures = 0;
    else if (failures < std::numeric_limits<std::int64_t>::max())
        ++failures;
    static constexpr double table[] = {3, 5, 10, 15};
    if (failures <= 1)
        return 3;
    if (failures <= 4)
        return table[failures - 1];
    return 30;
}

} // namespace vendrel
