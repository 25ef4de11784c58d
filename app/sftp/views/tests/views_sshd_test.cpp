// The browser view's questions against the built vendrel-session and
// OpenSSH's sshd on loopback: the host-key sheet, the edit-conflict and
// overwrite questions (each button and what it did on the server's disk,
// by SHA-256), and the remote-edit paths that only a real upload shows: a
// save during an upload, our own broken upload, a Keep Both that cannot
// write, and an edit folder that is not ours.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <map>

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/sftp/model/tests/sftp_sshd_peers.h"
#include "app/sftp/model/tests/sftp_test_support.h"
#include "app/sftp/panes/remote_pane.h"
#include "app/sftp/views/browser_sheets.h"
#include "app/sftp/views/question_sheet.h"
#include "app/sftp/views/sftp_browser_view.h"
#include "app/terminal/host_key_sheet.h"
#include "core/settings/preferences.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel::test {
namespace {

using Op = SftpHistoryEntry::Op;
using Choice = SftpBrowserModel::EditConflictChoice;

// The edit debounce is let go by hand; the model's other timers (the 60 s
// request time-outs) never fire.
class DebounceClock final : public SftpClock {
public:
    // callAfter() knows a debounce timer only by this delay, so it must equal the one the model
    // asks for. With another value debounces_ would stay empty and every save() would wait for
    // armed() in vain.
    static constexpr std::chrono::milliseconds kDebounce{400};
    // Time stands still: each call gives the same value, so nothing a test does can age a
    // timestamp.
    Duration now() const override { return now_; }
    // Each timer gets an id, but only a 400 ms one is stored. A 60 s request time-out gets its id
    // and its callback is dropped, so a slow machine can't trip it.
    int callAfter(std::chrono::milliseconds delay, std::function<void()> fire) override {
        // Counts up before use, so the first id is 1 and 0 is never handed out.
        const int id = ++next_;
        if (delay == kDebounce)
            debounces_.emplace(id, std::move(fire));
        return id;
    }
    // Erasing an id that isn't in the map does nothing, so the model may cancel a timer that was
    // dropped or has already fired.
    void cancel(int id) override { debounces_.erase(id); }
    bool armed() const { return !debounces_.empty(); }
    void fire() {
        // The map is emptied before any callback runs, because a callback may call callAfter() or
        // cancel() on this clock and would change the map under the loop. A timer armed by a
        // callback waits for the next fire().
        auto due = std::move(debounces_);
        debounces_.clear();
        // The map is ordered by id, so callbacks run in the order they were armed.
        for (auto &[id, f] : due)
            f();
    }

private:
    Duration now_ = std::chrono::hours(1);
    int next_ = 0;
    std::map<int, std::function<void()>> debounces_;
};

// Each test has its own folders, clock, model and window. The "remote" folder lies on this
// machine's disk and is also what sshd serves, so a test changes or checks the server's files
// directly, behind the model's back.
struct Browser : ::testing::Test {
    QTemporaryDir remote{QStringLiteral("/tmp/vendrel-views-remote-XXXXXX")};
    QTemporaryDir downloads{QStringLiteral("/tmp/vendrel-views-dl-XXXXXX")};
    QTemporaryDir local;
    std::shared_ptr<DebounceClock> clock = std::make_shared<DebounceClock>();
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SftpBrowserModel> model;
    // Declared after model and prefs, so at the end of a test it is destroyed before them; the
    // view inside was built with references to both.
    std::unique_ptr<QWidget> window;
    SftpBrowserView *view = nullptr;
    // Paths the model handed to its opener service. No application is started; open() takes a new
    // entry here as the sign that the download has finished and the local copy is ready.
    QStringList opened;

    // Full path of a name in the served folder. It is also the path the server knows, so it serves
    // both as a disk path and as the key into editSessions().
    QString r(const char *name) const { return remote.filePath(QString::fromUtf8(name)); }
    QString l(const char *name) const { return local.filePath(QString::fromUtf8(name)); }

