/*
 * Converts Unix times, QDateTime and the system clock to seconds since 2001 and back. The system
 * clock goes through fromUnixTime(), which keeps whole seconds and nanoseconds apart until the
 * end.
 */
#include "core/base/timestamp.h"

#include <chrono>
#include <cmath>

#include <QHashFunctions>

namespace vendrel {

Timestamp Timestamp::fromUnixTime(long long seconds, long nanoseconds) {
    // Subtract the epochs in integers first so the fraction keeps its digits.
    const long long whole = seconds - static_cast<long long>(kReferenceEpochUnixSeconds);
    return Timestamp(static_cast<double>(whole) + static_cast<double>(nanoseconds) / 1e9);
}

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime) {
    return fromUnixSeconds(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

Timestamp Timestamp::now() {
    using namespace std::chrono;
    const auto since = system_clock::now().time_since_epoch();
    const auto secs = duration_cast<seconds>(since);
    // Just the part below one second: 5.25 s splits into 5 and 250000000.
    const auto nanos = duration_cast<nanoseconds>(since - secs);
    return fromUnixTime(secs.count(), static_cast<long>(nanos.count()));
}

QDateTime Timestamp::toDateTime() const {
    // llround() rounds to the nearest millisecond, where a bare cast would cut towards zero.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(unixSeconds() * 1000.0)),
                                          Qt::UTC);
}

std::size_t qHash(Timestamp time, std::size_t seed) {
    const double s = time.secondsSince2001();
    // -0.0 equals 0.0, so both must hash as one value.
    return ::qHash(s == 0 ? 0.0 : s, seed);
}

} // namespace vendrel
