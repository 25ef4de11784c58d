// The panes over the real model with the built vendrel-session against
// OpenSSH's sshd on loopback: both sides are folders of this machine, so
// what a gesture did is checked on the disk. Drops, the delete alert, the
// large-file alert, the remote selection across folders, the local menu's
// targets, the drag-out download, drags started by the mouse and dropped
// on the other pane, and the editing-stopped notice after a lost server.
#include <signal.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/sftp/model/tests/sftp_sshd_peers.h"
#include "app/sftp/model/tests/sftp_test_support.h"
#include "app/sftp/panes/drag_out.h"
#include "app/sftp/panes/local_pane.h"
#include "app/sftp/panes/pane_dialogs.h"
#include "app/sftp/panes/pane_list_view.h"
#include "app/sftp/panes/pane_rows.h"
#include "app/sftp/panes/remote_pane.h"
#include "app/common/theme_appearance.h"
#include "core/base/xdg_paths.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel::test {
namespace {

using namespace Qt::StringLiterals;
using Op = SftpHistoryEntry::Op;

// A drag that enters the pane and drops there, as the platform sends it.
bool dropOn(QWidget &pane, const QMimeData *data) {
    // The enter comes first because its answer decides whether a drop follows, and the pane
    // chooses by the mime data it carries.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &enter);
    // A refused enter counts as a refused drop, and no drop event is sent, just as a user can't
    // drop on a widget that showed no interest.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&pane, &drop);
    return drop.isAccepted();
}

// Presses on `row` of a pane's list and moves past the drag distance with
// the button held, as a user starts a drag. The platform's drag returns at
// once offscreen and the QDrag is only deleted later, so the one the pane
// made is still there to read.
QDrag *dragRow(QWidget &pane, SftpPaneListView *list, int row) {
    // Item views take their mouse events on the viewport, and visualRect() answers in viewport
    // coordinates, so both the press and the move go there.
    QWidget *viewport = list->viewport();
    const QPoint from = list->visualRect(list->model()->index(row, 0)).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    // The extra 4 pixels make the move exceed the threshold for certain: with a drag distance of
    // 10 the pointer goes 14 right and 2 down.
    const QPoint to = from + QPoint(QApplication::startDragDistance() + 4, 2);
    // Built by hand so that the event's held buttons include the left one while the button that
    // caused it is none, which is what a move during a drag looks like.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    // Null when the move started no drag, which the ".." checks rely on. Because the drag is
    // deleted later, callers copy out what they still need before they wait on the event loop.
    QDrag *drag = pane.findChild<QDrag *>();
    // The release ends the press, so the next gesture on this list doesn't begin with a button
    // still down.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    return drag;
}

// Data of another type gives an empty list, so comparing the names also checks that the drag
// carries our entries and not just file URLs.
QStringList namesOf(const QMimeData *data) {
    QStringList out;
    if (const auto *ours = qobject_cast<const SftpEntryMimeData *>(data))
        for (const SftpEntry &e : ours->entries())
            out << e.name;
    return out;
}

// Reads the child list that Linux keeps for the main thread of `pid`. The pids are separated by
// spaces, so "412 415 " splits into two numbers and an empty piece that is skipped. A file that
// can't be opened gives an empty list, which the caller has to check for.
QList<pid_t> childrenOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<pid_t> out;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &w : f.readAll().split(' '))
            if (!w.trimmed().isEmpty())
                out << pid_t(w.trimmed().toInt());
    return out;
}

// Gives each test two fresh folders and a connected model showing the local one; the test opens
// the remote folder itself once its files are written. Panes are locals of the test bodies and
// refer to this model, so they are gone before the fixture releases it.
class Panes : public ::testing::Test {
protected:
    // Built in SetUp and not here, since it needs the port of the running sshd.
    std::unique_ptr<SftpBrowserModel> model;
    QTemporaryDir remote{u"/tmp/vendrel-panes-remote-XXXXXX"_s};
    QTemporaryDir local{u"/tmp/vendrel-panes-local-XXXXXX"_s};
    // Paths handed to the opener, in order. Its size tells how many files reached the point of
    // being opened, and last() is the local copy of the newest.
    QStringList opened;

