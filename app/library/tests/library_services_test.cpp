// The window's lock and sync views over the real pieces: unlocking the
// window's lock state makes a real SyncEngine run at once (here against
// the no-server backend, which ends the run "unavailable"); a sync turned
// off runs nothing. The AppLock adapter is instantiated with the real
// AppLock so a change of its signal breaks the build.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include "app/library/library_services.h"
#include "app/library/library_window.h"
#include "app/library/tests/window_fixture.h"
#include "app/shell/app_lock.h"
#include "app/sync/model/no_server_backend.h"
#include "app/sync/model/sync_clock.h"
#include "app/sync/model/sync_engine.h"
#include "core/settings/preference_keys.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

struct NothingToSync final : SyncParticipant {
    Applied applyChanges(const ZoneChanges &) override { return {}; }
    Push preparePush(const std::optional<QSet<QString>> &, Timestamp) override { return {}; }
    SaveOutcome takeSaveReply(const SaveReply &, bool) override { return {}; }
    Push resolveConflicts(const QMap<QString, std::optional<CloudRecord>> &) override { return {}; }
    void settlePush() override {}
};

// The no-server backend, counting the runs that ask it.
struct CountingBackend final : SyncBackend {
    NoServerBackend none;
    int runs = 0;
    void accountStatus(std::function<void(AccountReply)> done) override {
        ++runs;
        none.accountStatus(std::move(done));
    }
    void ensureZone(std::function<void(std::optional<SyncError>)> done) override { none.ensureZone(std::move(done)); }
    void fetchChanges(const QByteArray &token, std::function<void(FetchReply)> done) override {
        none.fetchChanges(token, std::move(done));
    }
    void save(const QList<CloudRecord> &records, const QList<RecordDeletion> &deletions,
              std::function<void(SaveReply)> done) override {
        none.save(records, deletions, std::move(done));
    }
    void fetchRecord(const QString &name, std::function<void(RecordReply)> done) override {
        none.fetchRecord(name, std::move(done));
    }
    QString containerEnvironment() const override { return none.containerEnvironment(); }
};

// Never called: it only has to compile against the real AppLock.
[[maybe_unused]] LibraryLockState *fromAppLock(AppLock *lock, QObject *parent) { return lockStateOf(lock, parent); }

} // namespace

using LibraryServices = LibraryFixture;

TEST_F(LibraryServices, UnlockRunsTheRealSyncEngineAtOnceWhileItIsOn) {
    open();
    NothingToSync participant;
    CountingBackend backend;
    SystemSyncClock clock;
    SyncEngine engine(prefs.get(), &participant, &backend, &clock, false);
    LibraryLockState lock;
    LibrarySyncScheduler *sync = syncSchedulerOf(&engine, &lock);
    Connections connections;
    LibraryWindow window(*lib, connections, nullptr, &lock, sync);

    const auto quiet = [&] {
        // Until the engine has been idle (not syncing) for a moment.
        int last = -1;
        while (last != backend.runs) {
            last = backend.runs;
            QTest::qWait(200);
        }
    };
    engine.setEnabled(false);
    quiet();
    EXPECT_FALSE(sync->enabled());
    int before = backend.runs;
    lock.setLocked(true);
    lock.setLocked(false);
    quiet();
    EXPECT_EQ(backend.runs, before) << "sync off: no run";

    engine.setEnabled(true);
    ASSERT_TRUE(sync->enabled());
    quiet();
    before = backend.runs;
    lock.setLocked(true);
    quiet();
    EXPECT_EQ(backend.runs, before) << "locking runs nothing";
    lock.setLocked(false);
    EXPECT_TRUE(waitUntil([&] { return backend.runs == before + 1; }, 5000)) << "unlocking runs sync";
    EXPECT_EQ(engine.status(), SyncEngine::Status::unavailable) << SyncEngine::statusName(engine.status());
}
