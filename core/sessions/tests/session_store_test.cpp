/*
 * Runs the session store against real files in a temporary folder, checking what it loads,
 * reports, writes, renames and deletes. Most tests put files in place by hand, call loadAll or
 * loadDefaults, and then look at both the returned values and the folder. Others save first and
 * load again. save, saveDefaults and remove return an optional error, so ASSERT_FALSE around them
 * means success; loadDefaults, stampAndSave and stampAndSaveDefaults return a result that is true
 * on success. Each test gets its own fixture object and so its own folder and store.
 */
#include "core/sessions/session_store.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "test_support.h"

using namespace vendrel;
using vendrel::test::fixture;

namespace {

class StoreTest : public ::testing::Test {
protected:
    // The order of these three members matters: they are initialised from top to bottom, and root
    // needs temp while store needs root. The Vendrel folder itself is not created here, which lets
    // tests see how the store behaves before its first write. The temporary folder goes last on
    // destruction and takes the files with it.
    QTemporaryDir temp;
    QString root = temp.path() + QStringLiteral("/Vendrel");
    SessionStore store{root};

    QString sessions() const { return store.sessionsFolder(); }

    // Writes directly, without the store, to set up files the store did not make. A failed ASSERT
    // in here leaves this helper but not the calling test. The file is closed when f goes out of
    // scope, so the bytes are in place on return.
    void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void putSession(const QString &name, const QByteArray &bytes) { put(sessions() + QLatin1Char('/') + name, bytes); }