    // The result serves both as the path on the server and as the path on this disk, so one helper
    // is enough for gestures and for checks.
    QString r(const QString &name) const { return remote.filePath(name); }
    QString l(const QString &name) const { return local.filePath(name); }

    void SetUp() override {
        NEED_SSHD();
        SftpBrowserModel::Services services;
        // Stands in for starting an editor: the path is recorded and no program is launched.
        services.opener = [this](const QString &path, const QString &) { opened << path; };
        model = std::make_unique<SftpBrowserModel>(asRoot(PeersEnvironment::peers().sftpPort), u"t"_s,
                                                   std::move(services));
        // Set up before connect(), so that a host key question raised during the handshake finds
        // its answer ready.
        acceptHostKeys(*model);
        model->connect();
        // connect() only begins the work. A fatal failure here keeps the test body from running on
        // a model that isn't ready.
        ASSERT_TRUE(waitReady(*model)) << model->phaseName().toStdString();
        model->openLocalFolder(local.path());
    }
    bool idle() const { return modelIdle(*model); }
    // Gestures only start transfers, so tests call this before they look at the disk. The limit is
    // 120 seconds, and false means that the model was still busy by then.
    bool settle() { return waitUntil([this] { return idle(); }, 120000); }
    bool openRemote(const QString &path) { return openRemoteAndWait(*model, path); }
    SftpEntry entry(const QString &name) const { return remoteEntry(*model, name); }
    // Counts history rows by operation alone, whatever their outcome, so a test that cares about
    // the result checks the file as well.
    qsizetype rowsOf(Op op) const {
        return std::count_if(model->history().begin(), model->history().end(),
                             [op](const SftpHistoryEntry &h) { return h.op == op; });
    }
};

TEST_F(Panes, EachDroppedLocalFileIsOneUploadAndOurOwnEntriesUploadNothing) {
    writeFile(l(u"one.txt"_s), "first");
    writeFile(l(u"two.txt"_s), "second");
    ASSERT_TRUE(openRemote(remote.path()));
    SftpRemotePane pane(*model);
    pane.resize(500, 300);
    pane.show();

    QMimeData files;
    // Both files travel in one drop, so the count of two below shows that the pane splits the list
    // into separate uploads.
    files.setUrls({QUrl::fromLocalFile(l(u"one.txt"_s)), QUrl::fromLocalFile(l(u"two.txt"_s))});
    EXPECT_TRUE(dropOn(pane, &files));
    ASSERT_TRUE(settle());
    EXPECT_EQ(readFile(r(u"one.txt"_s)), "first");
    EXPECT_EQ(readFile(r(u"two.txt"_s)), "second");
    EXPECT_EQ(rowsOf(Op::upload), 2) << "one upload per dropped file";

    // Rows dragged from a remote pane carry our type: nothing is uploaded,
    // even when they also carry a file URL.
    const qsizetype before = model->history().size();
    SftpEntryMimeData ours(model.get(), {entry(u"one.txt"_s)});
    ours.setUrls({QUrl::fromLocalFile(l(u"one.txt"_s))});
    EXPECT_FALSE(pane.dropData(&ours));
    // No wait is needed for this check: the refusal is read from the return value, and a started
    // upload would show as a new row.
    EXPECT_EQ(model->history().size(), before);
}

