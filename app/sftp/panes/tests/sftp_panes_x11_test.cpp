// A whole drag through the X server (Xvfb, this binary's own): xdotool
// moves the pointer with the button held from a remote row onto the local
// pane, and from a local row onto the remote pane, while Qt's drag runs as
// it does for a user; the built vendrel-session against sshd moves the
// file, checked on the disk.
#include <QApplication>
#include <QHBoxLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app/sftp/model/tests/sftp_sshd_peers.h"
#include "app/sftp/model/tests/sftp_test_support.h"
#include "app/sftp/panes/local_pane.h"
#include "app/sftp/panes/pane_list_view.h"
#include "app/sftp/panes/pane_rows.h"
#include "app/sftp/panes/remote_pane.h"

namespace vendrel::test {
namespace {

using namespace Qt::StringLiterals;

QPoint rowCentre(SftpPaneListView *list, int row) {
    return list->viewport()->mapToGlobal(list->visualRect(list->model()->index(row, 0)).center());
}

// Presses at `from`, moves in steps to `to` and releases there, with
// pauses so Qt sees each step as a user's.
QStringList dragGesture(QPoint from, QPoint to) {
    auto at = [](QPoint p) { return QStringList{u"mousemove"_s, QString::number(p.x()), QString::number(p.y())}; };
    const QStringList pause{u"sleep"_s, u"0.15"_s};
    QStringList args = at(from) + pause + QStringList{u"mousedown"_s, u"1"_s} + pause;
    for (int i = 1; i <= 6; ++i)
        args += at(from + (to - from) * i / 6) + pause;
    args += at(to + QPoint(2, 2)) + pause + QStringList{u"mouseup"_s, u"1"_s};
    return args;
}

TEST(PanesX11, DragsWithTheXPointerBetweenThePanesMoveTheFiles) {
    NEED_SSHD();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    QTemporaryDir remote(u"/tmp/vendrel-x11-remote-XXXXXX"_s), local(u"/tmp/vendrel-x11-local-XXXXXX"_s);
    writeFile(remote.filePath(u"down.txt"_s), "from the server");
    writeFile(local.filePath(u"up.txt"_s), "from here");
    SftpBrowserModel model(asRoot(PeersEnvironment::peers().sftpPort), u"t"_s);
    acceptHostKeys(model);
    model.connect();
    ASSERT_TRUE(waitReady(model)) << model.phaseName().toStdString();
    model.openLocalFolder(local.path());
    ASSERT_TRUE(openRemoteAndWait(model, remote.path()));

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *localPane = new SftpLocalPane(model, &window);
    auto *remotePane = new SftpRemotePane(model, &window);
    layout->addWidget(localPane);
    layout->addWidget(remotePane);
    window.setGeometry(40, 40, 900, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QApplication::processEvents();

    struct Case {
        const char *what;
        SftpPaneListView *list;
        SftpRowListModel *rows;
        QString key;
        QWidget *target;
        QString result;
        QByteArray content;
    };
    const Case cases[] = {
        {"remote row onto the local pane", remotePane->list(), remotePane->rows(), u"down.txt"_s,
         localPane, local.filePath(u"down.txt"_s), "from the server"},
        {"local row onto the remote pane", localPane->list(), localPane->rows(), local.filePath(u"up.txt"_s),
         remotePane, remote.filePath(u"up.txt"_s), "from here"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const int row = c.rows->rowOfKey(c.key);
        ASSERT_GE(row, 0);
        QProcess xdotool;
        xdotool.setProcessChannelMode(QProcess::ForwardedChannels);
        xdotool.start(u"xdotool"_s, dragGesture(rowCentre(c.list, row),
                                                c.target->mapToGlobal(c.target->rect().center())));
        ASSERT_TRUE(xdotool.waitForStarted(10000));
        EXPECT_TRUE(waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(xdotool.exitCode(), 0);
        ASSERT_TRUE(waitUntil([&] { return readFile(c.result) == c.content && modelIdle(model); }, 60000))
            << "nothing arrived at " << c.result.toStdString();
    }
    // The local file went up once; the remote one stayed where it was.
    EXPECT_EQ(readFile(remote.filePath(u"down.txt"_s)), "from the server");
    EXPECT_EQ(std::count_if(model.history().begin(), model.history().end(),
                            [](const SftpHistoryEntry &h) { return h.op == SftpHistoryEntry::Op::upload; }),
              1);
}

} // namespace
} // namespace vendrel::test