    // A file that cannot be opened gives the same empty result as an empty file. A check that some
    // text is gone therefore needs a second one that expects text to be there.
    static QByteArray read(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Returns 0 when stat fails, so a missing file cannot pass for one with mode 0600. The mask
    // drops the file type bits and keeps the permission bits.
    static mode_t mode(const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // Call this after the file is written, since writing sets the modification time again.
    static void setMtime(const QString &path, time_t when) {
        const struct utimbuf times{when, when};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
    // Hidden files and folders are included so that a leftover temporary file whose name starts
    // with a dot shows up, and comparing the full list reveals extra files.
    QStringList entries() const {
        return QDir(sessions()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Dirs, QDir::Name);
    }

    // Each call makes a new id, so two sessions with the same name are still two files. savedAt is
    // set, which keeps the time of the file out of the comparison after loading.
    static SavedSession session(const char *name, const char *folder = "") {
        return SavedSession(QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(folder),
                            {{QStringLiteral("HostName"), QStringLiteral("h")}},
                            Timestamp::fromSecondsSince2001(100));
    }
};

// Turns a fixture into a session with a chosen id and schema version. The fixture has to be one
// that reads, as the result is dereferenced directly. The version is written as given, which is
// how the tests get files with version 0 or 2.
QByteArray withId(const char *fixtureName, const QUuid &id, qint64 schema = 1) {
    auto s = SavedSession::fromJsonBytes(fixture(fixtureName));
    s->id = id;
    s->schemaVersion = schema;
    return s->toJsonBytes();
}

} // namespace

TEST_F(StoreTest, LoadAllReadsOnlyJsonFilesAndReportsEachBadFile) {
    EXPECT_TRUE(store.loadAll().sessions.isEmpty());  // no folder: nothing, no error
    EXPECT_TRUE(store.loadAll().errors.isEmpty());

    // Eleven entries follow. Three load (the one named after its id, the hidden one and the one
    // with version 0), three are passed over without an error (upper.JSON, notes.txt and the .tmp
    // file), and five are reported.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    putSession(uuidText(a) + QStringLiteral(".json"), withId("minimal.json", a));
    putSession(QStringLiteral(".hidden.json"), withId("full.json", b));
    putSession(QStringLiteral("zero.json"), withId("minimal.json", c, 0));
    // The suffix is compared with its case, so this valid session is not picked up.
    putSession(QStringLiteral("upper.JSON"), withId("minimal.json", QUuid::createUuid()));
    putSession(QStringLiteral("notes.txt"), "hello");
    // The content would load under a .json name, so it is the suffix that keeps a leftover
    // temporary file out.
    putSession(QStringLiteral(".0A6C8E10-1111-4222-8333-944455556666.tmp"), withId("minimal.json", QUuid::createUuid()));
    putSession(QStringLiteral("newer.json"), withId("minimal.json", QUuid::createUuid(), 2));
    putSession(QStringLiteral("broken.json"), "{\"schemaVersion\": 1,");
    putSession(QStringLiteral("bytes.json"), "\x80\x81\xfe");
    putSession(QStringLiteral("no-folder.json"), fixture("no-folder.json"));
    ASSERT_TRUE(QDir().mkpath(sessions() + QStringLiteral("/x.json")));  // a folder, unreadable as a file

    const auto result = store.loadAll();
    QList<QUuid> ids;
    for (const SavedSession &s : result.sessions)
        ids.append(s.id);
    EXPECT_EQ(ids.size(), 3);
    EXPECT_TRUE(ids.contains(a) && ids.contains(b) && ids.contains(c));

    const auto at = [&](const char *name) { return sessions() + QLatin1Char('/') + QString::fromUtf8(name); };
    // The errors are keyed by full path, while the file member holds the bare name. The test stops
    // on a wrong count and prints the paths that were reported.
    ASSERT_EQ(result.errors.size(), 5) << result.errors.keys().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(result.errors.value(at("newer.json")), SessionStoreError::unsupportedSchema(at("newer.json"), 2));
    EXPECT_EQ(result.errors.value(at("newer.json")).file, QStringLiteral("newer.json"));
    EXPECT_EQ(result.errors.value(at("newer.json")).version, 2);
    EXPECT_EQ(result.errors.value(at("x.json")).posixCode, EISDIR);
    for (const char *bad : {"broken.json", "bytes.json", "no-folder.json"})
        EXPECT_EQ(result.errors.value(at(bad)).kind, SessionStoreError::Kind::InvalidContent) << bad;
    // Every error names its file and says why, for the library to show.
    for (auto it = result.errors.cbegin(); it != result.errors.cend(); ++it) {
        EXPECT_EQ(it.value().path, it.key());
        EXPECT_TRUE(it.value().message().startsWith(it.key()));
        EXPECT_GT(it.value().reason().size(), 5) << it.key().toStdString();
    }
    EXPECT_TRUE(result.errors.value(at("no-folder.json")).reason().contains(QStringLiteral("folder")));
}

TEST_F(StoreTest, LoadAllFillsAMissingSavedAtFromTheFileAndStripsSecretsAtOnce) {
    const QUuid plain = QUuid::createUuid();
    const QString plainPath = store.sessionPath(plain);
    putSession(uuidText(plain) + QStringLiteral(".json"), withId("minimal.json", plain));
    setMtime(plainPath, 1767225600);  // 2026-01-01 UTC
    // Taken before loadAll so that a rewrite during loading would show.
    const QByteArray plainBefore = read(plainPath);

    const QUuid secret = QUuid::fromString(QStringLiteral("7D2E4F60-AAAA-4BBB-8CCC-DDDDEEEEFFFF"));
    putSession(QStringLiteral("7D2E4F60-AAAA-4BBB-8CCC-DDDDEEEEFFFF.json"), fixture("proxy-password.json"));
    setMtime(store.sessionPath(secret), 1767225600 + 60);

    const auto result = store.loadAll();
    ASSERT_EQ(result.sessions.size(), 2);
    EXPECT_TRUE(result.errors.isEmpty());
    for (const SavedSession &s : result.sessions) {
        ASSERT_TRUE(s.savedAt);
        // Both files lack a savedAt, so each session gets the modification time of its own file:
        // 1767225600 for the plain one and 60 seconds more for the other.
        EXPECT_EQ(s.savedAt->unixSeconds(), s.id == plain ? 1767225600.0 : 1767225660.0);
        EXPECT_FALSE(s.settings.contains(QStringLiteral("ProxyPassword")));
    }
    EXPECT_EQ(read(plainPath), plainBefore);  // a missing savedAt is no reason to rewrite

    const QByteArray rewritten = read(store.sessionPath(secret));
    EXPECT_FALSE(rewritten.contains("ProxyPassword"));
    EXPECT_FALSE(rewritten.contains("plain-text-secret"));
    // Shows that the file is still there with its other settings; the two checks above would also
    // pass on a missing file.
    EXPECT_TRUE(rewritten.contains("ProxyUsername"));
    const auto back = SavedSession::fromJsonBytes(rewritten);
    ASSERT_TRUE(back && back->savedAt);
    // The rewrite gives the file a new modification time, so the old one has to be stored as
    // savedAt. Otherwise stripping the password would make the session look newer than it is.
    EXPECT_EQ(back->savedAt->unixSeconds(), 1767225660.0);
}

TEST_F(StoreTest, SessionsLoadSaveAndLoadAgainUnchanged) {
    QList<SavedSession> saved{session("beta", "B"), session("Alpha", "B"), session("solo"), session("x", "a")};
    // Optional members are set on two of the sessions so that the round trip covers them as well.
    // The 0.1 below has no exact binary form and would reveal a loss of digits.
    saved[0].appSettings = SessionAppSettings{MonitorConfig::defaultConfig(), {QStringLiteral("t")}, QStringLiteral("n")};
    saved[1].createdAt = Timestamp::fromSecondsSince2001(0.1);
    for (const SavedSession &s : saved)
        ASSERT_FALSE(store.save(s));
    const auto first = store.loadAll();
    ASSERT_TRUE(first.errors.isEmpty());
    QStringList names;
    for (const SavedSession &s : first.sessions)
        names.append(s.name);
    // The session without a folder comes first, then folder B, then folder a, because "B" (66)
    // sorts before "a" (97). Within B the names are compared in lower case, which puts Alpha
    // before beta although beta was saved first.
    EXPECT_EQ(names, (QStringList{QStringLiteral("solo"), QStringLiteral("Alpha"), QStringLiteral("beta"),
                                  QStringLiteral("x")}));
    for (const SavedSession &s : first.sessions)
        ASSERT_FALSE(store.save(s));
    const auto second = store.loadAll();
    // The lists are compared whole, so the order has to be the same as well as the fields.
    EXPECT_EQ(second.sessions, first.sessions);
    EXPECT_TRUE(second.errors.isEmpty());

    // stampAndSave writes a copy stamped by the clock and hands it back.
    store.setClock([] { return Timestamp::fromSecondsSince2001(12345.5); });
    const auto stamped = store.stampAndSave(first.sessions[0]);
    ASSERT_TRUE(stamped);
    EXPECT_EQ(stamped.value->savedAt, Timestamp::fromSecondsSince2001(12345.5));
    EXPECT_EQ(SavedSession::fromJsonBytes(read(store.sessionPath(stamped.value->id))), *stamped.value);

    ASSERT_FALSE(store.remove(first.sessions[0].id));
    EXPECT_FALSE(QFile::exists(store.sessionPath(first.sessions[0].id)));
    EXPECT_FALSE(store.remove(first.sessions[0].id));  // gone already: still success
    EXPECT_FALSE(store.remove(QUuid::createUuid()));
    // Four sessions were saved and one removed; the removal of an unknown id must not touch the
    // other three.
    EXPECT_EQ(store.loadAll().sessions.size(), 3);
}

TEST_F(StoreTest, DefaultSettingsFileRules) {
    // A missing defaults file is not an error: the result is a value with version 1, no settings
    // and no savedAt.
    auto none = store.loadDefaults();
    ASSERT_TRUE(none);
    EXPECT_EQ(none.value->schemaVersion, 1);
    EXPECT_TRUE(none.value->settings.isEmpty());
    EXPECT_FALSE(none.value->savedAt);
    EXPECT_FALSE(QDir(root).exists());  // nothing created before the first write

    put(store.defaultsPath(), fixture("defaults-schema3.json"));
    auto newer = store.loadDefaults();
    ASSERT_FALSE(newer);
    EXPECT_EQ(*newer.error, SessionStoreError::unsupportedSchema(store.defaultsPath(), 3));
    EXPECT_EQ(newer.error->file, QStringLiteral("default-settings.json"));

    // This is valid JSON with an accepted version, but the settings member is missing.
    put(store.defaultsPath(), "{\"schemaVersion\": 1}");
    auto invalid = store.loadDefaults();
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error->kind, SessionStoreError::Kind::InvalidContent);

    put(store.defaultsPath(), fixture("defaults.json"));
    auto withSecret = store.loadDefaults();
    ASSERT_TRUE(withSecret);
    // The fixture also holds a proxy password, which is removed from the value and from the file
    // during the load. The checks below confirm that the rewritten file still reads and equals
    // what was returned.
    EXPECT_EQ(withSecret.value->settings, (SettingsMap{{QStringLiteral("PortNumber"), QStringLiteral("2222")}}));
    EXPECT_EQ(withSecret.value->savedAt, Timestamp::fromSecondsSince2001(1.5));
    EXPECT_FALSE(read(store.defaultsPath()).contains("ProxyPassword"));
    EXPECT_EQ(DefaultSettings::fromJsonBytes(read(store.defaultsPath())), *withSecret.value);

    put(store.defaultsPath(), "{\"schemaVersion\": 1, \"settings\": {}}");
    // With no savedAt in the text, the defaults take the time of their file, as sessions do.
    setMtime(store.defaultsPath(), 1767225600);
    auto undated = store.loadDefaults();
    ASSERT_TRUE(undated && undated.value->savedAt);
    EXPECT_EQ(undated.value->savedAt->unixSeconds(), 1767225600.0);

    store.setClock([] { return Timestamp::fromSecondsSince2001(7); });
    auto stamped = store.stampAndSaveDefaults(DefaultSettings({{QStringLiteral("ProxyPassword"), QStringLiteral("s")}}));
    ASSERT_TRUE(stamped);
    auto back = store.loadDefaults();
    ASSERT_TRUE(back);
    EXPECT_EQ(back.value->savedAt, Timestamp::fromSecondsSince2001(7));
    // The password was the one setting passed in, so nothing is left after saving and loading.
    EXPECT_TRUE(back.value->settings.isEmpty());
}

TEST_F(StoreTest, WritesLeaveAPrivateFolderAndFileAndFailCleanly) {
    // Preset looser modes: the writer tightens the folder; the file is new.
    ASSERT_TRUE(QDir().mkpath(sessions()));
    // mkpath creates folders according to the umask, so the looser mode is set explicitly. Without
    // that, a strict umask could make the check below pass with no work by the store.
    ASSERT_EQ(::chmod(QFile::encodeName(sessions()).constData(), 0755), 0);
    const SavedSession s = session("modes");
    put(store.sessionPath(s.id), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(store.sessionPath(s.id)).constData(), 0644), 0);
    ASSERT_FALSE(store.save(s));
    EXPECT_EQ(mode(sessions()), 0700u);
    // The old file had 0644. The new one must not take that mode over.
    EXPECT_EQ(mode(store.sessionPath(s.id)), 0600u);
    ASSERT_FALSE(store.saveDefaults(DefaultSettings()));
    // Saving a session tightened the sessions folder; saving the defaults must leave the root
    // folder above it private as well.
    EXPECT_EQ(mode(root), 0700u);
    EXPECT_EQ(mode(store.defaultsPath()), 0600u);

