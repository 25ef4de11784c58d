// The engine's policy on the in-memory backend with a hand-driven clock:
// coalescing, re-runs, retries, the stored token and time stamp.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <map>

#include "app/sync/model/memory_backend.h"
#include "app/sync/model/no_server_backend.h"
#include "app/sync/model/sync_engine.h"
#include "app/sync/model/sync_token.h"
#include "app/sync/model/tests/manual_clock.h"

using namespace vendrel;
using Call = MemoryBackend::Call;
using Status = SyncEngine::Status;
using vendrel::test::ManualClock;

namespace {

// Runs SyncEngine against a memory backend, a recording library and a clock that moves only when
// told. A test asks for a run with syncNow or libraryChanged, then settles or advances the clock,
// and reads the status, the call counts, the pending timers and the stored preferences. Backend
// replies need the event loop, so between syncNow and settle a run is visibly in progress. The
// engine, the library and the test share the one clock, which makes delays and the order of time
// stamps exact.
class FakeLibrary : public SyncParticipant {
public:
    explicit FakeLibrary(ManualClock &clock) : clock_(clock) {}
    Applied applyChanges(const ZoneChanges &changes) override {
        applied.append(changes);
        // Read before the clock steps, so a time the engine takes after the apply is at least one
        // second later and can be told apart.
        appliedAt = clock_.now();
        clock_.step(1.0);  // applying takes a while
        return {};
    }
    // A full fetch passes the set of record names seen on the server; a fetch that continues from
    // a token passes nullopt.
    Push preparePush(const std::optional<QSet<QString>> &ids, Timestamp runTime) override {
        allIDs = ids;
        pushTimes.append(runTime);
        Push push;
        push.records = toPush;
        return push;
    }
    // Reports the first failed record as the outcome of the whole save; without one the empty
    // outcome means success.
    SaveOutcome takeSaveReply(const SaveReply &reply, bool) override {
        for (const auto &outcome : reply.saved)
            if (std::holds_alternative<SyncError>(outcome))
                return {std::get<SyncError>(outcome), {}};
        return {};
    }
    Push resolveConflicts(const QMap<QString, std::optional<CloudRecord>> &) override { return {}; }
    // Once emptied, later runs have no records to push until a test fills the list again.
    void settlePush() override { toPush.clear(); }
    QList<ZoneChanges> applied;
    Timestamp appliedAt;
    QList<Timestamp> pushTimes;
    std::optional<QSet<QString>> allIDs;
    QList<CloudRecord> toPush;

private:
    ManualClock &clock_;
};

CloudRecord pref(const QString &name) {
    CloudRecord r;
    r.recordType = QStringLiteral("Pref");
    r.recordName = name;
    r.fields.insert(QStringLiteral("value"), QByteArray("x"));
    return r;
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        path = QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")) + QStringLiteral("/sync-engine-") +
               QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               QStringLiteral(".conf");
        QFile::remove(path);
        prefs = std::make_unique<Preferences>(path);
    }
    void TearDown() override { QFile::remove(path); }
    // The switch is stored first because the engine reads it while being built. Without autoStart
    // no run begins until the test asks for one.
    std::unique_ptr<SyncEngine> make(bool enabled, bool autoStart = false) {
        prefs->setBool(prefs::kICloudSyncEnabled, enabled);
        return std::make_unique<SyncEngine>(prefs.get(), &library, &backend, &clock, autoStart);
    }
    // A run asks for the account status once, before anything else, so this counts runs that fail
    // later too. Runs on a backend other than the fixture's are not counted.
    int runs() const { return backend.calls(Call::AccountStatus); }

    QString path;
    std::unique_ptr<Preferences> prefs;
    ManualClock clock;
    MemoryBackend backend;
    // Declared after clock, since the library keeps a reference to it.
    FakeLibrary library{clock};
};

TEST_F(Engine, StartsFromTheStoredSwitchAndTime) {
    auto off = make(false, true);
    EXPECT_EQ(off->status(), Status::off);
    EXPECT_FALSE(off->lastSyncAt());
    clock.advance(10);
    EXPECT_EQ(runs(), 0);

    prefs->setDouble(prefs::kICloudLastSyncAt, 0);
    auto on = make(true, true);
    EXPECT_EQ(on->status(), Status::idle);
    EXPECT_FALSE(on->lastSyncAt()) << "a stored 0 is no time";
    clock.settle();
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(on->status(), Status::synced);
}

TEST_F(Engine, BurstsCoalesceIntoOneRun) {
    auto engine = make(true);
    for (int i = 0; i < 3; ++i) {
        engine->libraryChanged();
        clock.advance(0.4);
    }
    // The changes fall at 0, 0.4 and 0.8 s and the loop ends at 1.2 s. Each change restarts the
    // 1.5 s delay, so the run is due at 2.3 s; this stops at 2.29 s. A delay counted from the
    // first change would have fired at 1.5 s.
    clock.advance(1.5 - 0.4 - 0.01);
    EXPECT_EQ(runs(), 0);
    clock.advance(0.01);
    EXPECT_EQ(runs(), 1);
    clock.advance(10);
    EXPECT_EQ(runs(), 1);
}

