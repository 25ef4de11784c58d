// The upload decision for a remote file edited locally, over every
// combination of its inputs.
#include "core/sessions/sftp_edit_policy.h"

#include <vector>

#include <gtest/gtest.h>

using namespace vendrel;

namespace {

// How one attribute stands between the remote file and the baseline.
enum class Pair { bothAbsent, remoteOnly, baselineOnly, equal, different };
constexpr Pair kPairs[] = {Pair::bothAbsent, Pair::remoteOnly, Pair::baselineOnly, Pair::equal,
                           Pair::different};

bool agrees(Pair p) { return p == Pair::bothAbsent || p == Pair::equal; }

template <typename T>
void setPair(Pair p, std::optional<T> &remote, std::optional<T> &baseline, T a, T b)
{
    switch (p) {
    case Pair::bothAbsent: break;
    case Pair::remoteOnly: remote = a; break;
    case Pair::baselineOnly: baseline = a; break;
    case Pair::equal: remote = a; baseline = a; break;
    case Pair::different: remote = a; baseline = b; break;
    }
}

// One row of the table: how each attribute stands, and the inputs.
struct Row {
    bool localChanged;
    Pair mtime, size, mode;
    std::optional<bool> content;
};

std::vector<Row> allRows()
{
    std::vector<Row> rows;
    for (bool localChanged : {false, true})
        for (Pair mtime : kPairs)
            for (Pair size : kPairs)
                for (Pair mode : kPairs) // permissions vary too, and must never matter
                    for (std::optional<bool> content : {std::optional<bool>(), std::optional(true),
                                                        std::optional(false)})
                        rows.push_back({localChanged, mtime, size, mode, content});
    return rows;
}

TEST(SftpEditPolicy, WholeTruthTable) {
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QDateTime t2 = t1.addSecs(1);
    const std::vector<Row> rows = allRows();
    ASSERT_EQ(rows.size(), 2u * 5 * 5 * 5 * 3);
    for (const Row &r : rows) {
        SftpAttrs remote, baseline;
        setPair(r.mtime, remote.mtime, baseline.mtime, t1, t2);
        setPair(r.size, remote.size, baseline.size, std::uint64_t{100}, std::uint64_t{101});
        setPair(r.mode, remote.permissions, baseline.permissions, std::uint32_t{0100644},
                std::uint32_t{0100600});
        const bool same = agrees(r.mtime) && agrees(r.size);
        EXPECT_EQ(SftpEditPolicy::sameMetadata(remote, baseline), same);
        EXPECT_EQ(SftpEditPolicy::sameMetadata(baseline, remote), same);

        // A missing remote file wins over everything else.
        EXPECT_EQ(SftpEditPolicy::decide(r.localChanged, std::nullopt, baseline, r.content),
                  SftpEditDecision::remoteMissing);

        SftpEditDecision expected;
        if (!r.localChanged)
            expected = SftpEditDecision::skip;
        else if (!same)
            expected = SftpEditDecision::conflict;
        else if (!r.content)
            expected = SftpEditDecision::verifyContent;
        else
            expected = *r.content ? SftpEditDecision::upload : SftpEditDecision::conflict;
        EXPECT_EQ(SftpEditPolicy::decide(r.localChanged, remote, baseline, r.content), expected)
            << "local " << r.localChanged << " mtime " << int(r.mtime) << " size " << int(r.size)
            << " mode " << int(r.mode) << " content " << (r.content ? int(*r.content) : -1);
    }
}

TEST(SftpEditPolicy, NamedCases) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const SftpAttrs sizeOnly{100, std::nullopt, std::nullopt};
    const SftpAttrs sizeAndTime{100, 0100644, t};
    // A modification time on one side only is a change.
    EXPECT_EQ(SftpEditPolicy::decide(true, sizeAndTime, sizeOnly, std::nullopt),
              SftpEditDecision::conflict);
    EXPECT_EQ(SftpEditPolicy::decide(true, sizeAndTime, sizeAndTime, std::nullopt),
              SftpEditDecision::verifyContent);
    EXPECT_EQ(SftpEditPolicy::decide(true, sizeAndTime, sizeAndTime, true), SftpEditDecision::upload);
    EXPECT_EQ(SftpEditPolicy::decide(true, sizeAndTime, sizeAndTime, false), SftpEditDecision::conflict);
    // Only the permissions differ: still the same file.
    const SftpAttrs chmodded{100, 0100600, t};
    EXPECT_TRUE(SftpEditPolicy::sameMetadata(chmodded, sizeAndTime));
    EXPECT_EQ(SftpEditPolicy::decide(true, chmodded, sizeAndTime, true), SftpEditDecision::upload);
    // The same instant in another zone is the same time.
    const SftpAttrs local{100, std::nullopt, t.toLocalTime()};
    EXPECT_TRUE(SftpEditPolicy::sameMetadata(local, sizeAndTime));
    EXPECT_TRUE(SftpEditPolicy::sameMetadata(SftpAttrs{}, SftpAttrs{}));
    // Size 0 is a size, not its absence.
    EXPECT_FALSE(SftpEditPolicy::sameMetadata(SftpAttrs{0, std::nullopt, t},
                                              SftpAttrs{std::nullopt, std::nullopt, t}));
}

} // namespace
