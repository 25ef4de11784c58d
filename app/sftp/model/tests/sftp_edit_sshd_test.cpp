// Remote editing with the built vendrel-session against OpenSSH's sshd on
// loopback (internal-sftp). The "application" is tests/support's
// edit_standin.py, which saves the local copy the way real editors do;
// what reached the server is checked on its disk by SHA-256.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/sftp/model/sftp_edit_opener.h"
#include "app/sftp/model/tests/sftp_sshd_peers.h"
#include "app/sftp/model/tests/sftp_test_support.h"

namespace vendrel::test {
namespace {

using Op = SftpHistoryEntry::Op;
using Choice = SftpBrowserModel::EditConflictChoice;

// Uses lstat, so a symbolic link reports its own mode and not that of its target. The mask drops
// the file-type bits: a regular file stored as 0100604 gives 0604. A path that can't be read gives
// 0, the same as a file with no permissions at all.
mode_t modeOf(const QString &path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Base fixture: a connected browser model and a fresh remote folder for each test. The server runs
// on this machine, so an r() path names a file both for the server and for direct disk access,
// which lets a test change the remote side behind the model's back. The usual path is open() to
// start a session, app() to save the local copy, then a wait on saved() or editConflict().
struct Edit : ::testing::Test {
    std::unique_ptr<SftpBrowserModel> model;
    QTemporaryDir remote{QStringLiteral("/tmp/vendrel-edit-remote-XXXXXX")};
    QTemporaryDir downloads{QStringLiteral("/tmp/vendrel-edit-dl-XXXXXX")};
    QStringList opened; // local paths the "application" was given

    QString r(const QString &name) const { return remote.filePath(name); }
    QString r(const char *name) const { return r(QString::fromUtf8(name)); }
    QString dl(const char *name) const { return downloads.filePath(QString::fromUtf8(name)); }

    void SetUp() override {
        NEED_SSHD();
        connectAs(asRoot(PeersEnvironment::peers().sftpPort), remote.path());
    }
    // Shared by both fixtures, which differ in account and folder. A failed ASSERT in here returns
    // only from this helper, but googletest skips the test body after a fatal failure in SetUp.
    void connectAs(const HelperSettings &settings, const QString &folder) {
        SftpBrowserModel::Services services;
        // Nothing is launched: the opener only records the path, so a test decides when and how
        // the "application" saves.
        services.opener = [this](const QString &path, const QString &) { opened << path; };
        services.downloadsFolder = downloads.path();
        model = std::make_unique<SftpBrowserModel>(settings, QStringLiteral("t"),
                                                   std::move(services));
        acceptHostKeys(*model);
        // The handler is attached before connect() so that no prompt is missed. The signal can
        // also arrive with no prompt set, hence the check. Having the model as context object ends
        // the connection with the model.
        QObject::connect(model.get(), &SftpBrowserModel::promptChanged, model.get(), [this] {
            if (!model->prompt())
                return;
            std::vector<Secret> answers;
            answers.push_back(PeersEnvironment::peers().password);
            model->answerPrompt(*model->prompt(), std::move(answers), false);
        });
        model->connect();
        ASSERT_TRUE(waitReady(*model)) << model->phaseName().toStdString();
        folder_ = folder;
        bool listed = false;
        // The listing is asynchronous, so set-up is finished only when its callback has run.
        model->openRemoteFolder(folder_, [&] { listed = true; });
        ASSERT_TRUE(waitUntil([&] { return listed; }));
    }
    QString folder_;
    void TearDown() override {
        // The model is still null when set-up stopped before connectAs created it.
        if (model)
            model->disconnect();
    }
    // Lists the folder again on each call, because tests write to the remote disk directly and the
    // earlier entries may be out of date. A missing name fails the test and gives an empty entry.
    SftpEntry entry(const QString &name) {
        bool listed = false;
        model->openRemoteFolder(folder_, [&] { listed = true; });
        EXPECT_TRUE(waitUntil([&] { return listed; }));
        for (const SftpEntry &e : model->entries())
            if (e.name == name)
                return e;
        ADD_FAILURE() << "no remote entry " << name.toStdString();
        return {};
    }
    // Waits for the opener to be called once more, comparing against the earlier count because
    // `opened` grows over the whole test. It therefore suits only opens that should succeed.
    // Sessions are keyed by full remote path; a missing key gives a null pointer, which callers
    // check.
    std::shared_ptr<RemoteEditSession> open(const QString &name) {
        const qsizetype before = opened.size();
        model->editRemoteFile(entry(name));
        EXPECT_TRUE(waitUntil([&] { return opened.size() > before; }));
        return model->editSessions().value(QDir(folder_).filePath(name));
    }
    // Counts rows in any state, running or failed ones included, so it is paired with idle() where
    // the end of the work matters.
    int rows(Op op) const {
        int n = 0;
        for (const SftpHistoryEntry &h : model->history())
            n += h.op == op;
        return n;
    }
    // Needs both signs of rest: no history row still running and no request outstanding.
    bool idle() const {
        for (const SftpHistoryEntry &h : model->history())
            if (h.isRunning())
                return false;
        return model->requestsInFlight() == 0;
    }
    // Blocks until the script has exited. No event loop runs on this thread meanwhile, so slots
    // here see the writes only afterwards, in the test's next wait.
    void app(const char *mode, const QString &path, const QByteArray &text = {}) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(VN_SOURCE_DIR "/tests/support/edit_standin.py"),
                 QString::fromLatin1(mode), path, QString::fromUtf8(text)});
        ASSERT_TRUE(p.waitForFinished(20000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // A save's upload has ended: `n` editSave rows and nothing running.
    bool saved(int n) {
        // `n` is the total since the test began, not the number of new saves. The test is >= so
        // that a surplus upload ends the wait too; the callers that compare rows() exactly
        // afterwards then report it.
        return waitUntil([&] { return rows(Op::editSave) >= n && idle(); });
    }
};

TEST_F(Edit, EachSaveReachesTheServerOnceAndABurstIsOneUpload) {
    // The odd mode 0604 set next is unlikely to be a default, so finding it again after the saves
    // shows that it was kept.
    writeFile(r("notes.txt"), "original\n");
    ::chmod(QFile::encodeName(r("notes.txt")).constData(), 0604);
    const auto s = open(QStringLiteral("notes.txt"));
    ASSERT_TRUE(s);
    EXPECT_EQ(readFile(s->localPath), "original\n");
    // The session starts out with the SHA-256 of the bytes just downloaded.
    EXPECT_EQ(s->localSignature, QString::fromLatin1(sha256Of("original\n")));

    struct Case {
        const char *mode;
        QByteArray text;
    };
    // Each case is one way of saving. The chunked text is 4007 bytes, so an upload taken halfway
    // through would have another hash than the full text.
    const Case cases[] = {{"inplace", "written in place\n"},
                          {"replace", "renamed over the copy\n"},
                          {"twice", "the second of two quick writes\n"},
                          {"chunked", QByteArray(4000, 'c') + "slowly\n"}};
    int uploads = 0;
    for (const Case &c : cases) {
        app(c.mode, s->localPath, c.text);
        // The expected total rises by one per case, from 1 to 4, even for "twice", which writes
        // two times.
        ASSERT_TRUE(saved(++uploads)) << c.mode;
        EXPECT_TRUE(waitUntil([&] { return sha256(r("notes.txt")) == sha256Of(c.text); }))
            << c.mode;
        EXPECT_EQ(rows(Op::editSave), uploads) << c.mode << ": one upload per burst";
        EXPECT_FALSE(model->editConflict()) << c.mode;
    }
    EXPECT_TRUE(model->edits().value(r("notes.txt")).lastSync.has_value());
    EXPECT_EQ(modeOf(r("notes.txt")), mode_t(0604)) << "the server's mode is kept";

    // Deleting the copy uploads nothing; reopening reloads it.
    app("delete", s->localPath);
    // The session `s` is still held from the first open, so its localPath shows whether the file
    // came back.
    open(QStringLiteral("notes.txt"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(s->localPath) && idle(); }));
    // The reloaded text is what the last case, "chunked", left on the server.
    EXPECT_EQ(readFile(s->localPath), QByteArray(4000, 'c') + "slowly\n");
    EXPECT_EQ(rows(Op::editSave), uploads);
    // Fetching the copy again is recorded as a reload, so the save count above stays at 4.
    EXPECT_EQ(rows(Op::editReload), 1);

    // A copy renamed away: its new name is never uploaded.
    app("away", s->localPath);
    // Writes under the moved name first and then recreates the original name. Only the second may
    // upload, so the total goes from 4 to 5; an upload of the moved file would make it 6.
    app("inplace", s->localPath + QStringLiteral(".moved"), "moved away\n");
    app("inplace", s->localPath, "back again\n");
    ASSERT_TRUE(saved(++uploads));
    EXPECT_EQ(readFile(r("notes.txt")), "back again\n");
    EXPECT_EQ(rows(Op::editSave), uploads);
}

TEST_F(Edit, ConflictsWaitForTheAnswerAndOverwriteNothing) {
    writeFile(r("report.txt"), "server v1\n");
    ::chmod(QFile::encodeName(r("report.txt")).constData(), 0640);
    const auto s = open(QStringLiteral("report.txt"));
    ASSERT_TRUE(s);

    // Remote changed, copy untouched: reopening reloads; the next save uploads.
    writeFile(r("report.txt"), "server v2, longer\n");
    // The new text is 18 bytes against 10 before. The reload must also refresh what the session
    // remembers of the server's file, or the next save would be taken for a conflict.
    open(QStringLiteral("report.txt"));
    ASSERT_TRUE(waitUntil([&] { return readFile(s->localPath) == "server v2, longer\n" && idle(); }));
    app("inplace", s->localPath, "local edit 1\n");
    ASSERT_TRUE(saved(1));
    EXPECT_EQ(readFile(r("report.txt")), "local edit 1\n");
    EXPECT_EQ(modeOf(r("report.txt")), mode_t(0640));

    // Same size and time, other content: only the content check sees it.
    struct stat before {};
    ::stat(QFile::encodeName(r("report.txt")).constData(), &before);
    // Both texts are 13 bytes and differ only in case. Restoring the timestamps below then leaves
    // size and modification time as the session last saw them.
    writeFile(r("report.txt"), "LOCAL EDIT 1\n");
    const struct utimbuf times{before.st_atime, before.st_mtime};
    ::utime(QFile::encodeName(r("report.txt")).constData(), &times);
    app("inplace", s->localPath, "local edit 2\n");
    ASSERT_TRUE(waitUntil([&] { return model->editConflict() == s; }));
    // With both flags false this is a plain change of content: the remote file exists and can be
    // read.
    EXPECT_FALSE(s->remoteDeleted);
    EXPECT_FALSE(s->remoteUnreadable);
    EXPECT_TRUE(model->edits().value(r("report.txt")).conflicted);
    // Saves while the question is open upload nothing.
    app("inplace", s->localPath, "local edit 3\n");
    // The save is remembered as pending, which gives the test something to wait for although
    // nothing is uploaded.
    ASSERT_TRUE(waitUntil([&] { return s->savePending && idle(); }));
    EXPECT_EQ(readFile(r("report.txt")), "LOCAL EDIT 1\n");
    // The single row is still the upload of "local edit 1".
    EXPECT_EQ(rows(Op::editSave), 1);

    // Keep Both: the next free name in Downloads; the server untouched.
    writeFile(dl("report-local.txt"), "taken");
    // A link to a missing target looks absent to a check that follows links, yet its name is
    // taken. With "report-local.txt" and "report-local-2.txt" both in use, the copy has to become
    // "report-local-3.txt".
    QFile::link(QStringLiteral("/nonexistent"), dl("report-local-2.txt"));
    model->resolveEditConflict(s, Choice::keepBoth);
    EXPECT_FALSE(model->editConflict());
    // The question is gone at once, but the session ends only when the copy has been handled,
    // hence the wait.
    ASSERT_TRUE(waitUntil([&] { return model->editSessions().isEmpty(); }));
    // The kept text is the third edit, made while the question was open, not the second one that
    // raised it.
    EXPECT_EQ(readFile(dl("report-local-3.txt")), "local edit 3\n");
    EXPECT_EQ(modeOf(dl("report-local-3.txt")), mode_t(0600));
    EXPECT_EQ(readFile(r("report.txt")), "LOCAL EDIT 1\n");
    EXPECT_TRUE(QFileInfo::exists(s->localPath)) << "the copy stays";
    EXPECT_TRUE(model->edits().isEmpty());

    // Stopped: later saves stay local.
    app("inplace", s->localPath, "after the end\n");
    // That nothing happens can't be waited for directly. A second file is edited and saved after
    // the stopped one, and its upload marks a point by which a stray upload of the report should
    // have shown.
    writeFile(r("probe.txt"), "p");
    const auto probe = open(QStringLiteral("probe.txt"));
    ASSERT_TRUE(probe);
    app("inplace", probe->localPath, "probe saved\n");
    // The total is 2: "local edit 1" and the probe.
    ASSERT_TRUE(saved(2));
    EXPECT_EQ(readFile(r("report.txt")), "LOCAL EDIT 1\n");
}

TEST_F(Edit, ADeletedRemoteFileIsAConflictAndUploadAnywayRecreatesIt) {
    writeFile(r("gone.txt"), "here\n");
    const auto s = open(QStringLiteral("gone.txt"));
    ASSERT_TRUE(s);
    QFile::remove(r("gone.txt"));
    app("inplace", s->localPath, "still mine\n");
    ASSERT_TRUE(waitUntil([&] { return model->editConflict() == s; }));
    EXPECT_TRUE(s->remoteDeleted);
    // The save alone must not bring the deleted file back; that takes the answer further down.
    EXPECT_FALSE(QFileInfo::exists(r("gone.txt")));

    // Reload fails: the conflict returns with the banner, the copy untouched.
    model->resolveEditConflict(s, Choice::reloadRemote);
    ASSERT_TRUE(waitUntil([&] { return s->conflicted && idle(); }));
    EXPECT_TRUE(s->remoteDeleted);
    EXPECT_TRUE(model->errorBanner().has_value());
    EXPECT_EQ(readFile(s->localPath), "still mine\n");

    // The same session is answered a second time, which works because the failed reload put it
    // back into conflict with its text intact.
    model->resolveEditConflict(s, Choice::uploadAnyway);
    ASSERT_TRUE(saved(1));
    EXPECT_EQ(readFile(r("gone.txt")), "still mine\n");
    EXPECT_FALSE(s->conflicted);
}

TEST_F(Edit, PrivateFoldersAndHostileNames) {
    writeFile(r("a.txt"), "a\n");
    const auto s = open(QStringLiteral("a.txt"));
    ASSERT_TRUE(s);
    // Each copy has a folder of its own directly under the edit folder, and both levels must be
    // closed to other users.
    const QString perFile = QFileInfo(s->localPath).path();
    EXPECT_EQ(modeOf(model->editFolder()), mode_t(0700));
    EXPECT_EQ(modeOf(perFile), mode_t(0700));
    EXPECT_EQ(QFileInfo(perFile).path(), model->editFolder());
    EXPECT_TRUE(model->editFolder().startsWith(QDir::homePath()) ||
                model->editFolder().contains(QStringLiteral("test-state")))
        << "not in a shared temporary folder";
    app("inplace", s->localPath, "saved\n");
    ASSERT_TRUE(saved(1));
    EXPECT_EQ(modeOf(model->editFolder() + QStringLiteral("/.staging")), mode_t(0700));
    // QDir::Hidden is needed for the emptiness check to count files whose names start with a dot.
    EXPECT_TRUE(QDir(model->editFolder() + QStringLiteral("/.staging"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty())
        << "no staging file outlives its upload";

    // Names that would leave the folder open nothing.
    for (const QString &name : {QStringLiteral(".."), QStringLiteral("../evil"),
                                QStringLiteral("a/b"), QString()}) {
        SftpEntry e;
        e.name = name;
        // Marks the entry as a regular file with mode 0644, so the name is the only thing left to
        // refuse.
        e.attrs.permissions = 0100644;
        // Cleared on each round, or the banner from the previous name would satisfy the check.
        // There is no wait after the call: the refusal has to be immediate.
        model->setErrorBanner(std::nullopt);
        model->editRemoteFile(e);
        EXPECT_TRUE(model->errorBanner().has_value()) << name.toStdString();
    }
    // The one open is a.txt from the start of the test.
    EXPECT_EQ(opened.size(), 1);

    // A planted link in place of the edit folder is refused.
    model->stopEditing(s);
    const QString folder = model->editFolder();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(folder).rename(folder, folder + QStringLiteral(".old")));
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder));
    model->setErrorBanner(std::nullopt);
    // The remote entry is real and valid, so the refusal can come only from the local folder. Here
    // the banner is waited for, unlike in the loop above.
    model->editRemoteFile(entry(QStringLiteral("a.txt")));
    ASSERT_TRUE(waitUntil([&] { return model->errorBanner().has_value(); }));
    EXPECT_TRUE(model->errorBanner()->contains(folder));
    EXPECT_TRUE(model->editSessions().isEmpty());
    EXPECT_EQ(opened.size(), 1);
    // Removes the link itself, not the folder it points to, and then puts the real edit folder
    // back in place.
    QFile::remove(folder);
    QDir(folder).rename(folder + QStringLiteral(".old"), folder);
}

TEST_F(Edit, ARemoteRenameMovesTheSessionAndConflictsAreAskedInTurn) {
    writeFile(r("old.txt"), "old\n");
    writeFile(r("other.txt"), "other\n");
    const auto s = open(QStringLiteral("old.txt"));
    const auto t = open(QStringLiteral("other.txt"));
    ASSERT_TRUE(s && t);

    bool renamed = false;
    // The rename goes through the model, not the disk, since the model must learn of it to move
    // the session.
    model->renameRemote(entry(QStringLiteral("old.txt")), QStringLiteral("new.txt"),
                        [&] { renamed = true; });
    ASSERT_TRUE(waitUntil([&] { return renamed && idle(); }));
    // The same session object is found under the new path, so the pointer held by the test stays
    // valid.
    EXPECT_EQ(model->editSessions().value(r("new.txt")), s);
    EXPECT_FALSE(model->editSessions().contains(r("old.txt")));
    EXPECT_TRUE(model->edits().contains(r("new.txt")));
    app("inplace", s->localPath, "saved after the rename\n");
    ASSERT_TRUE(saved(1));
    EXPECT_EQ(readFile(r("new.txt")), "saved after the rename\n");
    // A save still aimed at the former path would have created this file again.
    EXPECT_FALSE(QFileInfo::exists(r("old.txt")));

    // Both in conflict: the one found last is asked; the other waits for
    // its next change.
    writeFile(r("new.txt"), "theirs, longer than before\n");
    writeFile(r("other.txt"), "theirs, longer than before\n");
    app("inplace", t->localPath, "mine t\n");
    ASSERT_TRUE(waitUntil([&] { return model->editConflict() == t; }));
    app("inplace", s->localPath, "mine s\n");
    // The question moves from `t` to `s`, while `t` keeps its conflicted flag in the background.
    ASSERT_TRUE(waitUntil([&] { return model->editConflict() == s && t->conflicted; }));
    model->resolveEditConflict(s, Choice::stopEditing);
    // Closing the question for `s` doesn't bring back the one for `t`; the save that follows does.
    EXPECT_FALSE(model->editConflict());
    app("inplace", t->localPath, "mine t again\n");
    ASSERT_TRUE(waitUntil([&] { return model->editConflict() == t; }));
    model->resolveEditConflict(t, Choice::reloadRemote);
    // Reloading discards "mine t again" from the local copy in favour of the server's text.
    ASSERT_TRUE(waitUntil([&] { return readFile(t->localPath) == "theirs, longer than before\n" && idle(); }));
    EXPECT_FALSE(t->conflicted);
    // Stopping the session for `s` left the server's version as it was.
    EXPECT_EQ(readFile(r("new.txt")), "theirs, longer than before\n");
}

TEST_F(Edit, FoldersAndADisconnectedBrowserOpenNothing) {
    QDir(remote.path()).mkdir(QStringLiteral("sub"));
    writeFile(r("f.txt"), "f\n");
    model->editRemoteFile(entry(QStringLiteral("sub")));
    // Fetched while still connected, because entry() needs a listing. The edit below then fails
    // for lack of a connection and not for lack of an entry.
    const SftpEntry file = entry(QStringLiteral("f.txt"));
    model->disconnect();
    ASSERT_TRUE(waitUntil([&] { return !model->phase().is(SftpPhase::Kind::ready); }));
    model->editRemoteFile(file);
    // Lets queued events run first, so that an open merely posted for later would still be
    // noticed.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(model->editSessions().isEmpty());
    // A refused open leaves no row in the history either.
    EXPECT_EQ(rows(Op::editOpen), 0);
}

// The real way: GIO finds the stand-in through this test's own XDG folders
// (a desktop entry and mimeapps.list naming it for text/plain).
TEST(EditOpener, TheDesktopsHandlerAndAChosenEntryRunTheStandIn) {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Without both variables the files below would be written to paths starting at the root
    // folder.
    ASSERT_FALSE(data.isEmpty() || config.isEmpty());
    QDir().mkpath(data + QStringLiteral("/applications"));
    QDir().mkpath(config);
    writeFile(data + QStringLiteral("/applications/vendrel-standin.desktop"),
              "[Desktop Entry]\nType=Application\nName=Stand-in\nMimeType=text/plain;\n"
              "Exec=/usr/bin/python3 " VN_SOURCE_DIR "/tests/support/edit_standin.py inplace %f "
              "\"opened by the stand-in\"\n");
    writeFile(config + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\ntext/plain=vendrel-standin.desktop\n");

    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray content;
        // An empty string leaves the choice to the desktop; otherwise it is the desktop entry to
        // use.
        const char *application;
    } const cases[] = {
        {"notes.txt", "plain\n", ""},
        {"chosen.txt", "plain\n", "vendrel-standin.desktop"},
        // Its own handler would run it: the text/plain default gets it.
        {"run.sh", "#!/bin/sh\ntouch ran\n", ""},
        {"evil.desktop", "[Desktop Entry]\nType=Application\nExec=touch ran\n", ""},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        writeFile(path, c.content);
        // An empty result means the launch was accepted. The program may still be starting, so its
        // effect is waited for below.
        EXPECT_EQ(openEditCopy(path, QString::fromUtf8(c.application)), std::nullopt) << c.name;
        EXPECT_TRUE(waitUntil([&] { return readFile(path) == "opened by the stand-in"; }))
            << c.name;
    }
    // Had a copy been executed, its "touch ran" would have left this file in the working folder
    // the child inherits.
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("ran"))));
    // An entry that doesn't exist must come back as an error, not fall back to the default
    // handler.
    EXPECT_TRUE(openEditCopy(dir.filePath(QStringLiteral("notes.txt")),
                             QStringLiteral("no-such-app.desktop"))
                    .has_value());
}