    void SetUp() override {
        NEED_SSHD();
        start(downloads.path());
    }
    // Replaces the whole set of prefs, model, window and view, so a test may call it again after
    // disconnecting. With acceptKeys false it returns before showing the window or waiting for the
    // connection, which can't become ready until the test answers the host-key sheet. A failed
    // ASSERT in here leaves only this function, not the test that called it.
    void start(const QString &downloadsFolder, bool acceptKeys = true) {
        prefs = std::make_unique<Preferences>(
            QDir(qEnvironmentVariable("VN_TEST_STATE")).filePath(QStringLiteral("views-prefs.conf")));
        SftpBrowserModel::Services services;
        // Shared with the fixture, so that save() can fire the very timers this model arms.
        services.clock = clock;
        services.opener = [this](const QString &path, const QString &) { opened << path; };
        services.downloadsFolder = downloadsFolder;
        model = std::make_unique<SftpBrowserModel>(asRoot(PeersEnvironment::peers().sftpPort),
                                                   QStringLiteral("t"), std::move(services));
        if (acceptKeys)
            acceptHostKeys(*model);
        window = std::make_unique<QWidget>();
        window->resize(900, 560);
        view = new SftpBrowserView(*model, *prefs, window.get());
        // The window has no layout, so the view is given its size by hand.
        view->resize(window->size());
        if (!acceptKeys)
            return;
        window->show();
        ASSERT_TRUE(waitReady(*model)) << model->phaseName().toStdString();
        list();
        model->openLocalFolder(local.path());
    }
    // Reads the remote folder anew and returns once the callback has come, so that entries()
    // reflects what is on the disk now.
    void list() {
        bool listed = false;
        model->openRemoteFolder(remote.path(), [&] { listed = true; });
        ASSERT_TRUE(waitUntil([&] { return listed; }));
    }
    void TearDown() override {
        // The model is null when SetUp ended before start() ran; googletest calls TearDown even
        // then.
        if (model)
            model->disconnect();
    }
    // Lists first, since tests rewrite files behind the model and an old entry would carry an old
    // size. A missing name marks the test as failed and gives an empty entry, but does not stop
    // the test.
    SftpEntry entry(const char *name) {
        list();
        for (const SftpEntry &e : model->entries())
            if (e.name == QString::fromUtf8(name))
                return e;
        ADD_FAILURE() << "no remote entry " << name;
        return {};
    }
    // Starts a remote edit and waits until the opener has been called. The result is null if the
    // model holds no session for the path, so callers assert on it. EXPECT is used because ASSERT
    // can't return from a function with a result.
    std::shared_ptr<RemoteEditSession> open(const char *name) {
        const qsizetype before = opened.size();
        model->editRemoteFile(entry(name));
        EXPECT_TRUE(waitUntil([&] { return opened.size() > before; }));
        return model->editSessions().value(r(name));
    }
    // The local application saves: the watcher's event, then the debounce.
    void save(const QString &path, const QByteArray &text) {
        // The write only starts things off: the watcher's event arrives through the event loop and
        // arms the debounce. Firing before that would run nothing, and the save would never go up.
        writeFile(path, text);
        ASSERT_TRUE(waitUntil([&] { return clock->armed(); })) << "the watcher saw the save";
        clock->fire();
    }
    // Counts history entries of one kind, whether running, done or stopped: a cancelled upload
    // counts too.
    int rows(Op op) const {
        int n = 0;
        for (const SftpHistoryEntry &h : model->history())
            n += h.op == op;
        return n;
    }
    // True when no transfer is running and no request awaits its answer. Tests join it to a check
    // of the disk, because the last bytes can be in the file before the model has dealt with the
    // server's reply.
    bool idle() const {
        for (const SftpHistoryEntry &h : model->history())
            if (h.isRunning())
                return false;
        return model->requestsInFlight() == 0;
    }
    // The state of the session, the clock and the history as text for a failure message. It is
    // streamed into an assertion, so it is built only when that assertion fails.
    std::string describe(const std::shared_ptr<RemoteEditSession> &s) const {
        QString out = QStringLiteral("syncing=%1 pending=%2 conflicted=%3 inflight=%4 armed=%5 banner=%6\n")
                          .arg(s->syncing).arg(s->savePending).arg(s->conflicted).arg(model->requestsInFlight())
                          .arg(clock->armed()).arg(model->errorBanner().value_or(QString()));
        for (const SftpHistoryEntry &h : model->history())
            out += QStringLiteral("%1 %2 %3/%4 %5\n").arg(QLatin1String(sftpHistoryOpName(h.op)), h.name)
                       .arg(h.done).arg(h.total).arg(int(h.state.kind));
        return out.toStdString();
    }
    // Looked up on each call, not kept: a null result is how the tests see that no question is
    // open.
    QuestionSheet *conflictSheet() const { return view->sheets()->conflictSheet(); }
    QuestionSheet *overwriteSheet() const { return view->sheets()->overwriteSheet(); }
    // Button texts in the sheet's own order, so a comparison checks which answers are offered and
    // how they are arranged.
    QStringList titles(QuestionSheet *sheet) const {
        QStringList out;
        for (QPushButton *b : sheet->buttons())
            out << b->text();
        return out;
    }
    // A conflict on `name`: the server's file changed beside a local save.
    void conflictOn(const std::shared_ptr<RemoteEditSession> &s, const char *name, const QByteArray &theirs,
                    const QByteArray &mine) {
        // The server's file must change before the local save. The other way round the upload
        // could run first and find nothing to ask about. Callers pass a text of a new length each
        // time, so the size differs even if both writes fall within the same second.
        writeFile(r(name), theirs);
        save(s->localPath, mine);
        ASSERT_TRUE(waitUntil([&] { return conflictSheet() != nullptr; }));
    }
};

// First in this binary: the state folder has no host key yet.
TEST_F(Browser, TheHostKeySheetClosesOnlyByItsAnswer) {
    model->disconnect();
    start(downloads.path(), false);
    // The known-hosts store is the test's own: forget what SetUp accepted.
    QDir(qEnvironmentVariable("XDG_DATA_HOME")).removeRecursively();
    // start() returned before showing the window, and nothing answers the key for us, so the sheet
    // itself has to appear.
    window->show();
    ASSERT_TRUE(waitUntil([&] { return view->sheets()->hostKeySheet() != nullptr; }))
        << model->phaseName().toStdString();
    auto *sheet = qobject_cast<HostKeySheet *>(view->sheets()->hostKeySheet());
    ASSERT_TRUE(sheet);
    sheet->close(); // closing the window: Cancel, the connection is abandoned
    // Either phase will do: what counts is that the attempt is over and that both the pending key
    // and its sheet are gone.
    ASSERT_TRUE(waitUntil([&] { return model->phase().is(SftpPhase::Kind::failed) ||
                                       model->phase().is(SftpPhase::Kind::ended); }));
    EXPECT_FALSE(model->hostKey());
    EXPECT_FALSE(view->sheets()->hostKeySheet());

    // Closing the sheet must not have stored the key: the new connection asks again, and only the
    // accept button lets it become ready.
    static_cast<TerminalSftpModel &>(*model).reconnect();
    ASSERT_TRUE(waitUntil([&] { return view->sheets()->hostKeySheet() != nullptr; }));
    qobject_cast<HostKeySheet *>(view->sheets()->hostKeySheet())->acceptButton()->click();
    ASSERT_TRUE(waitReady(*model)) << model->phaseName().toStdString();
    EXPECT_FALSE(view->sheets()->hostKeySheet());
}

TEST(ConflictMessages, ThreeCasesNameTheRemotePath) {
    // Built by hand with no server: the message depends only on the session's remote path and
    // flags.
    RemoteEditSession s(QStringLiteral("/srv/notes.txt"), QStringLiteral("/x"), {});
    EXPECT_EQ(editConflictMessage(s),
              QStringLiteral("/srv/notes.txt changed on the server since you opened it. Upload your changes anyway?"));
    s.remoteUnreadable = true;
    EXPECT_EQ(editConflictMessage(s), QStringLiteral("/srv/notes.txt can't be read on the server to check for "
                                                     "changes. Upload your changes anyway?"));
    // remoteUnreadable is still set from the case before, so this also checks that a deletion wins
    // over an unreadable file.
    s.remoteDeleted = true;
    EXPECT_EQ(editConflictMessage(s),
              QStringLiteral("/srv/notes.txt was deleted on the server. Upload your local copy to recreate it?"));
    // The message gives the number of names, here 3, and not the names; only the direction changes
    // between the two checks.
    OverwritePrompt p{OverwritePrompt::Direction::upload, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}};
    EXPECT_EQ(overwriteMessage(p), QStringLiteral("3 item(s) already exist in the remote folder."));
    p.direction = OverwritePrompt::Direction::download;
    EXPECT_EQ(overwriteMessage(p), QStringLiteral("3 item(s) already exist in the local folder."));
}

