/*
 * Checks that a secret copies, compares, moves and clears by its bytes, and that wiping one
 * QString leaves its sharers alone.
 */
#include "core/base/secret.h"

#include <gtest/gtest.h>

using vendrel::Secret;

TEST(Secret, HoldsCopiesAndComparesAndClears) {
    Secret a = Secret::fromString(QStringLiteral("p\u00e4ss"));
    EXPECT_EQ(a.size(), 5u);  // UTF-8
    Secret b = a;
    EXPECT_TRUE(a == b);
    // Same length as a, so the byte loop and not the size check finds the difference.
    Secret c(std::string_view("p\xc3\xa4sX"));
    EXPECT_FALSE(a == c);
    Secret moved = std::move(b);
    EXPECT_TRUE(b.isEmpty());
    EXPECT_EQ(moved.toString(), QStringLiteral("p\u00e4ss"));
    moved.clear();
    EXPECT_TRUE(moved.isEmpty());
}

TEST(Secret, WipeOverwritesSharedQStringWithoutTouchingOtherCopies) {
    QString original = QStringLiteral("hunter2");
    QString copy = original;  // implicitly shared
    vendrel::wipe(copy);
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(original, QStringLiteral("hunter2"));
}