TEST_F(Panes, TheDeleteAlertDeletesOnlyAfterItsDestructiveButton) {
    for (const char *n : {"x", "y", "z"})
        writeFile(r(QString::fromLatin1(n)), n);
    ASSERT_TRUE(openRemote(remote.path()));
    SftpRemotePane pane(*model);
    pane.clickEntry(u"x"_s, Qt::NoModifier);
    // Shift extends the selection from x to y. The file z sorts after both and stays outside,
    // which makes it the witness that only selected rows go.
    pane.clickEntry(u"y"_s, Qt::ShiftModifier);
    pane.deleteButton()->click();
    // The click returns while the alert is still open, so the test can inspect the disk before it
    // answers.
    auto *alert = qobject_cast<SftpConfirmAlert *>(pane.openDialog());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), u"Delete 2 item(s) from the server? This cannot be undone."_s);
    EXPECT_TRUE(QFileInfo::exists(r(u"x"_s))) << "nothing goes before the answer";
    alert->actionButton()->click();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(QFileInfo::exists(r(u"x"_s)));
    EXPECT_FALSE(QFileInfo::exists(r(u"y"_s)));
    EXPECT_TRUE(QFileInfo::exists(r(u"z"_s)));
}

TEST_F(Panes, AFolderChangeClearsTheRemoteSelectionSoDeleteNeverHitsANamesake) {
    QDir(remote.path()).mkdir(u"a"_s);
    QDir(remote.path()).mkdir(u"b"_s);
    writeFile(r(u"a/same"_s), "a");
    writeFile(r(u"b/same"_s), "b");
    ASSERT_TRUE(openRemote(r(u"a"_s)));
    SftpRemotePane pane(*model);
    pane.clickEntry(u"same"_s, Qt::NoModifier);
    EXPECT_TRUE(pane.deleteButton()->isEnabled());
    // Entering b by a double click on "..", then on "b".
    pane.openEntry(entry(u".."_s));
    // Waits for the path and then for an idle model, because the row of b can only be looked up
    // once the parent's listing is in.
    ASSERT_TRUE(waitUntil([&] { return model->remotePath() == remote.path(); }));
    ASSERT_TRUE(settle());
    // A double click on the row of b, then Return on the row of "..".
    pane.resize(400, 300);
    pane.show();
    // Remote rows are keyed by plain name, while the local pane's rows are keyed by full path. A
    // key without a row gives a negative number, hence the check before it is used as an index.
    const int rowOfB = pane.rows()->rowOfKey(u"b"_s);
    ASSERT_GE(rowOfB, 0);
    QTest::mouseDClick(pane.list()->viewport(), Qt::LeftButton, {},
                       pane.list()->visualRect(pane.rows()->index(rowOfB)).center());
    ASSERT_TRUE(waitUntil([&] { return model->remotePath() == r(u"b"_s); }));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(pane.selectedEntries().isEmpty());
    EXPECT_FALSE(pane.deleteButton()->isEnabled());
    // Called directly to get past the disabled button: the method itself has to do nothing when
    // the selection is empty.
    pane.deleteSelected();
    EXPECT_FALSE(pane.openDialog());
    EXPECT_TRUE(QFileInfo::exists(r(u"b/same"_s)));
    // Row 0 is "..". The click makes it the current row, which is the one that Return then opens.
    QTest::mouseClick(pane.list()->viewport(), Qt::LeftButton, {},
                      pane.list()->visualRect(pane.rows()->index(0)).center());
    QTest::keyClick(pane.list(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return model->remotePath() == remote.path(); }));
}

