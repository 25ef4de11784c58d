// The history's rules as one table: the 100-row trim around running rows,
// finishing once, clearing finished rows.
#include <QTimeZone>
#include <gtest/gtest.h>

#include "app/sftp/model/sftp_history.h"

namespace vendrel {
namespace {

using State = SftpHistoryEntry::State;

// `pattern`: one row per character, 'r' running, 'd' done, 'f' failed;
// each named by its position.
QList<SftpHistoryEntry> rows(const std::string &pattern) {
    QList<SftpHistoryEntry> out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        auto e = SftpHistoryEntry::make(QString::number(i), SftpHistoryEntry::Op::upload);
        if (pattern[i] == 'd')
            e.state = State::done();
        if (pattern[i] == 'f')
            e.state = State::failed(QStringLiteral("x"));
        out.append(e);
    }
    return out;
}

QStringList namesOf(const QList<SftpHistoryEntry> &h) {
    QStringList out;
    for (const auto &e : h)
        out << e.name;
    return out;
}

TEST(SftpHistory, RulesTable) {
    struct Case {
        const char *what;
        std::string before;
        char added;
        qsizetype size;
        const char *firstName; // of the row left first
        bool firstRemoved;     // row "0" gone
    };
    const Case cases[] = {
        {"100 finished + 1: the oldest goes", std::string(100, 'd'), 'r', 100, "1", true},
        {"running oldest rows stay", "rr" + std::string(98, 'd'), 'd', 100, "0", false},
        {"all 101 running: none goes", std::string(100, 'r'), 'r', 101, "0", false},
        {"99 rows: nothing trimmed", std::string(99, 'f'), 'd', 100, "0", false},
    };
    for (const Case &c : cases) {
        auto h = rows(c.before);
        auto added = SftpHistoryEntry::make(QStringLiteral("new"), SftpHistoryEntry::Op::download);
        if (c.added == 'd')
            added.state = State::done();
        SftpHistory::append(h, added);
        EXPECT_EQ(h.size(), c.size) << c.what;
        EXPECT_EQ(h.first().name, QString::fromLatin1(c.firstName)) << c.what;
        EXPECT_EQ(namesOf(h).contains(QStringLiteral("0")), !c.firstRemoved) << c.what;
        EXPECT_EQ(h.last().name, QStringLiteral("new")) << c.what;
    }
    // Trimmed from after the running rows, order kept.
    auto h = rows("rr" + std::string(98, 'd'));
    SftpHistory::append(
        h, SftpHistoryEntry::make(QStringLiteral("new"), SftpHistoryEntry::Op::download));
    EXPECT_EQ(namesOf(h).mid(0, 3),
              (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("3")}));
}

TEST(SftpHistory, FinishOnceAndClear) {
    auto h = rows("rrd");
    const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1000, QTimeZone::utc());
    const QDateTime t2 = QDateTime::fromSecsSinceEpoch(2000, QTimeZone::utc());
    // Finished by the end of the connection, then by its operation: the
    // first finish holds.
    EXPECT_TRUE(SftpHistory::finish(h, h[0].id, QStringLiteral("Connection closed"), t1));
    EXPECT_FALSE(SftpHistory::finish(h, h[0].id, std::nullopt, t2));
    EXPECT_EQ(h[0].state, State::failed(QStringLiteral("Connection closed")));
    EXPECT_EQ(h[0].endedAt, t1);
    EXPECT_TRUE(SftpHistory::finish(h, h[1].id, std::nullopt, t2));
    EXPECT_EQ(h[1].state, State::done());
    // An id no longer there changes nothing.
    EXPECT_FALSE(SftpHistory::finish(h, QUuid::createUuid(), std::nullopt, t2));

    auto running = rows("rrr");
    EXPECT_FALSE(SftpHistory::clearFinished(running));
    EXPECT_EQ(running.size(), 3);
    auto mixed = rows("drfr");
    EXPECT_TRUE(SftpHistory::clearFinished(mixed));
    EXPECT_EQ(namesOf(mixed), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_TRUE(SftpHistory::clearFinished(h));
    EXPECT_TRUE(h.isEmpty());
}

} // namespace
} // namespace vendrel