TEST_F(Browser, TheConflictQuestionsButtonsDoWhatTheySay) {
    // One session goes through all three conflicts, each starting from what the answer before it
    // left on the server. Keep Both has to come last because it ends the session.
    writeFile(r("report.txt"), "server v1\n");
    const auto s = open("report.txt");
    ASSERT_TRUE(s);

    // Upload Anyway: our copy goes up over theirs.
    conflictOn(s, "report.txt", "their change, longer\n", "mine 1\n");
    QuestionSheet *q = conflictSheet();
    EXPECT_EQ(q->titleLabel()->text(), QStringLiteral("Remote file changed"));
    EXPECT_EQ(q->messageLabel()->text(), r("report.txt") + QStringLiteral(" changed on the server since you opened "
                                                                          "it. Upload your changes anyway?"));
    // The extra parentheses keep the macro from splitting the list at its commas.
    EXPECT_EQ(titles(q), (QStringList{QStringLiteral("Upload Anyway"), QStringLiteral("Reload Remote"),
                                      QStringLiteral("Keep Both"), QStringLiteral("Stop Editing")}));
    EXPECT_EQ(q->windowModality(), Qt::WindowModal);
    saveWidgetPicture(*q, QStringLiteral("edit-conflict"));
    q->button(QStringLiteral("Upload Anyway"))->click();
    // Waiting for idle() as well keeps the next conflict from starting while this upload is still
    // being finished.
    ASSERT_TRUE(waitUntil([&] { return sha256(r("report.txt")) == sha256Of("mine 1\n") && idle(); }));
    EXPECT_FALSE(conflictSheet());

    // Reload Remote: theirs replaces our copy; the server is untouched.
    conflictOn(s, "report.txt", "their second change, longer still\n", "mine 2\n");
    conflictSheet()->button(QStringLiteral("Reload Remote"))->click();
    // The local copy is watched here, since the server's file already has this text and could not
    // show that the reload took place.
    ASSERT_TRUE(waitUntil([&] { return readFile(s->localPath) == "their second change, longer still\n" && idle(); }));
    EXPECT_EQ(sha256(r("report.txt")), sha256Of("their second change, longer still\n"));

    // Keep Both: our version beside the download folder's, the session ends.
    conflictOn(s, "report.txt", "their third change, the longest of them all\n", "mine 3\n");
    conflictSheet()->button(QStringLiteral("Keep Both"))->click();
    ASSERT_TRUE(waitUntil([&] { return model->editSessions().isEmpty(); }));
    // The suffix goes before the extension: report.txt is kept as report-local.txt.
    const QString kept = downloads.filePath(QStringLiteral("report-local.txt"));
    EXPECT_EQ(sha256(kept), sha256Of("mine 3\n"));
    EXPECT_EQ(sha256(r("report.txt")), sha256Of("their third change, the longest of them all\n"));
    EXPECT_FALSE(conflictSheet());
    // Where our version went is good news: the notice strip says it, the
    // red error banner stays hidden. The history strip gathers changes for
    // a moment before it redraws: the picture shows what the model holds.
    view->strip()->syncNow();
    EXPECT_EQ(view->strip()->rows().size(), model->history().size());
    saveWidgetPicture(*window, QStringLiteral("keep-both-saved"));
    auto *pane = qobject_cast<SftpRemotePane *>(view->remotePane());
    ASSERT_TRUE(pane);
    EXPECT_FALSE(model->errorBanner().has_value());
    EXPECT_EQ(model->editNotice(), QStringLiteral("Your version was saved as ") + kept);
    EXPECT_FALSE(pane->errorStrip()->isVisible());
    ASSERT_TRUE(pane->noticeStrip()->isVisible());
    EXPECT_EQ(pane->noticeStrip()->findChild<QLabel *>()->text(), QStringLiteral("Your version was saved as ") + kept);
}