TEST_F(Panes, OnlyFilesAboveFiftyMebibytesAskBeforeEditingAndALinkIsEditedNotEntered) {
    // The limit is 50 * 1024 * 1024 = 52428800 bytes. A file of exactly that size opens at once,
    // and one byte more brings up the question, so the two sizes pin the comparison to "greater
    // than".
    for (const auto &[name, size] : {std::pair{"edge.bin", 52428800ll}, std::pair{"big.bin", 52428801ll}}) {
        QFile f(r(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size)); // sparse
    }
    QDir(remote.path()).mkdir(u"dir"_s);
    writeFile(r(u"dir/inside"_s), "in");
    // A symbolic link whose target is a file in another folder: entering it as a folder would
    // change the remote path, while editing it has to yield the target's content.
    ASSERT_TRUE(QFile::link(r(u"dir/inside"_s), r(u"to-file"_s)));
    ASSERT_TRUE(openRemote(remote.path()));
    SftpRemotePane pane(*model);

    pane.openEntry(entry(u"edge.bin"_s));
    EXPECT_FALSE(pane.openDialog());
    // The opener runs after the download, so the wait is long enough for 50 MiB to cross the
    // connection.
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }, 120000));
    EXPECT_TRUE(opened.last().endsWith(u"/edge.bin"_s));

    pane.openEntry(entry(u"big.bin"_s));
    auto *alert = qobject_cast<SftpConfirmAlert *>(pane.openDialog());
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), u"Edit large file?"_s);
    alert->cancelButton()->click();
    ASSERT_TRUE(settle());
    // The count is read only after the model settled, so a download started in spite of Cancel
    // would have had time to reach the opener.
    EXPECT_EQ(opened.size(), 1) << "Cancel opens nothing";
    // The same question guards this second way in, so the size check isn't tied to the double
    // click alone.
    pane.openInEditor(entry(u"big.bin"_s));
    alert = qobject_cast<SftpConfirmAlert *>(pane.openDialog());
    ASSERT_TRUE(alert);
    alert->actionButton()->click();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }, 120000));
    EXPECT_TRUE(opened.last().endsWith(u"/big.bin"_s));

    // A link (to a file here) opens for editing, never as a folder.
    pane.openEntry(entry(u"to-file"_s));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 3; }, 120000));
    EXPECT_EQ(model->remotePath(), remote.path());
    // The bytes come from dir/inside, which shows that the link was followed to its target.
    EXPECT_EQ(readFile(opened.last()), "in");
    ASSERT_TRUE(settle());
}

TEST_F(Panes, LocalMenusActOnTheSelectionOnlyWhenTheRowIsInItAndTakeOnlyOurEntries) {
    for (const char *n : {"a", "b", "c"})
        writeFile(l(QString::fromLatin1(n)), n);
    // SetUp showed the local folder before these files were written, so it is read again to have
    // rows for them.
    model->reloadLocal();
    ASSERT_TRUE(openRemote(remote.path()));
    SftpLocalPane pane(*model);
    pane.clickEntry(l(u"a"_s), Qt::NoModifier);
    pane.clickEntry(l(u"b"_s), Qt::ControlModifier);
    // Triggers "Upload" in the menu of the named row. The caller owns the menu that entryMenu()
    // returns, hence the unique_ptr. A name without a row triggers nothing, and the checks on the
    // disk then fail.
    auto upload = [&](const QString &name) {
        for (const LocalEntry &e : model->localEntries())
            if (e.name == name) {
                std::unique_ptr<QMenu> menu(pane.entryMenu(e));
                for (QAction *a : menu->actions())
                    if (a->text() == u"Upload"_s)
                        a->trigger();
            }
    };
    // The selection is a and b, so c is an outsider and goes up alone.
    upload(u"c"_s);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(QFileInfo::exists(r(u"c"_s)));
    EXPECT_FALSE(QFileInfo::exists(r(u"a"_s))) << "an unselected row's menu acts on that row alone";
    // Now the row is part of the selection, so this one menu action uploads b too.
    upload(u"a"_s);
    ASSERT_TRUE(settle());
    EXPECT_EQ(readFile(r(u"a"_s)), "a");
    EXPECT_EQ(readFile(r(u"b"_s)), "b");

    // Our remote entries dropped here download into the shown folder.
    writeFile(r(u"from-server"_s), "down");
    // The file was written behind the model's back, so the folder is listed again before entry()
    // can find it.
    ASSERT_TRUE(openRemote(remote.path()));
    SftpEntryMimeData ours(model.get(), {entry(u"from-server"_s)});
    EXPECT_TRUE(dropOn(pane, &ours));
    ASSERT_TRUE(settle());
    EXPECT_EQ(readFile(l(u"from-server"_s)), "down");

    // Files from other applications, or entries of another browser, are refused.
    QMimeData files;
    // The file z doesn't exist, and it needn't: the pane refuses plain file URLs for lacking our
    // entry type.
    files.setUrls({QUrl::fromLocalFile(r(u"z"_s))});
    EXPECT_FALSE(pane.dropData(&files));
    // A second model that is not connected here. Its entry has the same name as a real one, so
    // only the model recorded in the mime data tells the two apart.
    SftpBrowserModel other(asRoot(1), u"o"_s);
    SftpEntryMimeData theirs(&other, {entry(u"from-server"_s)});
    EXPECT_FALSE(pane.dropData(&theirs));
}