TEST_F(Engine, SyncNowDuringARunRunsOnceMoreHalfASecondLater) {
    auto engine = make(true);
    engine->syncNow();
    ASSERT_EQ(engine->status(), Status::syncing);
    // Two requests during the run, to show that they add up to one further run and not two.
    engine->syncNow();
    engine->syncNow();
    clock.settle();
    // Settling moves no time, so the further run is still waiting on its half-second timer.
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(engine->status(), Status::synced);
    clock.advance(0.49);
    EXPECT_EQ(runs(), 1);
    clock.advance(0.01);
    EXPECT_EQ(runs(), 2);
    clock.advance(10);
    EXPECT_EQ(runs(), 2);
}

TEST_F(Engine, OffMeansNothingAndARunEndingWhileOffShowsOff) {
    auto engine = make(false);
    engine->syncNow();
    clock.settle();
    EXPECT_EQ(runs(), 0);
    EXPECT_EQ(engine->status(), Status::off);

    engine->setEnabled(true);
    EXPECT_EQ(engine->status(), Status::idle);
    engine->syncNow();
    ASSERT_EQ(engine->status(), Status::syncing);
    engine->setEnabled(false);  // the run goes on
    clock.settle();
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(engine->lastSyncAt());
    EXPECT_EQ(engine->status(), Status::off);
    EXPECT_FALSE(prefs->boolValue(prefs::kICloudSyncEnabled));
    // Five seconds is well past the 1.5 s delay, so a change noted while off would have shown up
    // as a run.
    engine->libraryChanged();
    clock.advance(5);
    EXPECT_EQ(runs(), 1);
}

TEST_F(Engine, NetworkFailuresRetryAtMostThreeTimes) {
    auto engine = make(true);
    // Ten failures are more than the four runs use up, so it is the retry limit that ends the
    // series and not a success.
    backend.failNext(Call::EnsureZone, SyncError::make(SyncErrorCode::NetworkFailure), 10);
    engine->syncNow();
    clock.settle();
    EXPECT_EQ(engine->status(), Status::failed);
    EXPECT_TRUE(engine->lastError().startsWith(QStringLiteral("[4] "))) << engine->lastError().toStdString();
    EXPECT_EQ(clock.pending(), std::vector<double>{60.0});
    // Retries fire at 60, 120 and 180 s; the last two rounds find no timer left.
    for (int retry = 1; retry <= 5; ++retry)
        clock.advance(60);
    EXPECT_EQ(runs(), 4) << "the first run and three retries";
    EXPECT_EQ(engine->consecutiveFailures(), 4);
    EXPECT_TRUE(clock.pending().empty());

    // Only a success resets the count: the next request tries again.
    MemoryBackend healthy;
    engine->setBackend(&healthy);
    engine->syncNow();
    clock.settle();
    EXPECT_EQ(engine->status(), Status::synced);
    EXPECT_EQ(engine->consecutiveFailures(), 0);
}

