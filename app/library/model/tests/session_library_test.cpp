/*
 * Exercises SessionLibrary against real files in the fixture's store, with a preferences object
 * that holds the known tags. Tests plant files through the store or as raw bytes with put(), then
 * call open() so that the library reads them, then change it and compare its memory, its signals
 * and the bytes on disk. Planting has to come before open(), since loading happens there. Local
 * saves and deletions report through onPersisted and onDeleted, while the applyRemote calls take
 * changes from sync without calling either.
 */
#include <QSignalSpy>

#include "app/library/model/tests/library_fixture.h"
#include "core/settings/preference_keys.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

using Library = LibraryFixture;

// Passes the tags on exactly as given, so that any normalising a test sees was done by the
// library.
SessionAppSettings withTags(QStringList tags) {
    SessionAppSettings a;
    a.tags = std::move(tags);
    return a;
}

// Loads a folder of good and bad files together: what can be read is listed in order, and the rest
// is named in one error text.
TEST_F(Library, LoadsInLibraryOrderAndNamesWhatItCouldNotRead) {
    // Folders by code point ("" < "B" < "a"), then names lower-cased.
    for (const auto &[name, folder] : {std::pair{"zeta", "a"}, {"Alpha", "a"}, {"web", "B"}, {"beta", ""},
                                       {"Ärger", ""}, {"db", ""}}) {
        // The host equals the name, so the hosts map can be checked by name below.
        SavedSession s = make(name, {{qs("HostName"), qs(name)}}, folder);
        // One savedAt for all six, so the expected order cannot come from the time of saving.
        s.savedAt = Timestamp::fromSecondsSince2001(100);
        // save() returns an optional error, so false means the file was written.
        ASSERT_FALSE(store->save(s));
    }
    // Bad JSON, a newer schema, and one session in two files (the newer
    // savedAt stays, the other is reported).
    put(store->sessionsFolder() + qs("/bad.json"), "{not json");
    SavedSession future = make("future");
    future.schemaVersion = 2;
    put(store->sessionsFolder() + qs("/future.json"), future.toJsonBytes());
    SavedSession twin = make("twin");
    twin.savedAt = Timestamp::fromSecondsSince2001(200);
    ASSERT_FALSE(store->save(twin));
    SavedSession older = twin;
    // The copy keeps twin's id. The store derives a session's path from the id, so only a raw
    // put() under another file name can leave two files for one session.
    older.name = qs("twin (old)");
    older.savedAt = Timestamp::fromSecondsSince2001(100);
    put(store->sessionsFolder() + qs("/aaa-older.json"), older.toJsonBytes());

    SessionLibrary &l = open();
    // Plain order after lower-casing: "ärger" after "twin".
    EXPECT_EQ(names(l.sessions()), (QStringList{qs("beta"), qs("db"), qs("twin"), qs("Ärger"), qs("web"),
                                                qs("Alpha"), qs("zeta")}));
    // The error is set although seven sessions loaded: one bad file does not empty the library.
    ASSERT_TRUE(l.lastError());
    EXPECT_EQ(*l.lastError(), qs("Some saved sessions could not be read: aaa-older.json, bad.json, future.json"));
    // twin has no HostName of its own and still has an entry in the hosts map.
    EXPECT_EQ(l.hosts().size(), l.sessions().size());
    EXPECT_EQ(l.hosts().value(l.sessions()[0].id), qs("beta"));

    // Unreadable defaults replace that text.
    put(store->defaultsPath(), "[]");
    // The three bad session files are still in place, yet the error now speaks of the defaults
    // alone. "[]" is valid JSON but not an object.
    SessionLibrary &again = open();
    ASSERT_TRUE(again.lastError());
    EXPECT_EQ(*again.lastError(), store->loadDefaults().error->message());
    EXPECT_TRUE(again.defaults().settings.isEmpty());
}

// Nothing on disk changes between open() and reload(), so the signals mark a reload and not a
// difference. The spies are attached after open() and count the reload only.
TEST_F(Library, ReloadSignalsEveryPublishedValue) {
    SessionLibrary &l = open();
    QSignalSpy sessions(&l, &SessionLibrary::sessionsChanged), hosts(&l, &SessionLibrary::hostsChanged),
        defaults(&l, &SessionLibrary::defaultsChanged);
    l.reload();
    EXPECT_EQ(sessions.count(), 1);
    EXPECT_EQ(hosts.count(), 1);
    EXPECT_EQ(defaults.count(), 1);
    EXPECT_FALSE(l.lastError());
}