TEST_F(Panes, TheDragDownloadGivesEachDragItsOwnPrivateFolderAndAllOrNothing) {
    writeFile(r(u"report.txt"_s), "drag me");
    QDir(remote.path()).mkdir(u"tree"_s);
    writeFile(r(u"tree/leaf"_s), "leaf");
    ASSERT_TRUE(openRemote(remote.path()));

    auto drag = [&](const SftpEntry &e, const QString &remotePath) {
        // Two layers with different meanings: the outer one is filled once the callback has run,
        // and the inner one holds the error text, or nothing after a success.
        std::optional<std::optional<QString>> result;
        const auto started = startDragDownload(*model, e, remotePath, [&](std::optional<QString> error) {
            result = std::move(error);
        });
        EXPECT_TRUE(started.has_value());
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
        // The fallbacks keep a failed start or a timeout from reading an empty optional. A missing
        // callback comes back as the error "no result", so the caller's check on the error catches
        // it.
        return std::pair{started.value_or(DragDownload{}), result.value_or(u"no result"_s)};
    };
    const auto [first, firstError] = drag(entry(u"report.txt"_s), r(u"report.txt"_s));
    // The same entry twice: with a shared folder the second download would meet the first one's
    // report.txt.
    const auto [second, secondError] = drag(entry(u"report.txt"_s), r(u"report.txt"_s));
    ASSERT_FALSE(firstError) << firstError->toStdString();
    ASSERT_FALSE(secondError) << secondError->toStdString();
    EXPECT_NE(first.folder, second.folder);
    for (const DragDownload &d : {first, second}) {
        EXPECT_TRUE(d.folder.startsWith(cacheRoot() + u"/drag-"_s)) << d.folder.toStdString();
        EXPECT_EQ(readFile(d.finalPath), "drag me");
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(d.folder).constData(), &st), 0);
        // Masks off the file type and compares the permission bits: read, write and enter for the
        // owner, nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Hidden entries are listed on purpose, since a leftover partial file with a leading dot
        // would not show up otherwise.
        EXPECT_EQ(QDir(d.folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{u"report.txt"_s})
            << "no hidden partial stays";
    }
    EXPECT_EQ(rowsOf(Op::download), 2);

    const auto [tree, treeError] = drag(entry(u"tree"_s), r(u"tree"_s));
    ASSERT_FALSE(treeError);
    EXPECT_EQ(readFile(tree.finalPath + u"/leaf"_s), "leaf");

    // A failed download: the error text, and neither file nor folder.
    SftpEntry missing = entry(u"report.txt"_s);
    // Takes a real entry and changes only its name, so the start succeeds and the failure comes
    // from the server, through the callback.
    missing.name = u"gone.txt"_s;
    const auto [failed, failedError] = drag(missing, r(u"gone.txt"_s));
    ASSERT_TRUE(failedError.has_value());
    EXPECT_FALSE(failedError->isEmpty());
    EXPECT_FALSE(QFileInfo::exists(failed.folder));

    // An unsafe name offers no file; the drag still carries our entry.
    SftpEntry unsafe = missing;
    unsafe.name = u"a/b"_s;
    // The slash would make the name a path of two parts. The empty callback is enough because the
    // start is refused.
    EXPECT_FALSE(startDragDownload(*model, unsafe, r(u"a/b"_s), {}));
    std::unique_ptr<SftpEntryMimeData> data(makeRemoteDragData(*model, {unsafe}, unsafe));
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(kSftpEntryMimeType)));
    EXPECT_FALSE(data->hasUrls());
    // Building the data already starts the download. No drop follows here, yet the file behind the
    // URL is complete once the model has settled.
    std::unique_ptr<SftpEntryMimeData> safe(makeRemoteDragData(*model, {entry(u"report.txt"_s)}, entry(u"report.txt"_s)));
    ASSERT_EQ(safe->urls().size(), 1);
    EXPECT_TRUE(safe->urls().first().toLocalFile().endsWith(u"/report.txt"_s));
    ASSERT_TRUE(settle());
    EXPECT_EQ(readFile(safe->urls().first().toLocalFile()), "drag me");
}

