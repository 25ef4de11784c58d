// Preference tracking, merge, push and the one-time restore over the real
// session library and preferences, on the in-memory backend with a
// hand-driven clock. "Elsewhere" is another machine's write straight into
// the zone; two machines share one zone where both sides matter.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>

#include "app/sync/model/cloud_sync.h"
#include "app/sync/model/memory_backend.h"
#include "app/sync/model/pref_codec.h"
#include "app/sync/model/record_builder.h"
#include "app/sync/model/sync_token.h"
#include "app/sync/model/tests/manual_clock.h"

using namespace vendrel;
using vendrel::test::ManualClock;
using Call = MemoryBackend::Call;
using Status = SyncEngine::Status;
using Kind = RestoreOutcome::Kind;

namespace {

// Runs whole sync cycles over real preferences and session files, with time and cloud under the
// test's control. A test changes a Machine or writes into the shared zone, moves the clock, runs a
// sync, and then looks at the library, the preferences, the zone and the marks still waiting. The
// outcome rests on comparing times: a local save or change against the time in the cloud's record.
// Races are made by hooking the backend's requested signal and writing during a save. The
// fixture's clock and zone are shared by a test's machines, so the order of steps is part of each
// test.
QString qs(const char *text) { return QString::fromUtf8(text); }

// Empties the folder before use, so files from an earlier run cannot leak in. A leaf used twice in
// one test would wipe the first machine's files. It needs a running test, because
// current_test_info() is null outside one.
QString stateDir(const QString &leaf) {
    const QString dir = QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")) + qs("/library-sync/") +
                        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                        u'/' + leaf;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

// One installation: its own preferences, session folder and library, with
// sync over the shared zone.
struct Machine {
    // The comma expression stores the enabled flag before library and sync are built, and then
    // hands store on by reference. Without it CloudSync would be constructed before the wanted
    // setting was in the preferences. The name before :: is looked up among namespaces and types
    // only, so prefs::kICloudSyncEnabled is found despite the member called prefs.
    Machine(const QString &name, MemoryBackend *backend, ManualClock *clock, bool enabled = true)
        : dir(stateDir(name)), prefs(dir + qs("/Vendrel.conf")), store(dir + qs("/store")),
          library((prefs.setBool(prefs::kICloudSyncEnabled, enabled), store), prefs, dir + qs("/jump")),
          sync(library, prefs, nullptr, backend, false, clock), clock(clock) {
        // Session times then come from the same clock as preference marks, so a test can work out
        // exact differences.
        library.setClock([clock] { return clock->now(); });
        // Both callbacks hold this, so a Machine has to stay where it was built and must not be
        // copied or moved.
        sync.setSavedSessionDeleted([this](const QUuid &id) { panesTold.append(id); });
        sync.engine()->setOnPrefApplied([this](const QString &key) { applied.append(key); });
    }
    SyncEngine &engine() { return *sync.engine(); }
    // Settles the clock after asking for the run, so status, zone and marks can be checked on
    // return.
    void run() {
        engine().syncNow();
        clock->settle();
    }
    // Returns what save() returned and not the local s, because the tests need the savedAt that
    // saving puts on it.
    SavedSession add(const char *name, const char *host = "example.org") {
        SavedSession s(QUuid::createUuid(), qs(name), {}, {{qs("HostName"), qs(host)}});
        return library.save(s);
    }
    PrefTracker::DirtyMap dirty() { return sync.prefTracker()->loadDirtyPrefs(); }

    // Members are built in this order, and each needs the ones above: the files lie under dir,
    // library takes store and prefs, and sync takes library and prefs.
    QString dir;
    Preferences prefs;
    SessionStore store;
    SessionLibrary library;
    CloudSync sync;
    ManualClock *clock;
    // Ids of sessions deleted through sync, in the order reported.
    QList<QUuid> panesTold;
    // Keys of preferences that sync wrote, in order; the user's own changes are not expected here.
    QStringList applied;
};

// Sets the time in the session and passes the same one to the builder, so the session inside the
// data and the record's savedAt field agree.
CloudRecord sessionRecord(SavedSession s, double savedAtUnix) {
    s.savedAt = Timestamp::fromUnixSeconds(savedAtUnix);
    return makeSessionRecord(s, s.savedAt.value());
}

// The value must have the type its key expects. Otherwise makePrefRecord gives nothing and value()
// throws, so a mistyped sample cannot pass unnoticed.
CloudRecord prefRecordOf(const char *key, const QVariant &value, double changedAtUnix) {
    return makePrefRecord(qs(key), value, Timestamp::fromUnixSeconds(changedAtUnix)).value();
}

// Each test gets a new clock and an empty zone. Machines are locals of the test body and are
// destroyed before these members, so their pointers stay valid.
class LibrarySyncTest : public ::testing::Test {
protected:
    double now() const { return clock.now().unixSeconds(); }
    ManualClock clock;
    MemoryBackend zone;
};

// --- preference tracking ---------------------------------------------------

TEST_F(LibrarySyncTest, PreferenceChangesAreMarkedWithTheirTime) {
    // Built with sync off, because changes made while off must still be marked to win or lose
    // correctly later.
    Machine m(qs("a"), &zone, &clock, false);
    m.prefs.setString(prefs::kThemeMode, qs("dark"));
    EXPECT_EQ(m.dirty(), (PrefTracker::DirtyMap{{qs("themeMode"), now()}})) << "marked while off";
    EXPECT_TRUE(clock.pending().empty()) << "no run while off";

    // Five seconds separate the first mark from whatever is written next, so a mark wrongly
    // renewed by the repeated value would show.
    clock.step(5);
    m.prefs.setString(prefs::kThemeMode, qs("dark"));  // the same value again
    m.prefs.setBool(prefs::kSftpHistoryCollapsed, true);  // not a synced key
    // A value written behind the wrapper's back and read again as text is
    // still the same typed value.
    m.prefs.setInt(prefs::kAppLockIdleMinutes, 5);
    const double marked = now();
    // Looks for changes once more by hand. Nothing has changed since, so neither a new mark nor a
    // new time may appear.
    m.sync.prefTracker()->prefsDidChange();
    // Still the time of the first write, five seconds back.
    EXPECT_EQ(m.dirty().value(qs("themeMode")), marked - 5);
    EXPECT_EQ(m.dirty().value(qs("AppLock.IdleMinutes")), marked);
    EXPECT_EQ(m.dirty().size(), 2);

    // Seeding writes without a mark, and never over a value.
    m.engine().seedPrefIfMissing(qs("snippets"), QByteArray("[built-in]"));
    // themeMode already has a value, so this call must do nothing.
    m.engine().seedPrefIfMissing(qs("themeMode"), qs("light"));
    EXPECT_EQ(m.prefs.bytesValue(prefs::kSnippets), QByteArray("[built-in]"));
    EXPECT_EQ(m.prefs.stringValue(prefs::kThemeMode), qs("dark"));
    EXPECT_FALSE(m.dirty().contains(qs("snippets")));

    // On: a change asks for a run 1.5 s later.
    m.engine().setEnabled(true);
    // Finishes the run that switching on starts, so that the list below holds nothing but the
    // timer set by the next change.
    clock.settle();
    m.prefs.setString(prefs::kAppIcon, qs("classic"));
    EXPECT_EQ(clock.pending(), std::vector<double>{1.5});
}

// In the older form one flag stood for all preferences, with an optional time beside it. Reading
// turns that into a mark for each synced key, using the stored time or, without one, the present.
TEST_F(LibrarySyncTest, TheOlderDirtyFormReadsAsEveryKeyAndIsRewritten) {
    Machine m(qs("a"), &zone, &clock, false);
    const struct {
        const char *name;
        std::optional<double> changedAt;
        double expected;
    } cases[] = {{"with its time", 1'700'000'000.0, 1'700'000'000.0}, {"without", std::nullopt, now()}};
    for (const auto &c : cases) {
        {
            // A second QSettings writes the old form past the wrapper. The block ends its life
            // before the marks are read.
            QSettings raw(m.prefs.filePath(), QSettings::IniFormat);
            raw.setValue(qs("iCloudPrefsDirty"), qs("true"));
            // Seventeen significant digits bring a double back exactly, which the comparison below
            // needs.
            if (c.changedAt)
                raw.setValue(qs("iCloudPrefsChangedAt"), QString::number(*c.changedAt, 'g', 17));
            raw.sync();
        }
        const PrefTracker::DirtyMap map = m.dirty();
        EXPECT_EQ(map.size(), qsizetype(syncedPrefKeys().size())) << c.name;
        for (const double t : map)
            EXPECT_EQ(t, c.expected) << c.name;
        // Saving replaces the flag with the map and removes the separate time. The second case
        // depends on that, since a time left over would be used in place of now().
        m.sync.prefTracker()->saveDirtyPrefs(map);
        EXPECT_EQ(m.prefs.mapValue(prefs::kICloudPrefsDirty).size(), map.size()) << c.name;
        EXPECT_FALSE(m.prefs.contains(prefs::kICloudPrefsChangedAt)) << c.name;
        // An empty map must remove the key altogether, as an empty value could be mistaken for
        // marks in some form.
        m.sync.prefTracker()->saveDirtyPrefs({});
        EXPECT_FALSE(QSettings(m.prefs.filePath(), QSettings::IniFormat).contains(qs("iCloudPrefsDirty")));
    }
}

// --- pull and merge --------------------------------------------------------

TEST_F(LibrarySyncTest, NewerWinsForSessionsDefaultsAndPreferences) {
    // Sets up one conflict of each kind, settles them in a single run and checks both sides. Local
    // wins when it is newer or equally old, and a record that cannot be judged or read is passed
    // over without failing the run.
    Machine m(qs("a"), &zone, &clock);
    const SavedSession same = m.add("same");
    const SavedSession older = m.add("older");
    m.prefs.setString(prefs::kThemeMode, qs("dark"));   // dirty at now()
    m.prefs.setString(prefs::kAppIcon, qs("classic"));  // dirty at now()
    const double mark = now();
    m.run();  // everything is in the cloud now
    ASSERT_EQ(m.engine().status(), Status::synced);
    EXPECT_TRUE(m.dirty().isEmpty());
    clock.advance(10);
    m.prefs.setString(prefs::kThemeMode, qs("light"));
    m.prefs.setString(prefs::kAppIcon, qs("modern"));
    // The time of both marks made just above; the records from elsewhere are placed one second to
    // either side of it.
    const double local = now();

    SavedSession fresh(QUuid::createUuid(), qs("fresh"), {}, {{qs("HostName"), qs("new.example")}});
    SavedSession changedSame = same;
    changedSame.name = qs("same, renamed");
    SavedSession changedOlder = older;
    changedOlder.name = qs("older, renamed");
    zone.putFromElsewhere(sessionRecord(fresh, mark));
    zone.putFromElsewhere(sessionRecord(changedSame, same.savedAt->unixSeconds()));         // equal time
    zone.putFromElsewhere(sessionRecord(changedOlder, older.savedAt->unixSeconds() - 1));   // older
    // Without savedAt the defaults have no time to compare, so they must not be applied, although
    // the local defaults are empty.
    CloudRecord noTime = makeDefaultsRecord(DefaultSettings({{qs("PortNumber"), qs("2222")}}), clock.now());
    noTime.fields.remove(qs("savedAt"));
    zone.putFromElsewhere(noTime);
    zone.putFromElsewhere(prefRecordOf("themeMode", qs("system"), local + 1));  // a second later: wins
    zone.putFromElsewhere(prefRecordOf("appIcon", qs("retro"), local - 1));     // a second earlier: loses
    zone.putFromElsewhere(prefRecordOf("updatePolicy", qs("auto"), 0));         // clean: always taken
    // Has a good value and the latest time, but its name belongs to no synced key, so it must
    // change nothing.
    CloudRecord unknown = prefRecordOf("themeMode", qs("x"), local + 5);
    unknown.recordName = qs("pref-somethingElse");
    zone.putFromElsewhere(unknown);
    // Carries a bool under a key that expects text. The run must skip it and still end as synced.
    CloudRecord wrongType = prefRecordOf("updateFrequency", qs("daily"), local + 5);
    wrongType.fields.insert(qs("value"), encodePrefValue(qs("AppLock.Enabled"), true).value());
    zone.putFromElsewhere(wrongType);

    m.run();
    ASSERT_EQ(m.engine().status(), Status::synced) << m.engine().lastError().toStdString();
    EXPECT_EQ(m.library.session(fresh.id)->name, qs("fresh"));
    EXPECT_EQ(m.library.session(same.id)->name, qs("same"));
    EXPECT_EQ(m.library.session(older.id)->name, qs("older"));
    EXPECT_TRUE(m.library.defaults().settings.isEmpty());
    EXPECT_EQ(m.prefs.stringValue(prefs::kThemeMode), qs("system"));
    EXPECT_EQ(m.prefs.stringValue(prefs::kAppIcon), qs("modern"));
    EXPECT_EQ(m.prefs.stringValue(prefs::kUpdatePolicy), qs("auto"));
    EXPECT_FALSE(m.prefs.contains(prefs::kUpdateFrequency));
    // The two preferences taken over are the last ones reported. appIcon lost and updateFrequency
    // could not be read, so neither stands among them.
    EXPECT_EQ(m.applied.mid(m.applied.size() - 2), (QStringList{qs("themeMode"), qs("updatePolicy")}));
    // The losing preference went up in the same run, with its own time.
    const CloudRecord icon = zone.records().value(qs("pref-appIcon"));
    EXPECT_EQ(decodePrefValue(qs("appIcon"), icon.bytes(qs("value")).value()), QVariant(qs("modern")));
    // The time is that of the change and not of the sending, so a third machine can compare it
    // fairly.
    EXPECT_EQ(icon.date(qs("changedAt"))->unixSeconds(), local);
    EXPECT_TRUE(m.dirty().isEmpty());
    // The one applied session is not sent back; the unchanged ones neither.
    EXPECT_EQ(zone.records().value(sessionRecordName(same.id)).bytes(qs("data")),
              sessionRecord(changedSame, same.savedAt->unixSeconds()).bytes(qs("data")));
}

// Without a usable token the engine has to fetch the whole zone. A session missing from such a
// full fetch is not a deletion, so the local copy must stay and go up again.
TEST_F(LibrarySyncTest, ALostTokenOrZoneFetchesEverythingAndUploadsOnlyWhatTheCloudLacks) {
    const struct {
        const char *name;
        std::function<void(Machine &)> lose;
    } cases[] = {
        {"token expired", [](Machine &m) { m.prefs.setBytes(prefs::kICloudZoneToken, QByteArray("garbage")); }},
        {"zone removed", [this](Machine &) { zone.dropZone(); }},
        {"zone deleted by the user",
         [this](Machine &) { zone.failNext(Call::FetchChanges, SyncError::make(SyncErrorCode::ZoneDeleted)); }},
    };
    for (const auto &c : cases) {
        // Clears what the previous case left, since its sessions would otherwise be pulled into
        // the new machine.
        zone.dropZone();
        Machine m(qs(c.name), &zone, &clock);
        const SavedSession kept = m.add("kept");
        const SavedSession lost = m.add("lost");
        m.prefs.setString(prefs::kThemeMode, qs("dark"));
        m.run();
        ASSERT_EQ(m.engine().status(), Status::synced) << c.name;
        clock.advance(10);
        // Kept for its change tag, which would be different if the record were written again.
        const CloudRecord keptInCloud = zone.records().value(sessionRecordName(kept.id));
        c.lose(m);
        // Takes one session out of the cloud while the token is unusable. When the zone itself was
        // dropped, everything is missing already.
        if (zone.hasZone())
            zone.removeFromElsewhere(sessionRecordName(lost.id));
        // One more save is allowed for the run, so whatever the cloud lacks has to travel in a
        // single request.
        const int saves = zone.calls(Call::Save);
        m.run();
        ASSERT_EQ(m.engine().status(), Status::synced) << c.name << ": " << m.engine().lastError().toStdString();
        EXPECT_EQ(zone.calls(Call::Save), saves + 1) << c.name << m.engine().lastError().toStdString();
        EXPECT_TRUE(zone.records().contains(sessionRecordName(lost.id))) << c.name;
        EXPECT_TRUE(zone.records().contains(qs("defaultSettings"))) << c.name;
        EXPECT_TRUE(zone.records().contains(qs("pref-themeMode"))) << c.name;
        // The dropped zone is left out here, because its records are rightly written anew and get
        // new tags.
        if (c.name == std::string_view("token expired") || c.name == std::string_view("zone deleted by the user")) {
            EXPECT_EQ(zone.records().value(sessionRecordName(kept.id)).changeTag, keptInCloud.changeTag)
                << c.name << ": what the cloud has is not sent again";
        }
        // A value sent only because the cloud lacked it loses to any change.
        EXPECT_TRUE(SyncToken::decode(m.prefs.bytesValue(prefs::kICloudZoneToken))) << c.name;
    }
}

// Follows three sessions deleted on A. One is not touched on B, one is edited there before A's
// deletion is sent, and one after the deletion reached the cloud. An edit later than the deletion
// brings the session back in both orders.
TEST_F(LibrarySyncTest, DeletionsBothWaysWithTheirTimes) {
    // Both machines sync only when told, so the order of events is the
    // test's: sync is on for one run each time.
    Machine a(qs("a"), &zone, &clock, false), b(qs("b"), &zone, &clock, false);
    // Reads the status before switching off again, since a machine that is off no longer reports
    // how its run ended.
    auto sync = [this](Machine &m) {
        m.engine().setEnabled(true);
        clock.settle();
        const Status status = m.engine().status();
        m.engine().setEnabled(false);
        clock.settle();
        return status;
    };
    const SavedSession gone = a.add("gone");
    const SavedSession edited = a.add("edited");
    const SavedSession revived = a.add("revived");
    ASSERT_EQ(sync(a), Status::synced);
    ASSERT_EQ(sync(b), Status::synced);
    ASSERT_TRUE(b.library.session(gone.id) && b.library.session(edited.id) && b.library.session(revived.id));

    // A deletes all three; B edits one of them later, and B's edit reaches
    // the cloud before A's deletion.
    clock.step(10);
    // A false result means that the deletion went through.
    ASSERT_FALSE(a.library.deleteSession(gone.id));
    ASSERT_FALSE(a.library.deleteSession(edited.id));
    ASSERT_FALSE(a.library.deleteSession(revived.id));
    // Sync is off, so the deletions are kept with their times until the next run.
    EXPECT_EQ(a.sync.librarySync()->pendingDeletions().size(), 3);
    clock.step(5);
    // Saved five seconds after A's deletion of the same session, which is what lets it win below.
    SavedSession r = *b.library.session(revived.id);
    r.name = qs("revived on B");
    b.library.save(r);
    ASSERT_EQ(sync(b), Status::synced);
    clock.step(5);
    // A meets B's later copy of revived and drops its own deletion of it, while the other two
    // deletions go up.
    ASSERT_EQ(sync(a), Status::synced) << a.engine().lastError().toStdString();
    EXPECT_EQ(a.library.session(revived.id)->name, qs("revived on B")) << "an edit after the deletion wins";
    EXPECT_FALSE(a.library.session(gone.id));
    EXPECT_TRUE(a.sync.librarySync()->pendingDeletions().isEmpty());
    EXPECT_FALSE(zone.records().contains(sessionRecordName(gone.id)));
    EXPECT_FALSE(zone.records().contains(sessionRecordName(edited.id)));
    EXPECT_TRUE(zone.records().contains(sessionRecordName(revived.id)));

    // B edits "edited" after A's deletion reached the cloud but before B
    // heard of it: B keeps it and sends it again, and it comes back to A.
    clock.step(5);
    SavedSession e = *b.library.session(edited.id);
    e.name = qs("edited on B");
    b.library.save(e);
    clock.step(1);
    ASSERT_EQ(sync(b), Status::synced) << b.engine().lastError().toStdString();
    EXPECT_FALSE(b.library.session(gone.id));
    // Holds gone alone: edited was kept on B, so its panes must not be told anything.
    EXPECT_EQ(b.panesTold, QList<QUuid>{gone.id}) << "open panes lose their link first";
    EXPECT_EQ(b.library.session(edited.id)->name, qs("edited on B"));
    // A no longer has a deletion waiting for this session, so B's copy arrives like a new one.
    ASSERT_EQ(sync(a), Status::synced);
    ASSERT_TRUE(a.library.session(edited.id));
    EXPECT_EQ(a.library.session(edited.id)->name, qs("edited on B"));
}

// The cloud's copy is newer than the one A last synced but older than A's deletion. Comparing it
// with the synced copy alone would bring the session back.
TEST_F(LibrarySyncTest, APendingDeletionIsNotUndoneByAnOlderCopy) {
    Machine a(qs("a"), &zone, &clock, false);
    a.engine().setEnabled(true);
    const SavedSession s = a.add("s");
    a.run();
    clock.advance(10);
    a.engine().setEnabled(false);
    ASSERT_FALSE(a.library.deleteSession(s.id));  // while off: waits
    // Another machine's copy, saved before the deletion, arrives first.
    SavedSession older = s;
    older.name = qs("older edit");
    clock.advance(1);
    // The copy is dated 5 s after the save, while the deletion came at least 10 s after it, so the
    // deletion is the later event.
    zone.putFromElsewhere(sessionRecord(older, s.savedAt->unixSeconds() + 5));
    a.engine().setEnabled(true);
    clock.settle();
    ASSERT_EQ(a.engine().status(), Status::synced) << a.engine().lastError().toStdString();
    EXPECT_FALSE(a.library.session(s.id));
    EXPECT_FALSE(zone.records().contains(sessionRecordName(s.id)));
    EXPECT_TRUE(a.sync.librarySync()->pendingDeletions().isEmpty());
}

// A removal carries no time to compare, so the receiving side's mark decides: an unmarked
// preference is removed, a marked one stays and is sent again.
TEST_F(LibrarySyncTest, ARemovedPreferenceIsRemovedElsewhereWhileClean) {
    Machine a(qs("a"), &zone, &clock), b(qs("b"), &zone, &clock);
    a.prefs.setStringList(prefs::kAppleLanguages, {qs("de")});
    a.prefs.setString(prefs::kThemeMode, qs("dark"));
    a.run();
    b.run();
    ASSERT_EQ(b.prefs.stringListValue(prefs::kAppleLanguages), QStringList{qs("de")});
    clock.advance(10);
    a.prefs.remove(prefs::kAppleLanguages);
    a.prefs.remove(prefs::kThemeMode);
    // Marks themeMode on B, which is the only difference between the two preferences there.
    b.prefs.setString(prefs::kThemeMode, qs("light"));  // changed on B since: kept
    a.run();
    EXPECT_FALSE(zone.records().contains(qs("pref-AppleLanguages")));
    // B drops the language list, but keeps light and puts the record back in the zone.
    b.run();
    EXPECT_FALSE(b.prefs.contains(prefs::kAppleLanguages));
    EXPECT_EQ(b.prefs.stringValue(prefs::kThemeMode), qs("light"));
    // A's own removal is settled by now, so B's value is taken over.
    a.run();
    EXPECT_EQ(a.prefs.stringValue(prefs::kThemeMode), qs("light"));
}

// --- push ------------------------------------------------------------------

TEST_F(LibrarySyncTest, PushChoosesSettlesAndKeepsWhatFailed) {
    // Walks one machine through four pushes: nothing to send, deletions that fail or are already
    // done, a change during the request, and a save that fails.
    Machine m(qs("a"), &zone, &clock);
    m.add("one");
    m.run();
    // Counted after the first sync, so the idle run below can be shown to make no save request.
    const int saves = zone.calls(Call::Save);
    clock.advance(10);
    m.run();
    EXPECT_EQ(zone.calls(Call::Save), saves) << "nothing changed: no request";

    // A deletion whose record is gone already (11) is done; another
    // failure keeps it pending.
    const SavedSession two = m.add("two"), three = m.add("three");
    m.run();
    clock.advance(10);
    ASSERT_FALSE(m.library.deleteSession(two.id));
    ASSERT_FALSE(m.library.deleteSession(three.id));
    // A failed deletion does not fail the run; it stays in pendingDeletions for the next one.
    zone.failRecord(sessionRecordName(three.id), SyncError::make(SyncErrorCode::ZoneBusy));
    m.run();
    EXPECT_EQ(m.engine().status(), Status::synced);
    EXPECT_EQ(m.sync.librarySync()->pendingDeletions().keys(), QStringList{three.idText()});
    zone.clearRecordFailures();
    // Now the record is gone before the deletion is sent again, so the backend reports it as
    // unknown, which counts as done.
    zone.removeFromElsewhere(sessionRecordName(three.id));
    m.run();
    EXPECT_TRUE(m.sync.librarySync()->pendingDeletions().isEmpty());

    // A mark renewed while the request is under way stays.
    clock.advance(10);
    m.prefs.setString(prefs::kThemeMode, qs("dark"));
    // Changes the preference while its earlier value is on the way. The request carries dark with
    // mark t, and the change sets t + 1; clearing the mark by key alone would lose light.
    QMetaObject::Connection renew = QObject::connect(&zone, &MemoryBackend::requested, [&](Call call) {
        if (call == Call::Save) {
            clock.step(1);
            m.prefs.setString(prefs::kThemeMode, qs("light"));
        }
    });
    m.run();
    QObject::disconnect(renew);
    EXPECT_TRUE(m.dirty().contains(qs("themeMode")));
    m.run();
    EXPECT_TRUE(m.dirty().isEmpty());
    EXPECT_EQ(decodePrefValue(qs("themeMode"), zone.records().value(qs("pref-themeMode")).bytes(qs("value")).value()),
              QVariant(qs("light")));

    // One of three saves failing fails the run and settles nothing.
    clock.advance(10);
    // The three saves are y, z and the appIcon preference; x is deleted before it was ever sent
    // and goes along as a deletion.
    const SavedSession x = m.add("x"), y = m.add("y"), z = m.add("z");
    m.prefs.setString(prefs::kAppIcon, qs("classic"));
    ASSERT_FALSE(m.library.deleteSession(x.id));
    zone.failRecord(sessionRecordName(y.id), SyncError::make(SyncErrorCode::QuotaExceeded));
    // Kept to show that a failed run does not move the token forward.
    const QByteArray token = m.prefs.bytesValue(prefs::kICloudZoneToken);
    m.run();
    EXPECT_EQ(m.engine().status(), Status::failed);
    EXPECT_EQ(m.engine().lastError().left(5), qs("[25] "));
    // The preference itself met no error, but its mark stays because the run as a whole failed.
    // Sending it twice does no harm, while forgetting it would.
    EXPECT_TRUE(m.dirty().contains(qs("appIcon")));
    EXPECT_EQ(m.sync.librarySync()->pendingDeletions().keys(), QStringList{x.idText()});
    EXPECT_EQ(m.prefs.bytesValue(prefs::kICloudZoneToken), token);
    zone.clearRecordFailures();
    // Sends everything again from the kept marks. The deletion of x finds no record and is settled
    // all the same.
    m.run();
    EXPECT_EQ(m.engine().status(), Status::synced);
    EXPECT_TRUE(zone.records().contains(sessionRecordName(y.id)) && zone.records().contains(sessionRecordName(z.id)));
    EXPECT_TRUE(m.dirty().isEmpty());
    EXPECT_TRUE(m.sync.librarySync()->pendingDeletions().isEmpty());
}

// Another machine writes between this one's fetch and its save, so the save meets a version it did
// not expect. The newer side wins, and a second conflict in the same run is given up as a failure
// instead of being tried without end.
TEST_F(LibrarySyncTest, AWriteThatMeetsAnotherMachinesIsResolvedOnceByTime) {
    Machine m(qs("a"), &zone, &clock);
    const SavedSession s = m.add("s");
    m.run();
    SavedSession mine = *m.library.session(s.id);
    const struct {
        const char *name;
        double theirsAt;  // relative to mine
        // How many save requests find a fresh write from elsewhere. With 1 the second attempt goes
        // through, with 2 it meets another conflict.
        int writesDuringSave;
        // The name expected in the local library. The zone ends with the same one, except after a
        // failed run.
        const char *expectedName;
        Status status;
    } cases[] = {
        {"theirs newer: applied", +5, 1, "theirs", Status::synced},
        {"theirs older: sent again over it", -5, 1, "mine", Status::synced},
        {"a second conflict fails the run", -5, 2, "mine", Status::failed},
    };
    for (const auto &c : cases) {
        // A new local edit each time, over the copy synced last.
        clock.advance(20);
        mine.name = qs("mine");
        // Takes the saved copy back, because its new savedAt is the reference for the other
        // machine's time.
        mine = m.library.save(mine);
        const double mineAt = mine.savedAt->unixSeconds();
        SavedSession theirs = mine;
        theirs.name = qs("theirs");
        int writes = 0;
        // Writes just as the save is requested, after the run has fetched. The count goes up with
        // each save: for a limit of 1 the first sees 0 and writes, the second sees 1 and does not.
        QMetaObject::Connection race = QObject::connect(&zone, &MemoryBackend::requested, [&](Call call) {
            if (call == Call::Save && writes++ < c.writesDuringSave)
                zone.putFromElsewhere(sessionRecord(theirs, mineAt + c.theirsAt));
        });
        m.run();
        QObject::disconnect(race);
        EXPECT_EQ(m.engine().status(), c.status) << c.name << ": " << m.engine().lastError().toStdString();
        if (c.status == Status::failed) {
            EXPECT_EQ(m.engine().lastError().left(5), qs("[14] ")) << c.name;
        }
        const std::optional<QByteArray> data = zone.records().value(sessionRecordName(s.id)).bytes(qs("data"));
        // After the failed run the zone still holds theirs, although mine is newer, and the local
        // edit waits in the library.
        EXPECT_EQ(SavedSession::fromJsonBytes(data.value())->name, qs(c.expectedName == std::string_view("mine") &&
                                                                          c.status == Status::failed
                                                                      ? "theirs"
                                                                      : c.expectedName))
            << c.name << ": never overwritten blindly";
        EXPECT_EQ(m.library.session(s.id)->name, qs(c.expectedName)) << c.name;
    }
}

// The same race for a deletion, which has no record of its own to carry a time. The pending
// deletion's time is compared with savedAt of the copy that got in first.
TEST_F(LibrarySyncTest, ADeletionThatMeetsAnotherMachinesWriteComparesTimes) {
    const struct {
        const char *name;
        double theirsAfterDeletion;  // seconds
        bool survives;
    } cases[] = {{"edited elsewhere after the deletion: comes back", +5, true},
                 {"written elsewhere before the deletion: deleted over it", -5, false}};
    for (const auto &c : cases) {
        Machine m(qs(c.name), &zone, &clock);
        const SavedSession s = m.add("s");
        m.run();
        clock.advance(10);
        ASSERT_FALSE(m.library.deleteSession(s.id));
        // The clock does not move between the deletion and this line, so this is the time stored
        // with it.
        const double deletedAt = now();
        SavedSession theirs = s;
        theirs.name = qs("theirs");
        // Lets the other machine in once. A second write would turn the case into a repeated
        // conflict.
        bool raced = false;
        QMetaObject::Connection race = QObject::connect(&zone, &MemoryBackend::requested, [&](Call call) {
            if (call == Call::Save && !raced) {
                raced = true;
                zone.putFromElsewhere(sessionRecord(theirs, deletedAt + c.theirsAfterDeletion));
            }
        });
        m.run();
        QObject::disconnect(race);
        EXPECT_EQ(m.engine().status(), Status::synced) << c.name << ": " << m.engine().lastError().toStdString();
        // Library and zone must agree: the session is either back in both or gone from both.
        EXPECT_EQ(bool(m.library.session(s.id)), c.survives) << c.name;
        EXPECT_EQ(zone.records().contains(sessionRecordName(s.id)), c.survives) << c.name;
        EXPECT_TRUE(m.sync.librarySync()->pendingDeletions().isEmpty()) << c.name;
        // The session surviving from the first case would otherwise reach the next machine.
        zone.dropZone();
    }
}

// --- restore ---------------------------------------------------------------

TEST_F(LibrarySyncTest, RestoreOutcomesAndRefusals) {
    // Settles the clock before looking, so a restore that never answers shows up as a missing
    // reply. An empty reply is returned then, and the caller's check fails too.
    auto restore = [this](Machine &m) {
        std::optional<RestoreReply> out;
        m.engine().restore([&out](RestoreReply reply) { out = reply; });
        clock.settle();
        EXPECT_FALSE(m.engine().restoring());
        EXPECT_TRUE(out.has_value());
        return out.value_or(RestoreReply{});
    };
    // The same text is expected for a restore already used and for one still running.
    const QString refusedText = qs("Restore isn't available right now.");

    Machine m(qs("a"), &zone, &clock, false);
    EXPECT_EQ(restore(m).outcome, (RestoreOutcome{Kind::nothingInCloud, 0}));
    EXPECT_FALSE(zone.hasZone()) << "the zone is not made";

    // Only preferences: restored(0), and again.
    zone.putFromElsewhere(prefRecordOf("themeMode", qs("dark"), 1'700'000'000));
    EXPECT_EQ(restore(m).outcome, (RestoreOutcome{Kind::restored, 0}));
    EXPECT_EQ(m.prefs.stringValue(prefs::kThemeMode), qs("dark"));
    // No session came back, so the one restore is not spent.
    EXPECT_FALSE(m.engine().restoreUsed());

    // Local sessions newer than the cloud's: localIsNewer. Marks, pending
    // deletions, token, status and time stay.
    const SavedSession local = m.add("local");
    const SavedSession other = m.add("other");
    m.prefs.setString(prefs::kAppIcon, qs("classic"));
    ASSERT_FALSE(m.library.deleteSession(other.id));
    // Leaves the stale session as the only record in the zone; a preference beside it could change
    // the outcome.
    zone.removeFromElsewhere(qs("pref-themeMode"));
    SavedSession stale = local;
    stale.name = qs("stale");
    zone.putFromElsewhere(sessionRecord(stale, local.savedAt->unixSeconds() - 10));
    // Taken before the remaining restores on this machine, to compare with afterwards.
    const QByteArray token = m.prefs.bytesValue(prefs::kICloudZoneToken);
    EXPECT_EQ(restore(m).outcome, (RestoreOutcome{Kind::localIsNewer, 0}));
    EXPECT_EQ(m.library.session(local.id)->name, qs("local"));

    // One newer session of two: restored(1), used, refused afterwards.
    SavedSession newer(QUuid::createUuid(), qs("from the other machine"), {}, {{qs("HostName"), qs("h")}});
    // The zone now holds two sessions, but stale is still older than the local copy, so the count
    // is 1.
    zone.putFromElsewhere(sessionRecord(newer, now()));
    EXPECT_EQ(restore(m).outcome, (RestoreOutcome{Kind::restored, 1}));
    EXPECT_TRUE(m.engine().restoreUsed());
    EXPECT_TRUE(m.prefs.boolValue(prefs::kICloudRestoreUsed));
    EXPECT_EQ(m.library.session(newer.id)->name, qs("from the other machine"));
    EXPECT_EQ(restore(m).errorText(), refusedText);

    // Checks what the restores on m left behind. They only read from the cloud, so marks and
    // deletions wait for a real sync, and no save was ever requested.
    EXPECT_EQ(m.engine().status(), Status::off);
    EXPECT_FALSE(m.engine().lastSyncAt());
    EXPECT_EQ(m.prefs.bytesValue(prefs::kICloudZoneToken), token);
    EXPECT_TRUE(m.dirty().contains(qs("appIcon")));
    EXPECT_EQ(m.sync.librarySync()->pendingDeletions().keys(), QStringList{other.idText()});
    EXPECT_EQ(zone.calls(Call::Save), 0);

    // Refused while on, and while a restore runs.
    Machine on(qs("on"), &zone, &clock, true);
    EXPECT_EQ(restore(on).refused, RestoreError::unavailable);
    Machine twice(qs("twice"), &zone, &clock, false);
    std::optional<RestoreReply> first;
    // Not settled here, so this restore is still running when the next one is asked for. The clock
    // is settled inside the second call, which lets the first one finish.
    twice.engine().restore([&first](RestoreReply reply) { first = reply; });
    EXPECT_EQ(restore(twice).errorText(), refusedText);
    EXPECT_TRUE(first && first->outcome);

    // No server: the no-server backend's answer.
    MemoryBackend noAccount;
    noAccount.setAccount(AccountStatus::NoAccount);
    Machine none(qs("none"), &noAccount, &clock, false);
    EXPECT_EQ(restore(none).errorText(), qs("No sync server is set up — add one in Settings to restore."));
    // A server error is passed on as it came.
    zone.failNext(Call::FetchChanges, SyncError::make(SyncErrorCode::NetworkFailure));
    // The error is set for the next fetch, and this machine is off, so its restore is the one to
    // meet it.
    Machine failing(qs("failing"), &zone, &clock, false);
    EXPECT_EQ(restore(failing).errorText().left(4), qs("[4] "));
}

} // namespace
