// The upload decision for a remote file edited locally, over every
// combination of its inputs.
#include "core/sessions/sftp_edit_policy.h"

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

TEST(SftpEditPolicy, WholeTruthTable) {
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    const QDateTime t2 = t1.addSecs(1);
    const std::optional<bool> contents[] = {std::nullopt, true, false};
    int checked = 0;
    for (bool localChanged : {false, true}) {
        for (Pair mtime : kPairs) {
            for (Pair size : kPairs) {
                for (const auto content : contents) {
                    SftpEditAttrs remote, baseline;
                    setPair(mtime, remote.mtime, baseline.mtime, t1, t2);
                    setPair(size, remote.size, baseline.size, quint64{100}, quint64{101});
                    const bool same = agrees(mtime) && agrees(size);
                    EXPECT_EQ(SftpEditPolicy::sameMetadata(remote, baseline), same);
                    EXPECT_EQ(SftpEditPolicy::sameMetadata(baseline, remote), same);

                    // A missing remote file wins over everything else.
                    EXPECT_EQ(SftpEditPolicy::decide(localChanged, std::nullopt, baseline, content),
                              SftpEditDecision::remoteMissing);

                    SftpEditDecision expected;
                    if (!localChanged)
                        expected = SftpEditDecision::skip;
                    else if (!same)
                        expected = SftpEditDecision::conflict;
                    else if (!content)
                        expected = SftpEditDecision::verifyContent;
                    else
                        expected = *content ? SftpEditDecision::upload : SftpEditDecision::conflict;
                    EXPECT_EQ(SftpEditPolicy::decide(localChanged, remote, baseline, content), expected)
                        << "local " << localChanged << " mtime " << int(mtime) << " size "
                        << int(size) << " content " << (content ? int(*content) : -1);
                    ++checked;
                }
            }
        }
    }
    EXPECT_EQ(checked, 2 * 5 * 5 * 3);
}

TEST(SftpEditPolicy, NamedCases) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    SftpEditAttrs sizeOnly{100, std::nullopt};
    SftpEditAttrs sizeAndTime{100, t};
    // A modification time on one side only is a change.
    EXPECT_EQ(SftpEditPolicy::decide(true, sizeAndTime, sizeOnly, std::nullopt),
              SftpEditDecision::conflict);
    EXPECT_EQ(SftpEditPolicy::decide(true, sizeAndTime, sizeAndTime, std::nullopt),
              SftpEditDecision::verifyContent);
    EXPECT_EQ(SftpEditPolicy::decide(true, sizeAndTime, sizeAndTime, true), SftpEditDecision::upload);
    EXPECT_EQ(SftpEditPolicy::decide(true, sizeAndTime, sizeAndTime, false), SftpEditDecision::conflict);
    // The same instant in another zone is the same time.
    SftpEditAttrs local{100, t.toLocalTime()};
    EXPECT_TRUE(SftpEditPolicy::sameMetadata(local, sizeAndTime));
    EXPECT_TRUE(SftpEditPolicy::sameMetadata(SftpEditAttrs{}, SftpEditAttrs{}));
    // Size 0 is a size, not its absence.
    EXPECT_FALSE(SftpEditPolicy::sameMetadata(SftpEditAttrs{0, t}, SftpEditAttrs{std::nullopt, t}));
}

} // namespace