TEST_F(Engine, RetryAfterAndErrorsWithoutRetry) {
    // A delay sent by the server is used as it is, a passing failure without one waits 60 s, and
    // nullopt means no retry.
    const struct {
        SyncError error;
        std::optional<double> delay;
    } cases[] = {
        {SyncError::make(SyncErrorCode::ServiceUnavailable, 12.5), 12.5},
        {SyncError::make(SyncErrorCode::RequestRateLimited, 7.0), 7.0},
        {SyncError::make(SyncErrorCode::ServiceUnavailable), 60.0},
        {SyncError::make(SyncErrorCode::ZoneBusy), 60.0},
        {SyncError::make(SyncErrorCode::NetworkUnavailable), 60.0},
        {SyncError::make(SyncErrorCode::NotAuthenticated), std::nullopt},
        {SyncError::make(SyncErrorCode::ServerRecordChanged), std::nullopt},
        {SyncError::make(SyncErrorCode::InternalError), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncEngine::retryDelay(c.error), c.delay) << c.error.number();

    auto engine = make(true);
    backend.failNext(Call::FetchChanges, SyncError::make(SyncErrorCode::ServiceUnavailable, 12.5));
    engine->syncNow();
    clock.settle();
    EXPECT_EQ(clock.pending(), std::vector<double>{12.5});
    clock.advance(12.5);
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(engine->status(), Status::synced);
    EXPECT_TRUE(engine->lastError().isEmpty());
    EXPECT_EQ(engine->consecutiveFailures(), 0);
}

TEST_F(Engine, NoAccountIsUnavailableQuietly) {
    auto engine = make(true);
    // A first run fails without a retry, leaving an error text and a count of one that the run
    // without an account must not touch.
    backend.failNext(Call::FetchChanges, SyncError::make(SyncErrorCode::InternalError));
    engine->syncNow();
    clock.settle();
    const QString error = engine->lastError();
    ASSERT_FALSE(error.isEmpty());
    backend.setAccount(AccountStatus::NoAccount, QStringLiteral("none"));
    engine->syncNow();
    clock.settle();
    EXPECT_EQ(engine->status(), Status::unavailable);
    EXPECT_EQ(engine->lastError(), error);
    EXPECT_EQ(engine->consecutiveFailures(), 1);
    EXPECT_TRUE(clock.pending().empty());
    // The one call is from the first run; the second stops at the account status.
    EXPECT_EQ(backend.calls(Call::EnsureZone), 1);
}

TEST_F(Engine, APushFailureKeepsTheTokenAndTheTimeIsTakenBeforeThePush) {
    backend.putFromElsewhere(pref(QStringLiteral("pref-themeMode")));
    auto engine = make(true);
    library.toPush = {pref(QStringLiteral("pref-appIcon"))};
    backend.failRecord(QStringLiteral("pref-appIcon"), SyncError::make(SyncErrorCode::QuotaExceeded));
    engine->syncNow();
    clock.settle();
    EXPECT_EQ(engine->status(), Status::failed);
    EXPECT_EQ(engine->lastError().left(5), QStringLiteral("[25] "));
    // Storing the token now would make the next fetch skip changes from a run that did not finish.
    EXPECT_TRUE(prefs->bytesValue(prefs::kICloudZoneToken).isEmpty());
    ASSERT_TRUE(library.allIDs);
    EXPECT_EQ(*library.allIDs, QSet<QString>{QStringLiteral("pref-themeMode")});

    backend.clearRecordFailures();
    // Moves the clock so the second run's time differs from the first's.
    clock.advance(3);
    engine->syncNow();
    clock.settle();
    ASSERT_EQ(engine->status(), Status::synced);
    const QByteArray token = prefs->bytesValue(prefs::kICloudZoneToken);
    EXPECT_TRUE(SyncToken::decode(token));
    EXPECT_EQ(library.applied.last().records.size(), 1) << "the failed run's changes arrive again";
    ASSERT_TRUE(engine->lastSyncAt());
    // One time serves three places: it is passed to preparePush, shown as the last sync and stored
    // in the preferences.
    EXPECT_EQ(*engine->lastSyncAt(), library.pushTimes.last());
    EXPECT_LT(library.appliedAt, *engine->lastSyncAt()) << "taken after the apply";
    EXPECT_EQ(prefs->doubleValue(prefs::kICloudLastSyncAt), library.pushTimes.last().unixSeconds());

    // The next run starts from the stored token and is not a full fetch.
    engine->syncNow();
    clock.settle();
    EXPECT_FALSE(library.applied.last().fullFetch);
    EXPECT_FALSE(library.allIDs);

    // A relaunch shows the same time.
    auto again = std::make_unique<SyncEngine>(prefs.get(), &library, &backend, &clock, false);
    EXPECT_EQ(again->lastSyncAt()->unixSeconds(), engine->lastSyncAt()->unixSeconds());
}

TEST_F(Engine, ANewBackendDuringARunStartsOverOnIt) {
    auto engine = make(true);
    {
        auto old = std::make_unique<MemoryBackend>();
        engine->setBackend(old.get());
        engine->syncNow();
        ASSERT_EQ(engine->status(), Status::syncing);
        MemoryBackend *replacement = &backend;
        old.reset();  // gone with its callbacks, as the chooser's old backend is
        // The old backend's reply can never arrive, so the engine must drop that run and begin
        // again by itself; no syncNow follows. The count of one below is the run on the
        // replacement.
        engine->setBackend(replacement);
    }
    clock.settle();
    EXPECT_EQ(engine->status(), Status::synced);
    EXPECT_EQ(runs(), 1);
}

TEST_F(Engine, NoServerIsUnavailable) {
    NoServerBackend none;
    prefs->setBool(prefs::kICloudSyncEnabled, true);
    // Built directly because make always passes the fixture's memory backend.
    SyncEngine engine(prefs.get(), &library, &none, &clock, true);
    clock.settle();
    EXPECT_EQ(engine.status(), Status::unavailable);
    EXPECT_TRUE(engine.lastError().isEmpty());
    EXPECT_TRUE(library.applied.isEmpty());
    EXPECT_TRUE(engine.containerEnvironment().isEmpty());
    EXPECT_TRUE(clock.pending().empty());
}

TEST_F(Engine, ADamagedTokenFallsBackToAFullFetch) {
    prefs->setBytes(prefs::kICloudZoneToken, QByteArray("garbage"));
    auto engine = make(true);
    engine->syncNow();
    clock.settle();
    EXPECT_EQ(engine->status(), Status::synced);
    EXPECT_TRUE(library.applied.last().fullFetch);
    // A single request leads to two fetches, so stored garbage costs an extra fetch and not a
    // failed run.
    EXPECT_EQ(backend.calls(Call::FetchChanges), 2);
}

} // namespace