    // Missing folders are made 0700 each, not 0777 & ~umask.
    SessionStore deep(temp.path() + QStringLiteral("/a/b/c"));
    ASSERT_FALSE(deep.save(s));
    // The path has four missing levels, and the upper ones must be private too, not just the last.
    for (const char *folder : {"/a", "/a/b", "/a/b/c", "/a/b/c/sessions"})
        EXPECT_EQ(mode(temp.path() + QString::fromUtf8(folder)), 0700u) << folder;

    // A folder in the target's place: the rename fails, no temporary file stays.
    const SavedSession blocked = session("blocked");
    ASSERT_TRUE(QDir().mkpath(store.sessionPath(blocked.id)));
    const auto error = store.save(blocked);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, SessionStoreError::Kind::FileSystem);
    // A file cannot be renamed over a folder, which the system reports as EISDIR. The error has to
    // name the target path, not the temporary file.
    EXPECT_EQ(error->posixCode, EISDIR);
    EXPECT_EQ(error->path, store.sessionPath(blocked.id));
    for (const QString &name : entries())
        EXPECT_FALSE(name.endsWith(QStringLiteral(".tmp"))) << name.toStdString();

    // A file where a folder must be made.
    put(temp.path() + QStringLiteral("/plain"), "x");
    // The root would lie below a regular file, so its folder cannot be made and the system answers
    // ENOTDIR.
    SessionStore underFile(temp.path() + QStringLiteral("/plain/root"));
    const auto notDir = underFile.save(s);
    ASSERT_TRUE(notDir);
    EXPECT_EQ(notDir->posixCode, ENOTDIR);
}

