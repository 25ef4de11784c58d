// Points in time as the saved files and sync records keep them: seconds,
// with fraction, since 2001-01-01 00:00:00 UTC.
//
// The value is the double itself, so a time read from a file is written
// back bit for bit; QDateTime would round it to milliseconds.
#pragma once

#include <cstddef>

#include <QDateTime>

namespace vendrel {

class Timestamp {
public:
    // 2001-01-01 00:00:00 UTC in seconds since the Unix epoch.
    static constexpr double kReferenceEpochUnixSeconds = 978307200.0;

    constexpr Timestamp() = default;
    static constexpr Timestamp fromSecondsSince2001(double seconds) { return Timestamp(seconds); }
    static Timestamp fromUnixSeconds(double seconds) {
        return Timestamp(seconds - kReferenceEpochUnixSeconds);
    }
    // A file time as stat() gives it (st_mtim).
    static Timestamp fromUnixTime(long long seconds, long nanoseconds);
    static Timestamp fromDateTime(const QDateTime &dateTime);
    // The system clock.
    static Timestamp now();

    constexpr double secondsSince2001() const { return seconds_; }
    double unixSeconds() const { return seconds_ + kReferenceEpochUnixSeconds; }
    // UTC, rounded to the millisecond.
    QDateTime toDateTime() const;

    friend constexpr bool operator==(Timestamp a, Timestamp b) { return a.seconds_ == b.seconds_; }
    friend constexpr bool operator<(Timestamp a, Timestamp b) { return a.seconds_ < b.seconds_; }

private:
    constexpr explicit Timestamp(double seconds) : seconds_(seconds) {}
    double seconds_ = 0;
};

// Equal values hash alike (+0 and -0 included).
std::size_t qHash(Timestamp time, std::size_t seed = 0);

} // namespace vendrel