// Tags are trimmed, lower-cased, stripped of blanks and duplicates, and an inner tab becomes a
// space, while a run of two plain spaces stays. New ones then join the known tags in the
// preferences.
TEST_F(Library, SaveNormalisesTagsOnDiskAndRemembersNewOnes) {
    prefs->setStringList(prefs::kKnownTags, {qs("Zeta")});
    SessionLibrary &l = open();
    EXPECT_EQ(l.knownTags(), QStringList{qs("Zeta")});
    struct Case {
        QStringList tags;
        QStringList stored;
    } cases[] = {
        {{qs(" Web "), qs("DB\tserver"), qs("  ")}, {qs("web"), qs("db server")}},
        {{qs("web"), qs("Web")}, {qs("web")}},
        {{qs("two  spaces"), qs("\n line\u00a0end \r\n")}, {qs("two  spaces"), qs("line end")}},
        {{qs("Ubuntu"), qs("BASTION")}, {qs("ubuntu"), qs("bastion")}},
        {{qs("İzmir")}, {qs("i\u0307zmir")}},  // Unicode's mapping, not Turkish rules
    };
    // The known tags add up over the cases and are compared once after the loop.
    for (const Case &c : cases) {
        SavedSession s = make("tagged");
        s.appSettings = withTags(c.tags);
        // The normalised tags are read from the returned session, which is also what went to disk.
        const SavedSession stored = l.save(s);
        EXPECT_EQ(stored.appSettings->tags, c.stored) << c.tags.join(qs("|")).toStdString();
        const auto disk = onDisk(s.id);
        ASSERT_TRUE(disk);
        EXPECT_EQ(disk->appSettings->tags, c.stored);
    }
    // Sorted ignoring case; built-in suggestions never join.
    const QStringList expected{qs("db server"), qs("i\u0307zmir"), qs("line end"), qs("two  spaces"), qs("web"),
                               qs("Zeta")};
    EXPECT_EQ(l.knownTags(), expected);
    // A second Preferences on the same path reads the file itself, which shows that the list was
    // written and not just held in memory.
    EXPECT_EQ(Preferences(prefs->filePath()).stringListValue(prefs::kKnownTags), expected);

    // Another writer of the vocabulary (sync) is followed, and merged with.
    QSignalSpy known(&l, &SessionLibrary::knownTagsChanged);
    prefs->setStringList(prefs::kKnownTags, {qs("synced")});
    // The list from outside replaces the library's own: "Zeta", "web" and the others are gone.
    EXPECT_EQ(l.knownTags(), QStringList{qs("synced")});
    EXPECT_EQ(known.count(), 1);
    SavedSession s = make("more");
    s.appSettings = withTags({qs("Web")});
    l.save(s);
    // The new tag is merged into the current list, so the tags dropped by the outside write do not
    // come back.
    EXPECT_EQ(l.knownTags(), (QStringList{qs("synced"), qs("web")}));
    EXPECT_EQ(prefs->stringListValue(prefs::kKnownTags), (QStringList{qs("synced"), qs("web")}));
}

