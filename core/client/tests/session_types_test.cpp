// SFTP entry kinds and the raw values of the small enumerations.
#include <gtest/gtest.h>

#include "core/client/session_types.h"

namespace vendrel {
namespace {

// The file type comes from the mode's type bits when permissions are present, and from the long
// name's first letter only when they are absent.
TEST(SftpEntry, DirectoryAndSymlinkFromModeOrLongName) {
    struct Case {
        // Empty means the entry carries no permissions. The third case has a regular file's mode
        // beside a long name starting with d, and must come out as neither kind.
        std::optional<std::uint32_t> permissions;
        const char *longname;
        bool directory, symlink;
    } cases[] = {
        {040755, "-rw-r--r-- 1 a b", true, false}, // the mode wins over the long name
        {0120777, "drwx", false, true},
        {0100644, "d", false, false},
        {std::nullopt, "drwxr-xr-x 2 a b", true, false},
        {std::nullopt, "lrwxrwxrwx 1 a b", false, true},
        {std::nullopt, "", false, false},
    };
    for (const Case &c : cases) {
        SftpEntry e{QStringLiteral("x"), QString::fromLatin1(c.longname), {}};
        e.attrs.permissions = c.permissions;
        EXPECT_EQ(e.isDirectory(), c.directory) << c.longname;
        EXPECT_EQ(e.isSymlink(), c.symlink) << c.longname;
    }
}

TEST(RawValues, RangesAndRoundTrips) {
    // Operations run from 1 to 9, so 0 and 10 are the nearest values outside the range on each
    // side.
    EXPECT_FALSE(sftpOpFromRaw(0));
    EXPECT_FALSE(sftpOpFromRaw(10));
    EXPECT_EQ(sftpOpFromRaw(6), SftpOp::rename);
    for (unsigned v = 1; v <= 9; ++v)
        EXPECT_EQ(toRaw(*sftpOpFromRaw(v)), v);
    // Unlike the operations, text kinds start at 0, so zero is a valid value here.
    for (unsigned v = 0; v <= 8; ++v)
        EXPECT_EQ(toRaw(*dialogTextKindFromRaw(v)), v);
    EXPECT_FALSE(dialogTextKindFromRaw(9));
    for (unsigned v = 0; v <= 2; ++v) {
        EXPECT_EQ(toRaw(*dialogKindFromRaw(v)), v);
        EXPECT_EQ(toRaw(*hostKeyDecisionFromRaw(v)), v);
        EXPECT_EQ(toRaw(*logFileChoiceFromRaw(v)), v);
    }
    EXPECT_FALSE(dialogKindFromRaw(3));
    EXPECT_FALSE(hostKeyDecisionFromRaw(3));
    EXPECT_FALSE(logFileChoiceFromRaw(3));
    // A round trip would still pass if two enumerators swapped numbers; these lines tie names to
    // their numbers.
    EXPECT_EQ(toRaw(HostKeyDecision::accept), 2);
    EXPECT_EQ(toRaw(LogFileChoice::append), 1);
    EXPECT_EQ(std::int32_t(SessionSpecial::separatorCode), -4);
    EXPECT_EQ(std::int32_t(SessionSpecial::submenuCode), -3);
    EXPECT_EQ(std::int32_t(SessionSpecial::endSubmenuCode), -2);
}

} // namespace
} // namespace vendrel