TEST_F(Browser, ADeletedFileOffersNoReloadAndClosingTheQuestionStopsEditing) {
    writeFile(r("gone.txt"), "here\n");
    const auto s = open("gone.txt");
    ASSERT_TRUE(s);
    // Removed behind the model's back. conflictOn() can't be used here, as it would write the file
    // again.
    QFile::remove(r("gone.txt"));
    save(s->localPath, "still mine\n");
    ASSERT_TRUE(waitUntil([&] { return conflictSheet() != nullptr; }));
    EXPECT_EQ(titles(conflictSheet()), (QStringList{QStringLiteral("Upload Anyway"), QStringLiteral("Keep Both"),
                                                    QStringLiteral("Stop Editing")}));
    EXPECT_EQ(conflictSheet()->messageLabel()->text(),
              r("gone.txt") + QStringLiteral(" was deleted on the server. Upload your local copy to recreate it?"));
    // The pointer turns null when the dialog is destroyed, so the wait below tells a deleted sheet
    // from one that is merely hidden.
    QPointer<QDialog> sheet(conflictSheet());
    sheet->close(); // the window's close box: Stop Editing
    ASSERT_TRUE(waitUntil([&] { return model->editSessions().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return sheet.isNull(); }));
    EXPECT_FALSE(QFileInfo::exists(r("gone.txt")));
    // Stopped: a later save stays local.
    writeFile(s->localPath, "after the end\n");
    QCoreApplication::processEvents();
    EXPECT_FALSE(clock->armed());
    EXPECT_FALSE(QFileInfo::exists(r("gone.txt")));
}