// Covers the savedAt and createdAt that save() fills in, and where the session lands in the list.
TEST_F(Library, SaveStampsTimesAndKeepsPositions) {
    // With "b" and "c" already there, a new "a" would come first if save() sorted, so its place at
    // the end shows that it appends.
    for (const char *name : {"b", "c"})
        ASSERT_FALSE(store->save(make(name)));
    SessionLibrary &l = open();
    double now = 1000;
    // The clock reads the local variable by reference, so raising it later moves the library's
    // time without another setClock().
    l.setClock([&] { return Timestamp::fromSecondsSince2001(now); });
    int persisted = 0;
    l.onPersisted = [&] { ++persisted; };

    // A new session goes to the end, unsorted; without createdAt it takes savedAt.
    const SavedSession a = l.save(make("a"));
    EXPECT_EQ(names(l.sessions()), (QStringList{qs("b"), qs("c"), qs("a")}));
    EXPECT_EQ(a.savedAt, Timestamp::fromSecondsSince2001(1000));
    EXPECT_EQ(a.createdAt, a.savedAt);
    // The whole session is compared: what save() returns is what a read of the file gives.
    EXPECT_EQ(onDisk(a.id), a);
    EXPECT_EQ(persisted, 1);

    const auto t = [](double s) { return std::optional<Timestamp>(Timestamp::fromSecondsSince2001(s)); };
    // Each row gives the createdAt of the stored entry and of the edited copy, and the one that
    // must come out. The order is stored createdAt, then the copy's, then the stored savedAt.
    struct Case {
        const char *what;
        std::optional<Timestamp> existingCreated;  // none: the existing entry has none
        std::optional<Timestamp> copyCreated;
        std::optional<Timestamp> expected;
    } cases[] = {
        {"existing createdAt wins", t(5), t(7), t(5)},
        {"else the copy's", std::nullopt, t(7), t(7)},
        {"else the existing savedAt", std::nullopt, std::nullopt, t(1500)},
    };
    for (const Case &c : cases) {
        SavedSession existing = make("b2");
        existing.createdAt = c.existingCreated;
        existing.savedAt = t(1500);
        // Written through the store, because the library's save() would fill in the missing
        // createdAt that two of the cases need.
        ASSERT_FALSE(store->save(existing));
        SessionLibrary &reloaded = open();
        reloaded.setClock([&] { return Timestamp::fromSecondsSince2001(now); });
        // The time is 1010, 1020 and 1030 in the three cases, so the 1500 expected in the last one
        // can only be the old savedAt and not the new stamp.
        now += 10;
        // The position is taken before the save. The loaded order is a, b, b2, c, so the entry is
        // at 2; sorted again as "zz renamed" it would move to 3.
        const qsizetype at = std::find_if(reloaded.sessions().cbegin(), reloaded.sessions().cend(),
                                          [&](const SavedSession &s) { return s.id == existing.id; }) -
                             reloaded.sessions().cbegin();
        SavedSession edit = existing;
        edit.name = qs("zz renamed");
        edit.createdAt = c.copyCreated;
        const SavedSession stored = reloaded.save(edit);
        EXPECT_EQ(stored.createdAt, c.expected) << c.what;
        EXPECT_EQ(stored.savedAt, t(now)) << c.what;
        EXPECT_EQ(reloaded.sessions()[at].id, existing.id) << c.what;  // in place, not re-sorted
        EXPECT_EQ(onDisk(existing.id)->createdAt, c.expected) << c.what;
        // Removes the session so that the next case starts from the same three.
        ASSERT_FALSE(reloaded.deleteSession(existing.id));
    }
}

// Saves an edited session, a new one and a new one given twice in a single call, and expects one
// signal and one onPersisted for the lot.
TEST_F(Library, SaveAllIsOneChangeWithSaveRulesForEachSession) {
    SavedSession b = make("b", {{qs("HostName"), qs("old.example")}});
    b.createdAt = Timestamp::fromSecondsSince2001(5);
    ASSERT_FALSE(store->save(b));
    SessionLibrary &l = open();
    l.setClock([] { return Timestamp::fromSecondsSince2001(2000); });
    int persisted = 0;
    l.onPersisted = [&] { ++persisted; };
    QSignalSpy changed(&l, &SessionLibrary::sessionsChanged);
    QSignalSpy hosts(&l, &SessionLibrary::hostsChanged);

    SavedSession a = make("a", {{qs("HostName"), qs("a.example")}});
    a.appSettings = withTags({qs(" Prod ")});
    SavedSession editedB = b;
    editedB.name = qs("b renamed");
    editedB.settings.insert(qs("HostName"), qs("new.example"));
    // The copy loses its createdAt, so the 5 expected below has to come from the library's own
    // entry.
    editedB.createdAt.reset();
    SavedSession c = make("c");
    SavedSession c2 = c;
    c2.name = qs("c second");  // the same session twice: the later copy wins

    const QList<SavedSession> stored = l.saveAll({a, editedB, c, c2});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(hosts.count(), 1);
    EXPECT_EQ(persisted, 1);
    // There is one result for each input, in input order, although the four inputs are three
    // sessions.
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[0].appSettings->tags, QStringList{qs("prod")});
    EXPECT_EQ(stored[1].createdAt, Timestamp::fromSecondsSince2001(5));
    EXPECT_EQ(stored[2].createdAt, Timestamp::fromSecondsSince2001(2000));
    // b keeps position 0 under its new name, a and c are appended, and c2 then replaces c in
    // place.
    EXPECT_EQ(names(l.sessions()), (QStringList{qs("b renamed"), qs("a"), qs("c second")}));
    EXPECT_EQ(l.hosts().value(b.id), qs("new.example"));
    EXPECT_EQ(l.knownTags(), QStringList{qs("prod")});
    // What the files say is what a fresh library reads back.
    SessionLibrary &reloaded = open();
    EXPECT_EQ(reloaded.session(a.id), stored[0]);
    EXPECT_EQ(reloaded.session(b.id), stored[1]);
    // The file holds the last copy given, so it matches the fourth result and not the third.
    EXPECT_EQ(reloaded.session(c.id), stored[3]);
}

