/*
 * Checks conversions to and from seconds since the start of 2001, the clock, and equality, hashing
 * and order.
 */
#include "core/base/timestamp.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <gtest/gtest.h>

using vendrel::Timestamp;

TEST(Timestamp, SecondsSince2001FromFileTimesDatesAndTheClock) {
    // The reference date itself, and a file time with nanoseconds.
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(Timestamp::fromDateTime(reference).secondsSince2001(), 0.0);
    EXPECT_EQ(Timestamp::fromUnixSeconds(static_cast<double>(reference.toSecsSinceEpoch())).secondsSince2001(), 0.0);
    // 86400 seconds plus 250000000 nanoseconds is 86400.25, which a double holds exactly, so plain
    // equality works.
    EXPECT_EQ(Timestamp::fromUnixTime(reference.toSecsSinceEpoch() + 86400, 250000000).secondsSince2001(), 86400.25);
    EXPECT_EQ(Timestamp::fromSecondsSince2001(-86400).toDateTime(), reference.addDays(-1));

    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Timestamp now = Timestamp::now();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // The millisecond of slack on each side allows for QDateTime keeping whole milliseconds.
    EXPECT_LE(before.addMSecs(-1), now.toDateTime());
    EXPECT_LE(now.toDateTime(), after.addMSecs(1));

    EXPECT_EQ(Timestamp::fromSecondsSince2001(0.0), Timestamp::fromSecondsSince2001(-0.0));
    // Zero and minus zero compare equal, so their hashes must match or hashed containers could
    // treat them as two keys.
    EXPECT_EQ(qHash(Timestamp::fromSecondsSince2001(0.0)), qHash(Timestamp::fromSecondsSince2001(-0.0)));
    EXPECT_TRUE(Timestamp::fromSecondsSince2001(1) < Timestamp::fromSecondsSince2001(1.5));
}