TEST_F(Browser, TheOverwriteQuestionsButtonsAndWhatReachesTheServer) {
    for (const char *n : {"a.txt", "b.txt", "c.txt"}) {
        // The text names both side and file, "theirs a.txt" against "mine a.txt", so the content
        // alone shows whose copy ended up where.
        writeFile(r(n), QByteArray("theirs ") + n);
        writeFile(l(n), QByteArray("mine ") + n);
    }
    writeFile(l("new.txt"), "only mine");
    const QStringList all{l("a.txt"), l("b.txt"), l("c.txt")};

    // Closing the question is Cancel: nothing is written.
    model->uploadWithOverwriteCheck(all);
    ASSERT_TRUE(waitUntil([&] { return overwriteSheet() != nullptr; }));
    QuestionSheet *q = overwriteSheet();
    EXPECT_EQ(q->titleLabel()->text(), QStringLiteral("Already exists"));
    EXPECT_EQ(q->messageLabel()->text(), QStringLiteral("3 item(s) already exist in the remote folder."));
    EXPECT_EQ(titles(q), (QStringList{QStringLiteral("Replace"), QStringLiteral("Skip Existing"),
                                      QStringLiteral("Cancel")}));
    EXPECT_FALSE(q->button(QStringLiteral("Replace"))->isDefault()) << "a destructive answer is never the default";
    saveWidgetPicture(*q, QStringLiteral("overwrite"));
    q->close();
    // Once the sheet has gone, idle() rules out an upload still on its way, so the unchanged file
    // below means that none was made.
    ASSERT_TRUE(waitUntil([&] { return !overwriteSheet() && idle(); }));
    EXPECT_EQ(readFile(r("a.txt")), "theirs a.txt");

    // Skip Existing: only the new name goes up.
    model->uploadWithOverwriteCheck({l("a.txt"), l("new.txt")});
    // Two files are offered but only a.txt is on the server, so the question counts 1.
    ASSERT_TRUE(waitUntil([&] { return overwriteSheet() != nullptr; }));
    EXPECT_EQ(overwriteSheet()->messageLabel()->text(), QStringLiteral("1 item(s) already exist in the remote folder."));
    overwriteSheet()->button(QStringLiteral("Skip Existing"))->click();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(r("new.txt")) && idle(); }));
    EXPECT_EQ(sha256(r("new.txt")), sha256Of("only mine"));
    EXPECT_EQ(readFile(r("a.txt")), "theirs a.txt");

    // Replace: ours over theirs.
    model->uploadWithOverwriteCheck(all);
    ASSERT_TRUE(waitUntil([&] { return overwriteSheet() != nullptr; }));
    overwriteSheet()->button(QStringLiteral("Replace"))->click();
    // c.txt alone would not prove the other two are done; idle() covers them whatever the order of
    // the uploads.
    ASSERT_TRUE(waitUntil([&] { return sha256(r("c.txt")) == sha256Of("mine c.txt") && idle(); }));
    for (const char *n : {"a.txt", "b.txt", "c.txt"})
        EXPECT_EQ(sha256(r(n)), sha256Of(QByteArray("mine ") + n)) << n;

    // The other way the question names the local folder.
    writeFile(r("a.txt"), "theirs again");
    // The replace above left the same text on both sides. The server's copy has just been given a
    // new one, or the hash below would match without any download.
    model->downloadWithOverwriteCheck({entry("a.txt")});
    ASSERT_TRUE(waitUntil([&] { return overwriteSheet() != nullptr; }));
    EXPECT_EQ(overwriteSheet()->messageLabel()->text(), QStringLiteral("1 item(s) already exist in the local folder."));
    overwriteSheet()->button(QStringLiteral("Replace"))->click();
    ASSERT_TRUE(waitUntil([&] { return sha256(l("a.txt")) == sha256Of("theirs again") && idle(); }));
}