// When the disk refuses a save, the edit stays in memory and the error is set, but onPersisted is
// not called.
TEST_F(Library, FailedWriteKeepsTheNewVersionAndSkipsOnPersisted) {
    // A plain file in the folder's place makes the write fail without relying on file permissions.
    put(root() + qs("/sessions"), "a file where the folder goes");
    SessionLibrary &l = open();
    int persisted = 0;
    l.onPersisted = [&] { ++persisted; };
    const SavedSession s = l.save(make("web", {{qs("HostName"), qs("w")}}));
    ASSERT_TRUE(l.lastError());
    // Repeating the save on the store gives the same error, so the test does not fix its wording.
    EXPECT_EQ(*l.lastError(), store->save(s)->message());
    EXPECT_EQ(l.session(s.id), s);
    EXPECT_EQ(l.hosts().value(s.id), qs("w"));
    EXPECT_EQ(persisted, 0);
}

// Covers what a duplicate keeps and drops, and that onDeleted follows only a deletion that
// succeeded.
TEST_F(Library, DeleteDuplicateAndTheirFailures) {
    SessionLibrary &l = open();
    QList<QUuid> deleted;
    l.onDeleted = [&](const QUuid &id) { deleted << id; };
    SavedSession web = make("Web", {{qs("HostName"), qs("w")}, {qs("Vendrel.Note"), qs("n")}}, "prod");
    web.appSettings = withTags({qs("nginx")});
    web = l.save(web);
    web.settings.insert(qs("Vendrel.JumpSession"), web.idText());
    // web is replaced by each returned value, so the comparisons below use the session as stored.
    web = l.save(web);

    const auto copy = l.duplicate(web.id);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, qs("Web copy"));
    EXPECT_EQ(copy->folder, qs("prod"));
    EXPECT_NE(copy->id, web.id);
    // The app settings are not copied, so the "nginx" tag stays with the source.
    EXPECT_FALSE(copy->appSettings);
    // The source's jump value named itself, meaning none; in the copy it
    // would name the source, so it goes. Everything else stays.
    SettingsMap expected = web.settings;
    expected.remove(qs("Vendrel.JumpSession"));
    EXPECT_EQ(copy->settings, expected);
    EXPECT_EQ(l.sessions().last().id, copy->id);
    EXPECT_EQ(onDisk(copy->id), copy);
    // An id the library does not know gives no copy.
    EXPECT_FALSE(l.duplicate(QUuid::createUuid()));

    // A jump session naming another session is copied.
    SavedSession via = make("via", {{qs("Vendrel.JumpSession"), web.idText()}});
    via = l.save(via);
    EXPECT_EQ(l.duplicate(via.id)->settings.value(qs("Vendrel.JumpSession")), web.idText());

    // A file already gone is no error.
    ASSERT_TRUE(QFile::remove(store->sessionPath(copy->id)));
    EXPECT_FALSE(l.deleteSession(copy->id));
    EXPECT_FALSE(l.session(copy->id));
    // onDeleted is called even though the file was gone before the call, because the session did
    // leave the library.
    EXPECT_EQ(deleted, QList<QUuid>{copy->id});

    // A failure changes nothing: the file's place holds a non-empty folder.
    ASSERT_TRUE(QFile::remove(store->sessionPath(web.id)));
    put(store->sessionPath(web.id) + qs("/inside"), "x");
    const qsizetype before = l.sessions().size();
    const auto error = l.deleteSession(web.id);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, SessionStoreError::Kind::FileSystem);
    EXPECT_EQ(l.sessions().size(), before);
    EXPECT_TRUE(l.session(web.id));
    // Still the one id from the first deletion: the failed one was not reported.
    EXPECT_EQ(deleted.size(), 1);
}