TEST_F(StoreTest, ASessionInAFileNotNamedAfterItsIdMovesToItsOwnName) {
    // A legacy file under another name that still holds a secret: the strip
    // writes the proper file and the old one, secret and all, goes.
    putSession(QStringLiteral("legacy.json"), fixture("proxy-password.json"));
    const QUuid id = QUuid::fromString(QStringLiteral("7D2E4F60-AAAA-4BBB-8CCC-DDDDEEEEFFFF"));
    auto loaded = store.loadAll();
    ASSERT_EQ(loaded.sessions.size(), 1);
    // One entry in total means that legacy.json is gone and the session now sits under its id. The
    // load alone did this, without a save.
    EXPECT_EQ(entries(), QStringList{uuidText(id) + QStringLiteral(".json")});
    EXPECT_FALSE(read(store.sessionPath(id)).contains("plain-text-secret"));

    // Another stray name without a secret: it loads from there, a save moves
    // it, and remove() leaves nothing that could bring it back.
    const QUuid other = QUuid::createUuid();
    putSession(QStringLiteral("renamed-by-hand.json"), withId("minimal.json", other));
    loaded = store.loadAll();
    ASSERT_EQ(loaded.sessions.size(), 2);
    // With no secret to strip, loading leaves the stray file where it is; the move waits for the
    // save.
    EXPECT_TRUE(QFile::exists(sessions() + QStringLiteral("/renamed-by-hand.json")));
    SavedSession edited;
    // The session is looked up by id because the list is sorted by folder and name, not by file.
    for (const SavedSession &s : loaded.sessions)
        if (s.id == other)
            edited = s;
    edited.name = QStringLiteral("edited");
    ASSERT_FALSE(store.save(edited));
    EXPECT_FALSE(QFile::exists(sessions() + QStringLiteral("/renamed-by-hand.json")));
    EXPECT_TRUE(QFile::exists(store.sessionPath(other)));

    putSession(QStringLiteral("stray.json"), withId("minimal.json", QUuid::createUuid()));
    // A name that is no UTF-8 at all still loads, and still goes.
    const QByteArray latin1Name = QFile::encodeName(sessions()) + "/caf\xe9.json";
    const QByteArray latin1Bytes = withId("minimal.json", QUuid::createUuid());
    const int fd = ::open(latin1Name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, latin1Bytes.constData(), static_cast<size_t>(latin1Bytes.size())), latin1Bytes.size());
    ::close(fd);
    loaded = store.loadAll();
    // The four are the former legacy.json, the edited session, stray.json and the file with the
    // raw byte in its name.
    ASSERT_EQ(loaded.sessions.size(), 4);
    EXPECT_TRUE(loaded.errors.isEmpty());
    // remove() gets just the id, so it has to find the file even where the name says nothing about
    // it.
    for (const SavedSession &s : loaded.sessions)
        ASSERT_FALSE(store.remove(s.id));
    EXPECT_EQ(entries(), QStringList());
    EXPECT_TRUE(store.loadAll().sessions.isEmpty());
}