// -- remote-edit paths ------------------------------------------------------------------------

TEST_F(Browser, ASaveDuringARunningUploadGoesUpAfterIt) {
    // The file starts small so that opening it is quick; only the save is made large.
    writeFile(r("big.bin"), "small\n");
    const auto s = open("big.bin");
    ASSERT_TRUE(s);
    // 64 << 20 is 67,108,864 bytes, enough to keep the first upload busy while the second save is
    // made.
    const QByteArray big(64 << 20, 'b');
    save(s->localPath, big);
    // The next save arrives while the first one's bytes are on their way.
    ASSERT_TRUE(waitUntil([&] { return rows(Op::editSave) == 1; }));
    save(s->localPath, "the second save\n");
    EXPECT_TRUE(model->history().last().isRunning()) << "the first upload is still running";
    // The second save is only noted while an upload runs; its own row appears after the first has
    // ended, which is why the last row above is still the first upload.
    EXPECT_TRUE(s->savePending);
    // Two rows mean the second upload has begun, idle() that it has ended, and a cleared syncing
    // that the session has taken note of it.
    ASSERT_TRUE(waitUntil([&] { return rows(Op::editSave) == 2 && idle() && !s->syncing; }, 30000))
        << describe(s);
    EXPECT_EQ(sha256(r("big.bin")), sha256Of("the second save\n"));
    // The first upload changed the server's file as well, and that must not be taken for someone
    // else's change.
    EXPECT_FALSE(model->editConflict());
    for (const SftpHistoryEntry &h : model->history())
        EXPECT_EQ(h.state, SftpHistoryEntry::State::done()) << sftpHistoryOpName(h.op);
    // The rows knew their sizes, so the strip showed the bar and the size.
    ASSERT_EQ(model->history().size(), 3);
    // "small\n" is 6 bytes.
    EXPECT_EQ(model->history().at(0).total, 6u) << "editOpen";
    EXPECT_EQ(model->history().at(1).total, std::uint64_t(big.size())) << "the first save";
    // All of the first save was sent, although the local file was cut to 16 bytes while the upload
    // ran.
    EXPECT_EQ(model->history().at(1).done, std::uint64_t(big.size()));
    EXPECT_EQ(model->history().at(2).total, 16u) << "the second save";
}