// Saving over a defaults file that could not be read first moves it aside under a name with the
// time, and transient values are kept out of the file.
TEST_F(Library, DefaultsAreSavedAndAnUnreadableFileIsSetAside) {
    // A number where a setting's text belongs makes the file unreadable although it is valid JSON.
    put(store->defaultsPath(), "{\"schemaVersion\": 1, \"settings\": {\"HostName\": 5}}");
    const QByteArray unreadable = read(store->defaultsPath());
    SavedSession bare = make("bare");
    ASSERT_FALSE(store->save(bare));
    SessionLibrary &l = open();
    ASSERT_TRUE(l.lastError());
    l.setClock([] { return Timestamp::fromUnixSeconds(1797681600); });  // 2026-12-19 12:00:00 UTC
    int persisted = 0;
    l.onPersisted = [&] { ++persisted; };
    QSignalSpy hosts(&l, &SessionLibrary::hostsChanged);

    l.saveDefaults({{qs("HostName"), qs("fallback.example")}, {qs("ProxyPassword"), qs("transient")}});
    EXPECT_EQ(read(root() + qs("/default-settings.unreadable-20261219T120000Z.json")), unreadable);
    const auto disk = DefaultSettings::fromJsonBytes(read(store->defaultsPath()));
    ASSERT_TRUE(disk);
    // ProxyPassword was passed in but is not in the file.
    EXPECT_EQ(disk->settings, (SettingsMap{{qs("HostName"), qs("fallback.example")}}));
    EXPECT_EQ(disk->savedAt, Timestamp::fromUnixSeconds(1797681600));
    EXPECT_EQ(persisted, 1);
    EXPECT_GE(hosts.count(), 1);
    // bare has no HostName, so a change of the defaults changes its entry in the hosts map.
    EXPECT_EQ(l.hosts().value(bare.id), qs("fallback.example"));

    // Only the first write moves a file aside.
    l.saveDefaults({{qs("HostName"), qs("other")}});
    EXPECT_EQ(entries(root()).filter(qs("unreadable")).size(), 1);

    // Sync keeps the local transient value and calls nothing.
    l.saveDefaults({{qs("ProxyPassword"), qs("local")}});
    l.applyRemoteDefaults(DefaultSettings({{qs("HostName"), qs("remote")}}));
    EXPECT_EQ(l.defaults().settings,
              (SettingsMap{{qs("HostName"), qs("remote")}, {qs("ProxyPassword"), qs("local")}}));
    EXPECT_EQ(DefaultSettings::fromJsonBytes(read(store->defaultsPath()))->settings,
              (SettingsMap{{qs("HostName"), qs("remote")}}));
    // The three saveDefaults() calls make 3; applyRemoteDefaults() adds none.
    EXPECT_EQ(persisted, 3);
}