TEST_F(Panes, AMouseDragOutOfTheRemotePaneCarriesItsEntriesAndAFileThatDropsIntoTheLocalPane) {
    writeFile(r(u"report.txt"_s), "drag me");
    writeFile(r(u"other.txt"_s), "other");
    writeFile(r(u"third.txt"_s), "third");
    ASSERT_TRUE(openRemote(remote.path()));
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    // The window is the parent of both panes, so it deletes them, and it goes away before the
    // model they refer to.
    auto *localPane = new SftpLocalPane(*model, &window);
    auto *remotePane = new SftpRemotePane(*model, &window);
    layout->addWidget(localPane);
    layout->addWidget(remotePane);
    window.resize(900, 400);
    window.show();
    // Lets the layout run before rows are located, since visualRect() depends on the final size of
    // the list.
    QApplication::processEvents();

    // A row outside the selection drags alone, whatever is selected.
    remotePane->clickEntry(u"other.txt"_s, Qt::NoModifier);
    remotePane->clickEntry(u"third.txt"_s, Qt::ControlModifier);
    QDrag *drag = dragRow(*remotePane, remotePane->list(), remotePane->rows()->rowOfKey(u"report.txt"_s));
    ASSERT_TRUE(drag) << "no drag started";
    const QMimeData *data = drag->mimeData();
    EXPECT_EQ(namesOf(data), QStringList{u"report.txt"_s});
    // The bytes under our own format are the entry's name as text; the entries themselves travel
    // in the SftpEntryMimeData object.
    EXPECT_EQ(data->data(QString::fromLatin1(kSftpEntryMimeType)), "report.txt");
    EXPECT_FALSE(drag->pixmap().isNull());
    ASSERT_EQ(data->urls().size(), 1);
    // Kept as a string because it is read again after settle(), when the drag and its mime data
    // may already be deleted.
    const QString dragged = data->urls().first().toLocalFile();
    EXPECT_TRUE(dragged.startsWith(cacheRoot() + u"/drag-"_s)) << dragged.toStdString();
    EXPECT_TRUE(dragged.endsWith(u"/report.txt"_s));
    // The same data dropped on the local pane downloads into its folder;
    // on the remote pane it uploads nothing.
    const qsizetype uploadsBefore = rowsOf(Op::upload);
    EXPECT_FALSE(dropOn(*remotePane, data));
    EXPECT_TRUE(dropOn(*localPane, data));
    ASSERT_TRUE(settle());
    EXPECT_EQ(readFile(l(u"report.txt"_s)), "drag me");
    EXPECT_FALSE(QFileInfo::exists(l(u"other.txt"_s)));
    EXPECT_EQ(readFile(dragged), "drag me") << "the file for other applications is whole";
    EXPECT_EQ(rowsOf(Op::upload), uploadsBefore);

    // A selected row drags the whole selection (the press on it leaves the
    // selection as it is); other applications get the row's own file.
    remotePane->clickEntry(u"other.txt"_s, Qt::NoModifier);
    remotePane->clickEntry(u"third.txt"_s, Qt::ControlModifier);
    drag = dragRow(*remotePane, remotePane->list(), remotePane->rows()->rowOfKey(u"third.txt"_s));
    ASSERT_TRUE(drag);
    EXPECT_EQ(namesOf(drag->mimeData()), (QStringList{u"other.txt"_s, u"third.txt"_s}));
    // Two entries but a single URL: the one for the row under the pointer, third.txt, and not the
    // first of the selection.
    ASSERT_EQ(drag->mimeData()->urls().size(), 1);
    EXPECT_TRUE(drag->mimeData()->urls().first().toLocalFile().endsWith(u"/third.txt"_s));
    EXPECT_TRUE(dropOn(*localPane, drag->mimeData()));
    ASSERT_TRUE(settle());
    EXPECT_EQ(readFile(l(u"other.txt"_s)), "other");
    EXPECT_EQ(readFile(l(u"third.txt"_s)), "third");
    // Press, drag and release on a selected row left both rows selected, which is the starting
    // point for the plain click below.
    EXPECT_EQ(remotePane->selectedEntries().size(), 2);
    // Without a drag, a plain click on a selected row selects it alone.
    QTest::mouseClick(remotePane->list()->viewport(), Qt::LeftButton, {},
                      remotePane->list()->visualRect(remotePane->rows()->index(
                          remotePane->rows()->rowOfKey(u"third.txt"_s))).center());
    // The press alone keeps the selection so that it can be dragged. Only a release without a drag
    // narrows it from two rows to one.
    ASSERT_EQ(remotePane->selectedEntries().size(), 1);
    EXPECT_EQ(remotePane->selectedEntries().first().name, u"third.txt"_s);

    // ".." never drags.
    EXPECT_FALSE(dragRow(*remotePane, remotePane->list(), remotePane->rows()->rowOfKey(u".."_s)));
}