TEST_F(Browser, AfterOurOwnBrokenUploadTheNextSaveUploadsAgain) {
    writeFile(r("data.bin"), "original\n");
    const auto s = open("data.bin");
    ASSERT_TRUE(s);
    const QByteArray big(64 << 20, 'd');
    save(s->localPath, big);
    // Stopped part way: the helper had already cut the server's file.
    ASSERT_TRUE(waitUntil([&] {
        // The cancel is made inside the wait so that it hits a running upload. With done above 0,
        // bytes have already gone out, so the server's file is no longer the original.
        for (const SftpHistoryEntry &h : model->history())
            if (h.op == Op::editSave && h.isRunning() && h.done > 0) {
                model->cancelTransfer(h.id);
                // Leaves the loop at once, as cancelling may change the history being walked.
                return true;
            }
        return false;
    }, 60000));
    ASSERT_TRUE(waitUntil([&] { return idle() && !s->syncing; }, 60000));
    // Set after the broken upload and empty again after the next good one, as the end of this test
    // checks.
    ASSERT_TRUE(s->failedUploadAttrs.has_value());
    EXPECT_NE(sha256(r("data.bin")), sha256Of(big));
    EXPECT_NE(sha256(r("data.bin")), sha256Of("original\n")) << "the server holds the broken upload";

    // Not a foreign change: the next save simply goes up, no question.
    save(s->localPath, "saved again\n");
    // The cancelled upload keeps its row, so the retry makes it two.
    ASSERT_TRUE(waitUntil([&] { return rows(Op::editSave) == 2 && idle() && !s->syncing; }, 60000));
    EXPECT_EQ(sha256(r("data.bin")), sha256Of("saved again\n"));
    EXPECT_FALSE(model->editConflict());
    EXPECT_FALSE(s->failedUploadAttrs.has_value());
}

TEST_F(Browser, AKeepBothThatCannotWriteReturnsTheConflict) {
    // A file where the downloads folder should be: nothing can be made in it.
    model->disconnect();
    // A path below a regular file can't be created even by root, whom permission bits would not
    // stop.
    const QString blocked = downloads.filePath(QStringLiteral("not-a-folder"));
    writeFile(blocked, "x");
    start(blocked);
    writeFile(r("keep.txt"), "server\n");
    const auto s = open("keep.txt");
    ASSERT_TRUE(s);
    conflictOn(s, "keep.txt", "their change, longer\n", "mine\n");
    // Cleared first, so that a banner seen after the click can only come from the failed Keep
    // Both.
    model->setErrorBanner(std::nullopt);
    conflictSheet()->button(QStringLiteral("Keep Both"))->click();
    // Checked straight after the click with no wait: the failure has to be dealt with before
    // click() returns.
    EXPECT_TRUE(s->conflicted) << "the conflict stays";
    EXPECT_TRUE(model->errorBanner().has_value());
    EXPECT_EQ(model->editSessions().value(r("keep.txt")), s) << "still editing";
    // The model's own list of edits must agree with the session object.
    EXPECT_TRUE(model->edits().value(r("keep.txt")).conflicted);
    EXPECT_EQ(sha256(r("keep.txt")), sha256Of("their change, longer\n"));
    // Asked again on the next save.
    save(s->localPath, "mine, again\n");
    ASSERT_TRUE(waitUntil([&] { return conflictSheet() != nullptr; }));
}

TEST_F(Browser, AnEditFolderSomeoneElseOwnsIsRefused) {
    writeFile(r("a.txt"), "a\n");
    const auto s = open("a.txt");
    ASSERT_TRUE(s);
    // Ends the first edit, so that the next one has to go through the folder again instead of
    // finding an open session.
    model->stopEditing(s);
    const QString folder = model->editFolder();
    // Kept in a variable because constData() points into it and both chown calls use it.
    const QByteArray path = QFile::encodeName(folder);
    // Giving a folder to another user takes root rights; without them the test stops here.
    ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0) << "a real folder, not a link, owned by nobody";
    model->setErrorBanner(std::nullopt);
    model->editRemoteFile(entry("a.txt"));
    ASSERT_TRUE(waitUntil([&] { return model->errorBanner().has_value(); }));
    EXPECT_TRUE(model->errorBanner()->contains(folder));
    EXPECT_TRUE(model->editSessions().isEmpty());
    // Still the one path from the first open: the refused edit never reached the opener.
    EXPECT_EQ(opened.size(), 1);
    ASSERT_EQ(::chown(path.constData(), ::geteuid(), ::getegid()), 0);
    // Ours again: editing works.
    EXPECT_TRUE(open("a.txt"));
}

} // namespace
} // namespace vendrel::test