// A copy from sync replaces the session but leaves the local ProxyPassword and createdAt standing,
// and it sorts the list where save() does not.
TEST_F(Library, RemoteChangesKeepLocalSecretsAndCallNothing) {
    SessionLibrary &l = open();
    int persisted = 0, deleted = 0;
    l.onPersisted = [&] { ++persisted; };
    l.onDeleted = [&](const QUuid &) { ++deleted; };
    SavedSession mine = make("m", {{qs("HostName"), qs("h")}, {qs("ProxyPassword"), qs("local")}});
    mine.createdAt = Timestamp::fromSecondsSince2001(3);
    mine = l.save(mine);
    const SavedSession other = l.save(make("z"));
    // The two saves above have counted already, so the counter starts again before the sync calls.
    persisted = 0;

    SavedSession remote(mine.id, qs("a remote"), QString(), {{qs("HostName"), qs("r")}},
                        Timestamp::fromSecondsSince2001(9));
    remote.appSettings = withTags({qs(" Remote Tag ")});
    l.applyRemoteSession(remote);
    const auto now = l.session(mine.id).value();
    EXPECT_EQ(now.settings.value(qs("ProxyPassword")), qs("local"));
    EXPECT_EQ(now.createdAt, Timestamp::fromSecondsSince2001(3));
    EXPECT_EQ(now.appSettings->tags, QStringList{qs("remote tag")});
    // The tag was normalised on the session but does not join the known tags, as it would after a
    // local save.
    EXPECT_FALSE(l.knownTags().contains(qs("remote tag")));
    EXPECT_EQ(names(l.sessions()), (QStringList{qs("a remote"), qs("z")}));  // sorted again
    EXPECT_FALSE(onDisk(mine.id)->settings.contains(qs("ProxyPassword")));
    EXPECT_EQ(l.hosts().value(mine.id), qs("r"));

    SavedSession fresh(QUuid::createUuid(), qs("b new"), QString(), {});
    l.applyRemoteSession(fresh);
    // The new session lands between the two others; save() would have put it last.
    EXPECT_EQ(names(l.sessions()), (QStringList{qs("a remote"), qs("b new"), qs("z")}));

    // A deletion that fails leaves the session and says why.
    ASSERT_TRUE(QFile::remove(store->sessionPath(other.id)));
    put(store->sessionPath(other.id) + qs("/inside"), "x");
    // The call returns nothing, so lastError() is where the failure shows.
    l.applyRemoteDeletion(other.id);
    EXPECT_TRUE(l.session(other.id));
    ASSERT_TRUE(l.lastError());
    EXPECT_TRUE(l.lastError()->startsWith(store->sessionPath(other.id))) << l.lastError()->toStdString();
    l.applyRemoteDeletion(fresh.id);
    EXPECT_FALSE(l.session(fresh.id));
    EXPECT_FALSE(QFile::exists(store->sessionPath(fresh.id)));
    EXPECT_EQ(persisted, 0);
    EXPECT_EQ(deleted, 0);
}

// Checks the tag and folder lists and the three sources of a host: the session's own value, the
// defaults, and a value set to empty.
TEST_F(Library, TagsFoldersAndHosts) {
    prefs->setStringList(prefs::kKnownTags, {qs("Web"), qs("ubuntu")});
    SessionLibrary &l = open();
    l.saveDefaults({{qs("HostName"), qs("default.example")}});
    SavedSession a = make("a", {}, "b");
    a.appSettings = withTags({qs("Ubuntu"), qs("web"), qs("db")});
    a = l.save(a);
    // Tags set by sync are not normalised on the way in to allTags.
    SavedSession b = make("b", {{qs("HostName"), qs("own")}});
    b.appSettings = withTags({qs("DB")});
    l.applyRemoteSession(b);
    l.save(make("c", {{qs("HostName"), qs("")}}, "B"));

    // The built-in tags come first, then the known ones not among them. "ubuntu" is built in and
    // is not repeated, and b's "DB" matches "db" without regard to case.
    QStringList expected = SessionLibrary::builtInTags();
    expected << qs("db") << qs("Web");  // the known tags, "db" having joined them
    EXPECT_EQ(l.allTags(), expected);
    EXPECT_EQ(l.allTags().count(qs("ubuntu")), 1);
    EXPECT_EQ(l.folders(), (QStringList{qs(""), qs("B"), qs("b")}));
    EXPECT_EQ(l.hosts().value(a.id), qs("default.example"));
    EXPECT_EQ(l.hosts().value(b.id), qs("own"));
    // The last session is c, just appended. Its HostName is set to empty, which counts as a value
    // and is not replaced by the default.
    EXPECT_EQ(l.hosts().value(l.sessions().last().id), qs(""));
    // A tag of nothing but white space has no normalised form, which is how blanks drop out on
    // save.
    EXPECT_EQ(SessionLibrary::normalizedTag(qs(" \t ")), std::nullopt);
    EXPECT_EQ(SessionLibrary::normalizedTag(qs(" X ")), qs("x"));

    // The window clears the error; the library only sets it.
    l.setLastError(qs("boom"));
    // Attached after setLastError(), so the one signal counted is that of clearing.
    QSignalSpy spy(&l, &SessionLibrary::lastErrorChanged);
    l.clearLastError();
    EXPECT_FALSE(l.lastError());
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