TEST_F(Panes, AMouseDragOutOfTheLocalPaneUploadsWhereDroppedOnTheRemotePaneOnly) {
    // The space in the name checks that the path survives the way through a URL and over to the
    // server unchanged.
    writeFile(l(u"up load.txt"_s), "going up");
    writeFile(l(u"stays.txt"_s), "stays");
    model->reloadLocal();
    ASSERT_TRUE(openRemote(remote.path()));
    SftpLocalPane localPane(*model);
    SftpRemotePane remotePane(*model);
    localPane.resize(450, 400);
    remotePane.resize(450, 400);
    localPane.show();
    remotePane.show();
    QApplication::processEvents();

    localPane.clickEntry(l(u"stays.txt"_s), Qt::NoModifier);
    // The selection holds stays.txt, so dragging this row also tests that a row outside the
    // selection goes alone.
    QDrag *drag = dragRow(localPane, localPane.list(), localPane.rows()->rowOfKey(l(u"up load.txt"_s)));
    ASSERT_TRUE(drag);
    const QMimeData *data = drag->mimeData();
    // Without our format the remote pane takes this drag for ordinary files and uploads them; with
    // it, the drop would be refused.
    EXPECT_FALSE(data->hasFormat(QString::fromLatin1(kSftpEntryMimeType)));
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl::fromLocalFile(l(u"up load.txt"_s))}) << "this one file only";
    EXPECT_FALSE(dropOn(localPane, data)) << "the local pane takes only remote entries";
    EXPECT_TRUE(dropOn(remotePane, data));
    ASSERT_TRUE(settle());
    EXPECT_EQ(readFile(r(u"up load.txt"_s)), "going up");
    EXPECT_FALSE(QFileInfo::exists(r(u"stays.txt"_s)));
    // Exactly one row, so the refused drop on the local pane left no upload behind.
    EXPECT_EQ(rowsOf(Op::upload), 1);
    // The ".." row never drags.
    EXPECT_FALSE(dragRow(localPane, localPane.list(), 0));
}