TEST_F(Edit, AnOrdinaryUploadOntoAnEditedPathRefreshesItsSnapshot) {
    writeFile(r("shared.txt"), "first\n");
    const auto s = open(QStringLiteral("shared.txt"));
    ASSERT_TRUE(s);
    QTemporaryDir other;
    writeFile(other.filePath(QStringLiteral("shared.txt")), "uploaded by hand, longer\n");
    model->upload({other.filePath(QStringLiteral("shared.txt"))});
    // The uploaded text is 25 bytes against 6 for "first", so this size shows that the session has
    // taken note of the upload.
    ASSERT_TRUE(waitUntil([&] { return s->snapshot.size == std::uint64_t(25) && idle(); }));
    EXPECT_EQ(readFile(r("shared.txt")), "uploaded by hand, longer\n");
    // The metadata now agrees, so only the content check finds the change.
    app("inplace", s->localPath, "mine\n");
    // The local copy still stems from "first", so saving it would silently replace the manual
    // upload. The model has to ask instead.
    ASSERT_TRUE(waitUntil([&] { return model->editConflict() == s; }));
    EXPECT_FALSE(s->remoteDeleted);
    EXPECT_EQ(readFile(r("shared.txt")), "uploaded by hand, longer\n");
}

// A file the server will not let us read back is its own conflict.
struct EditAsUser : Edit {
    // Replaces the base set-up instead of calling it: root can read files whatever their mode, so
    // this fixture logs in as an ordinary user.
    void SetUp() override {
        NEED_USER();
        const Peers &p = PeersEnvironment::peers();
        home = p.userHome + QStringLiteral("/edit-unreadable");
        // The folder has a fixed name, so remains of an interrupted run are cleared first.
        QDir(home).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(home));
        const QByteArray user = p.user.toUtf8();
        const struct passwd *pw = ::getpwnam(user.constData());
        ASSERT_TRUE(pw);
        // getpwnam returns storage that later calls may overwrite, so the two ids are copied out
        // at once.
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        ASSERT_EQ(::chown(QFile::encodeName(home).constData(), uid, gid), 0);
        connectAs(settingsFor(p.sftpPort, p.user), home);
    }
    void TearDown() override {
        // Disconnects before the folder in use is deleted.
        Edit::TearDown();
        QDir(home).removeRecursively();
    }
    QString home;
    uid_t uid = 0;
    gid_t gid = 0;
};