TEST_F(StoreTest, TwoFilesWithOneIdLoadAsOneAndTheOlderIsReported) {
    const QUuid id = QUuid::createUuid();
    SavedSession older(id, QStringLiteral("older"), QString(), {}, Timestamp::fromSecondsSince2001(10));
    SavedSession newer = older;
    newer.name = QStringLiteral("newer");
    newer.savedAt = Timestamp::fromSecondsSince2001(20);
    // The newer session goes into copy.json and the older one into the file named after the id, so
    // the winner must be chosen by savedAt (20 against 10) and not by file name.
    const QString own = store.sessionPath(id), copy = sessions() + QStringLiteral("/copy.json");
    put(own, older.toJsonBytes());
    put(copy, newer.toJsonBytes());

    auto loaded = store.loadAll();
    ASSERT_EQ(loaded.sessions.size(), 1);
    EXPECT_EQ(loaded.sessions[0].name, QStringLiteral("newer"));
    ASSERT_EQ(loaded.errors.size(), 1);
    EXPECT_EQ(loaded.errors.value(own).kind, SessionStoreError::Kind::DuplicateId);
    // The error is filed under the path of the loser, and its reason names the file that won.
    EXPECT_TRUE(loaded.errors.value(own).reason().contains(QStringLiteral("copy.json")));

    // Saving the winner puts it under its own name; the stray copy goes.
    ASSERT_FALSE(store.save(loaded.sessions[0]));
    // The save overwrites the older session in the file named after the id and deletes copy.json,
    // so the duplicate is gone on the next load.
    EXPECT_EQ(entries(), QStringList{uuidText(id) + QStringLiteral(".json")});
    loaded = store.loadAll();
    EXPECT_TRUE(loaded.errors.isEmpty());
    ASSERT_EQ(loaded.sessions.size(), 1);
    EXPECT_EQ(loaded.sessions[0].name, QStringLiteral("newer"));

    // The other way round, the older copy holding a secret; it is reported
    // and loses the secret. Then delete: neither copy survives.
    older.settings.insert(QStringLiteral("ProxyPassword"), QStringLiteral("plain-text-secret"));
    // Now the file named after the id holds the newer session and copy.json the older one.
    put(copy, older.toJsonBytes());
    loaded = store.loadAll();
    ASSERT_EQ(loaded.sessions.size(), 1);
    EXPECT_EQ(loaded.sessions[0].name, QStringLiteral("newer"));
    EXPECT_EQ(loaded.errors.value(copy).kind, SessionStoreError::Kind::DuplicateId);
    EXPECT_FALSE(read(copy).contains("plain-text-secret"));
    // The losing copy is rewritten in place: it loses the password but keeps its name and the rest
    // of its content. This check also rules out that the file is simply missing.
    EXPECT_TRUE(read(copy).contains("older"));
    // Deleting one of two files would let the other bring the session back on the next load, so a
    // single call has to remove both.
    ASSERT_FALSE(store.remove(id));
    EXPECT_EQ(entries(), QStringList());
}
