/*
 * Checks the reconnect waits and the version parser and order with fixed inputs. Each backoff test
 * keeps one object throughout, so the order of its calls matters: a wait depends on the count left
 * by the steps before it. The version tests are independent cases.
 */
#include "core/base/reconnect_backoff.h"
#include "core/base/semver.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using vendrel::ReconnectBackoff;
using vendrel::SemVer;

TEST(ReconnectBackoff, QuickFailuresGrowAndAHeldConnectionResets) {
    ReconnectBackoff b;
    std::vector<double> delays;
    for (int i = 0; i < 6; ++i)
        delays.push_back(b.nextDelay(2));
    // The count runs from 1 to 6: the first four waits are the growing steps, the fifth and sixth
    // the 30 second ceiling.
    EXPECT_EQ(delays, (std::vector<double>{3, 5, 10, 15, 30, 30}));
    EXPECT_EQ(b.nextDelay(12), 3);
    EXPECT_EQ(b.failures, 0);
    // A reset and a first failure both give 3, so only the count tells them apart.
    EXPECT_EQ(b.nextDelay(1), 3);
    EXPECT_EQ(b.failures, 1);
}

TEST(ReconnectBackoff, ThresholdNaNAndSaturation) {
    ReconnectBackoff b;
    b.failures = 3;
    // Exactly 10.0 already counts as held, while 9.999 does not.
    EXPECT_EQ(b.nextDelay(10.0), 3);
    EXPECT_EQ(b.failures, 0);
    EXPECT_EQ(b.nextDelay(9.999), 3);
    EXPECT_EQ(b.failures, 1);
    EXPECT_EQ(b.nextDelay(std::nan("")), 5);
    EXPECT_EQ(b.failures, 2);
    b.failures = INT64_MAX;
    // One more increment would overflow the signed count, so it stays at its maximum and the wait
    // at 30.
    EXPECT_EQ(b.nextDelay(0), 30);
    EXPECT_EQ(b.failures, INT64_MAX);
}

TEST(SemVer, ParsesAndRejects) {
    struct Case {
        QString text;
        std::vector<std::int64_t> want; // empty: not a version
    };
    const Case cases[] = {
        {QStringLiteral("1.2.3"), {1, 2, 3}},
        {QStringLiteral("V2"), {2}},
        {QStringLiteral("01.002"), {1, 2}},
        {QStringLiteral(" v1.4\n"), {1, 4}},
        {QStringLiteral("\u2003\u00a01.4\u2028"), {1, 4}},
        {QStringLiteral("+1"), {1}},
        {QStringLiteral("-0"), {0}},
        {QStringLiteral("9223372036854775807"), {INT64_MAX}},
        {QStringLiteral("9223372036854775808"), {}},
        {QString(), {}},
        {QStringLiteral("v"), {}},
        {QStringLiteral("1..2"), {}},
        {QStringLiteral("1.2."), {}},
        {QStringLiteral("1.2.3.4"), {}},
        {QStringLiteral("1.2.3-beta"), {}},
        {QStringLiteral("-1"), {}},
        {QStringLiteral("vv1"), {}},
        {QStringLiteral("1 .2"), {}},
        {QStringLiteral("0x10"), {}},
        {QStringLiteral("+"), {}},
        {QStringLiteral("\u0661"), {}}, // Arabic-Indic digit one
    };
    for (const Case &c : cases) {
        const auto v = SemVer::parse(c.text);
        // An empty list can stand for rejection because a parsed version has at least one
        // component.
        if (c.want.empty())
            EXPECT_FALSE(v.has_value()) << c.text.toStdString();
        else {
            ASSERT_TRUE(v.has_value()) << c.text.toStdString();
            EXPECT_EQ(v->components(), c.want) << c.text.toStdString();
        }
    }
}

TEST(SemVer, Order) {
    // Dereferences without a check, so the texts given to it must parse.
    auto v = [](const char *t) { return *SemVer::parse(QString::fromLatin1(t)); };
    EXPECT_TRUE(v("1.2") == v("1.2.0"));
    EXPECT_FALSE(v("1.2") != v("1.2.0"));
    EXPECT_TRUE(v("1.2") < v("1.2.1"));
    EXPECT_TRUE(v("1.10") > v("1.9"));
    EXPECT_TRUE(v("2") > v("1.99.99"));
    EXPECT_TRUE(v("1.2") <= v("1.2.0"));
    EXPECT_TRUE(v("1.2") >= v("1.2.0"));
    EXPECT_FALSE(v("1.2.1") <= v("1.2"));
}