TEST_F(EditAsUser, AContentCheckTheServerRefusesIsRemoteUnreadable) {
    const QString file = home + QStringLiteral("/locked.txt");
    writeFile(file, "readable\n");
    // The test process created the file, so it is handed to the logged-in user, who must be able
    // to read it for the first open.
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), uid, gid), 0);
    const auto s = open(QStringLiteral("locked.txt"));
    ASSERT_TRUE(s);
    ::chmod(QFile::encodeName(file).constData(), 0); // same size and time
    app("inplace", s->localPath, "mine\n");
    // With mode 0 the server can still report size and time, as that needs access only to the
    // folder. Reading the content fails, and the model must not take that for "unchanged".
    ASSERT_TRUE(waitUntil([&] { return model->editConflict() == s; }));
    EXPECT_TRUE(s->remoteUnreadable);
    EXPECT_FALSE(s->remoteDeleted);
    ::chmod(QFile::encodeName(file).constData(), 0600);
    // The mode is restored before the read; the old text shows that "mine" was never uploaded.
    EXPECT_EQ(readFile(file), "readable\n");
}

// The suffix goes before the last dot: "archive.tar.gz" splits into "archive.tar" and ".gz". A
// leading dot doesn't start an extension, so ".bashrc" gets the suffix at its end. Attempt 1 adds
// no number; attempt 3 gives "-local-3".
TEST(EditNames, ConflictCopiesKeepTheLastExtension) {
    struct Case {
        const char *name;
        int attempt;
        const char *copy;
    } const cases[] = {
        {"report.txt", 1, "report-local.txt"},  {"report.txt", 3, "report-local-3.txt"},
        {"Makefile", 1, "Makefile-local"},      {"archive.tar.gz", 1, "archive.tar-local.gz"},
        {".bashrc", 1, ".bashrc-local"},        {".config.json", 2, ".config-local-2.json"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SftpBrowserModel::conflictCopyName(QString::fromUtf8(c.name), c.attempt),
                  QString::fromUtf8(c.copy))
            << c.name;
}

// Copies whose own handler would run them never reach that handler.
TEST(EditNames, CopiesThatRunCodeAreKnown) {
    // Real files are needed because the check is given a path and some cases depend on content:
    // "run" has no extension and is known only by its first line, while "tool.sh" has no such line
    // and is known by its name.
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray content;
        bool runs;
    } const cases[] = {
        {"evil.desktop", "[Desktop Entry]\nType=Application\nExec=sh -c id\n", true},
        {"run", "#!/bin/sh\nid\n", true},
        {"tool.sh", "echo hi\n", true},
        {"app.jar", "PK\x03\x04", true},
        {"notes.txt", "just text\n", false},
        {"table.csv", "a,b\n1,2\n", false},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        writeFile(path, c.content);
        // The two plain files guard against the opposite error of treating ordinary documents as
        // programs.
        EXPECT_EQ(editCopyRunsCode(path), c.runs) << c.name;
    }
}

} // namespace
} // namespace vendrel::test