TEST_F(Panes, ALostServerStopsEditingAndTheNoticeStripSaysWhereTheCopiesAreUntilClosed) {
    writeFile(r(u"notes.txt"_s), "edit me");
    ASSERT_TRUE(openRemote(remote.path()));
    SftpRemotePane pane(*model);
    pane.resize(520, 300);
    pane.show();
    QApplication::processEvents();
    // isVisible() also needs a visible parent, so the pane is shown first; otherwise this check
    // would pass for the wrong reason.
    EXPECT_FALSE(pane.noticeStrip()->isVisible());

    pane.openEntry(entry(u"notes.txt"_s));
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }, 120000));
    // One edit session is open before the server goes away, so the empty list checked later is a
    // real change.
    ASSERT_EQ(model->editSessions().size(), 1);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(pane.noticeStrip()->isVisible());

    // The server side of this connection goes away.
    const QList<pid_t> children = childrenOf(PeersEnvironment::peers().sftpPid);
    // With no children there would be nothing to kill, and the wait below would run into its limit
    // with no hint why. Only the children are killed; the listening process itself isn't
    // signalled.
    ASSERT_FALSE(children.isEmpty());
    for (pid_t c : children)
        ::kill(c, SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return pane.noticeStrip()->isVisible(); }, 60000));
    EXPECT_TRUE(model->editSessions().isEmpty());
    const auto *text = pane.noticeStrip()->findChild<QLabel *>();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), u"Editing stopped — local copies kept in "_s + model->editFolder());
    // The notice names a folder, and this ties it to the file that the opener really received.
    EXPECT_TRUE(opened.first().startsWith(model->editFolder() + u'/'));
    EXPECT_EQ(readFile(opened.first()), "edit me") << "the local copy is kept";
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        ThemeAppearance::instance().setMode(mode);
        QApplication::processEvents();
        // The long folder wraps: the strip is tall enough for every line.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the text is cut";
        const QImage strip = pane.noticeStrip()->grab().toImage();
        EXPECT_GT(distinctColours(strip), 2) << "the strip drew its text";
        EXPECT_FALSE(saveWidgetPicture(pane, mode == ThemeMode::light ? u"editing-stopped-light"_s
                                                                      : u"editing-stopped-dark"_s)
                         .isEmpty());
    }
    // The appearance is one instance shared by the whole process, so the mode is put back before
    // other tests draw.
    ThemeAppearance::instance().setMode(ThemeMode::system);

    // A banner shows beside it, whole; a later listing's clearing of the
    // banner leaves the notice; its close button removes it.
    model->setErrorBanner(u"Could not list the folder: "_s + model->editFolder() + u'/' + model->editFolder());
    QApplication::processEvents();
    EXPECT_TRUE(pane.errorStrip()->isVisible());
    EXPECT_GE(pane.errorStrip()->height(), pane.errorStrip()->heightForWidth(pane.errorStrip()->width()));
    EXPECT_TRUE(pane.noticeStrip()->isVisible());
    model->setErrorBanner(std::nullopt);
    EXPECT_FALSE(pane.errorStrip()->isVisible());
    EXPECT_TRUE(pane.noticeStrip()->isVisible());
    auto *close = pane.noticeStrip()->findChild<QToolButton *>();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->toolTip(), u"Dismiss"_s);
    close->click();
    EXPECT_FALSE(pane.noticeStrip()->isVisible());
    // Closing clears the notice in the model too, so the strip has nothing to show again at the
    // next update.
    EXPECT_FALSE(model->editNotice().has_value());
}

} // namespace
} // namespace vendrel::test
