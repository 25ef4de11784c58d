// The browser view over a real model whose helper is the scripted one
// (tests/support/scripted_helper.py): the wide layout's arithmetic and its
// divider, the narrow layout's switch, "Connecting…", the strip, and the
// sheets of the helper's questions, which close only by their answer (the
// helper's log shows what reached it).
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/common/theme_appearance.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/tests/sftp_test_support.h"
#include "app/sftp/views/browser_sheets.h"
#include "app/sftp/views/dual_browser.h"
#include "app/sftp/views/sftp_files_page.h"
#include "app/sftp/views/sftp_browser_view.h"
#include "app/sftp/views/transfer_strip.h"
#include "app/terminal/host_key_sheet.h"
#include "app/terminal/log_file_exists_sheet.h"
#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/model/terminal_engine_view.h"
#include "app/terminal/prompt_sheet.h"
#include "app/terminal/security_dialog_sheet.h"
#include "core/settings/preferences.h"
#include "protocol/frames.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel::test {
namespace {

using Kind = SftpPhase::Kind;

// -- the arithmetic -----------------------------------------------------------------------

TEST(SplitGeometry, FractionsClampToBothPanesMinimums) {
    // One pixel of the offered width goes to the divider line, so 1001 leaves 1000 to share. The
    // local pane keeps at least 240 and the remote one 280, which puts the bounds for 1000 at 0.24
    // and 0.72: a fraction of 0.1 draws 240 and 0.9 draws 720. At 701 the upper bound is (700 -
    // 280) / 700 = 0.6, hence 420. At 540 there are 539 to share, so the local pane can have 240
    // to 259, and the 269.5 of an even split is cut to 259.
    struct Case {
        qreal offered, fraction, local;
    } const cases[] = {
        {1001, 0.5, 500}, {1001, 0.1, 240}, {1001, 0.9, 720},
        // Narrowed until the upper bound is 0.6: drawn there, stored as is.
        {701, 0.7, 420},
        // Where both minimums just fit.
        {540, 0.5, 259}, {540, 0.1, 240}, {540, 0.9, 259},
    };
    for (const Case &c : cases) {
        const SplitGeometry g = SplitGeometry::forWidth(c.offered);
        EXPECT_DOUBLE_EQ(g.localWidth(c.fraction), c.local) << c.offered << " " << c.fraction;
        // The remote minimum holds only from 520 (240 + 280) up; below that the check asks no more
        // than that the remote width is not negative.
        EXPECT_GE(g.W - g.localWidth(c.fraction), g.W >= 520 ? 280 : 0) << c.offered << " " << c.fraction;
    }
    const SplitGeometry g = SplitGeometry::forWidth(1001);
    EXPECT_DOUBLE_EQ(g.W, 1000);
    EXPECT_DOUBLE_EQ(1001 - g.localWidth(0.9) - 0.5, 280.5) << "the remote pane beside the 0.5 line";
    // A drag adds its distance as a share of W: 0.5 + 100 / 1000 = 0.6. The next two would give
    // 0.1 and 0.9 and stop at the bounds.
    EXPECT_DOUBLE_EQ(g.dragged(0.5, 100), 0.6);
    EXPECT_DOUBLE_EQ(g.dragged(0.5, -400), 0.24) << "the lower bound, not 0.1";
    EXPECT_DOUBLE_EQ(g.dragged(0.5, 400), 0.72);
    // Narrower than both minimums: the local pane takes everything.
    const SplitGeometry tiny = SplitGeometry::forWidth(200);
    EXPECT_DOUBLE_EQ(tiny.lower, 1);
    EXPECT_DOUBLE_EQ(tiny.upper, 1);
}

// Sends the event straight to the widget, without the window system. x counts from the widget's
// own left edge, and the global position is worked out from where the widget stands at that
// moment, so the same x means another global place once the handle has moved.
void mouse(QWidget *w, QEvent::Type type, int x, Qt::MouseButtons buttons) {
    const QPointF local(x, 10);
    QMouseEvent e(type, local, w->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

TEST(DualBrowserWidget, TheHandleDragsTheFractionFromWhereItStarted) {
    qreal fraction = 0.5;
    auto *local = new QWidget;
    auto *remote = new QWidget;
    // The widget holds no fraction of its own here: it reads and writes the test's variable
    // through the two functions, so the checks on fraction see just what a drag stored.
    DualBrowser dual(local, remote, [&] { return fraction; }, [&](qreal f) { fraction = f; });
    dual.resize(1001, 400);
    dual.show();
    dual.relayout();
    EXPECT_EQ(local->width(), 500);
    // The remote pane begins after the 500 of the local pane and the 1 px line. The handle is
    // wider than that line and is centred on it, at 500.
    EXPECT_EQ(remote->x(), 501);
    EXPECT_EQ(dual.handle()->width(), DualBrowser::kHandleWidth);
    EXPECT_EQ(dual.handle()->geometry().center().x(), 500);
    EXPECT_EQ(dual.handle()->cursor().shape(), Qt::SplitHCursor);

    QWidget *h = dual.handle();
    mouse(h, QEvent::MouseButtonPress, 4, Qt::LeftButton);
    mouse(h, QEvent::MouseMove, 4, Qt::LeftButton); // under 1 px: no drag yet
    EXPECT_FALSE(dual.dragStart().has_value());
    // 50 px from the press at 4 makes the fraction 0.55, and the relayout carries the handle 50 px
    // to the right. The next move, again at 54 in the handle, is therefore 100 px from the press,
    // which gives 0.6. Counting from the handle's new place instead would lose the first 50.
    mouse(h, QEvent::MouseMove, 54, Qt::LeftButton);
    EXPECT_EQ(dual.dragStart(), 0.5);
    // The handle moved with the pane; the drag still counts from its start.
    mouse(dual.handle(), QEvent::MouseMove, 104 - 50, Qt::LeftButton);
    mouse(dual.handle(), QEvent::MouseButtonRelease, 104 - 50, Qt::NoButton);
    EXPECT_DOUBLE_EQ(fraction, 0.6);
    EXPECT_FALSE(dual.dragStart().has_value());
    EXPECT_EQ(local->width(), 600);

    fraction = 0.5;
    // The same drag without mouse events: 0.5 - 0.4 = 0.1 is raised to the lower bound before it
    // is stored.
    dual.dragMoved(-400);
    dual.dragEnded();
    EXPECT_DOUBLE_EQ(fraction, 0.24);

    // A stored fraction outside the bounds draws at the bound and stays.
    fraction = 0.7;
    // 700 to share puts the upper bound at 0.6. Drawing must not write the bound back, or widening
    // the window again could not restore the user's 0.7.
    dual.resize(701, 400);
    dual.relayout();
    EXPECT_EQ(local->width(), 420);
    EXPECT_DOUBLE_EQ(fraction, 0.7);
}

// -- the view over a scripted helper ----------------------------------------------------

QString prefsFile() { return QDir(qEnvironmentVariable("VN_TEST_STATE")).filePath(QStringLiteral("view-prefs.conf")); }

// A browser view in a plain window over its own model and scripted helper. Construction shows
// nothing, so the model stays idle and a test can look at that state before it calls show().
struct View {
    explicit View(const QByteArray &steps)
        : helper(steps), prefs(prefsFile()), model(sshSettings(), QStringLiteral("pane")) {
        window.resize(900, 560);
        view = new SftpBrowserView(model, prefs, &window);
        // No layout joins the view to the window, so the view has to be sized by hand, here and in
        // resizeTo().
        view->resize(window.size());
    }
    // Shows the window, which connects the idle browser.
    void show() {
        window.show();
        // Ready alone is not enough: the first remote listing has to be in as well, so that tests
        // start from a browser at rest. A failed ASSERT leaves only this function, not the calling
        // test.
        ASSERT_TRUE(waitUntil([&] { return model.phase().is(Kind::ready) && !model.loading(); }))
            << model.phaseName().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !view->showsConnecting(); }));
    }
    void resizeTo(int w) {
        window.resize(w, 560);
        view->resize(w, 560);
        // The width counts once the view has measured itself; the extra turn of the event loop
        // then lets queued work finish before the caller looks at the panes.
        ASSERT_TRUE(waitUntil([&] { return view->browserWidth() == w; }));
        QCoreApplication::processEvents();
    }
    QList<QJsonObject> frames(int type) const { return helper.frames(type); }
    // The order of the members matters. The helper is made before the model that will talk to it.
    // On the way out the window goes first and takes its child, the view, with it, while the model
    // and the preferences that the view refers to still exist.
    ScriptedHelper helper;
    Preferences prefs;
    SftpBrowserModel model;
    QWidget window;
    SftpBrowserView *view;
};

// The script reports ready in a home folder, answers one operation with a listing of three names,
// and then holds the connection open, so the phase stays ready for the rest of a test.
constexpr char kReady[] = R"([["ready", "/home/ann"], ["ops", 1], ["entries", 0, ["..", "a.txt", "docs"], ""],
    ["hold"]])";

// Walks one view through idle, ready, 540, 539 and 800. The two middle widths stand on either side
// of kWideFrom, where wide() changes from true to false.
TEST(BrowserView, ConnectingUntilReadyThenTheWideLayoutUntilNarrowerThan540) {
    View v(kReady);
    EXPECT_TRUE(v.view->showsConnecting()) << "idle";
    EXPECT_TRUE(v.view->findChild<QLabel *>(QStringLiteral("connectingLabel")));
    EXPECT_EQ(v.view->findChild<QLabel *>(QStringLiteral("connectingLabel"))->text(),
              QStringLiteral("Connecting\u2026"));
    // Infinity is not less than 540, so wide() is true until a real width arrives, and no narrow
    // layout is built just to be replaced.
    EXPECT_TRUE(std::isinf(v.view->browserWidth())) << "wide before the first measurement";
    v.show();
    // The helper's log is the evidence: one open frame for the one connection. The same count at
    // the end shows that changing layouts does not connect again.
    EXPECT_EQ(v.frames(VN_FRAME_OPEN_SFTP).size(), 1) << "showing connected the idle browser";

    v.resizeTo(540);
    EXPECT_TRUE(v.view->wide());
    ASSERT_TRUE(v.view->dualBrowser());
    EXPECT_TRUE(v.view->localPane() && v.view->remotePane());
    EXPECT_FALSE(v.view->switchBar());

    v.resizeTo(539);
    EXPECT_FALSE(v.view->wide());
    EXPECT_FALSE(v.view->dualBrowser());
    ASSERT_TRUE(v.view->switchBar());
    EXPECT_TRUE(v.view->remoteSwitch()->isChecked()) << "the remote side first";
    EXPECT_TRUE(v.view->remotePane());
    EXPECT_FALSE(v.view->localPane()) << "only the pane on show exists";
    EXPECT_EQ(v.view->switchBar()->height(), 32);
    EXPECT_EQ(v.view->localSwitch()->text(), QStringLiteral("Local"));
    EXPECT_EQ(v.view->remoteSwitch()->text(), QStringLiteral("Remote"));
    EXPECT_LT(v.view->localSwitch()->x(), v.view->remoteSwitch()->x());

    // The QPointer turns null when the pane is destroyed, which tells a rebuilt pane from one that
    // was merely hidden. The wait allows for a deletion that comes a little later than the click.
    QPointer<QWidget> remote = v.view->remotePane();
    v.view->localSwitch()->click();
    ASSERT_TRUE(waitUntil([&] { return v.view->singleSide() == SftpBrowserView::SingleSide::local; }));
    EXPECT_TRUE(v.view->localPane());
    EXPECT_FALSE(v.view->remotePane());
    EXPECT_TRUE(waitUntil([&] { return remote.isNull(); })) << "switching builds the other pane afresh";

    v.resizeTo(800);
    EXPECT_TRUE(v.view->dualBrowser());
    EXPECT_EQ(v.frames(VN_FRAME_OPEN_SFTP).size(), 1);
}

TEST(BrowserView, TheStripShowsOnlyWithHistory) {
    View v(kReady);
    v.show();
    EXPECT_FALSE(v.view->strip());
    // The strip must exist as soon as the call returns; no event loop turn lies between. Its
    // position is another matter, so events run before y() is compared.
    v.model.appendHistory(SftpHistoryEntry::make(QStringLiteral("a.txt"), SftpHistoryEntry::Op::download));
    ASSERT_TRUE(v.view->strip());
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.view->strip()->isVisibleTo(v.view));
    EXPECT_GT(v.view->strip()->y(), v.view->dualBrowser()->y()) << "under the panes";
    v.model.finishHistory(v.model.history().first().id, std::nullopt);
    // Progress in the strip is folded into later updates. Without this call the Clear button could
    // still be disabled from the running entry, and click() on a disabled button does nothing.
    v.view->strip()->syncNow();
    v.view->strip()->clearButton()->click();
    // Clearing took the last entry, and with no history left the view drops the strip.
    EXPECT_FALSE(v.view->strip());
}

TEST(BrowserView, ShowingAgainOnlyListsLocallyUnlessIdle) {
    // The helper lists once and then exits with an error, which leaves the browser failed rather
    // than idle. That is the state in which showing the view again must not connect.
    View v(R"([["ready", "/"], ["ops", 1], ["entries", 0, [], ""], ["exit", -1, "Network error"]])");
    v.window.show();
    ASSERT_TRUE(waitUntil([&] { return v.model.phase().is(Kind::failed); }));
    ASSERT_TRUE(waitUntil([&] { return !v.view->showsConnecting(); })) << "a failed browser shows its panes";
    QTemporaryDir local;
    v.model.openLocalFolder(local.path());
    // The file is created after the folder was opened, so it is the listing made by showing the
    // view that has to find it. The temporary QFile closes it at once, and one empty file gives
    // the one entry expected below.
    QFile(QDir(local.path()).filePath(QStringLiteral("new.txt"))).open(QIODevice::WriteOnly);
    v.view->hide();
    v.view->show();
    ASSERT_TRUE(waitUntil([&] { return v.model.localEntries().size() == 1; })) << "listed again";
    QCoreApplication::processEvents();
    EXPECT_TRUE(v.model.phase().is(Kind::failed)) << "no new connection";
    EXPECT_EQ(v.frames(VN_FRAME_OPEN_SFTP).size(), 1);

    // A reconnect made elsewhere brings the spinner back.
    static_cast<TerminalSftpModel &>(v.model).resetToIdle();
    // No turn of the event loop lies between the reset and this check: the view follows the phase
    // at once.
    EXPECT_TRUE(v.view->showsConnecting());
}

// -- the sheets --------------------------------------------------------------------------

TEST(BrowserSheets, PromptsCloseOnlyByTheirAnswerAndClosingTheWindowIsCancel) {
    // The helper asks for the login name twice and waits for a reply each time. The first sheet is
    // closed and the second one filled in, so both kinds of reply pass through one connection.
    View v(R"([["prompt", 1, "SSH login", true, false, [["login as: ", true]]], ["wait", 4],
        ["prompt", 2, "SSH login", true, false, [["login as: ", true]]], ["wait", 4], ["ready", "/"], ["ops", 1],
        ["entries", 0, [], ""], ["hold"]])");
    // The window is shown directly, because View::show() waits for ready and this script gets
    // there only after both questions are answered.
    v.window.show();
    ASSERT_TRUE(waitUntil([&] { return v.view->sheets()->promptSheet(); }));
    auto *sheet = qobject_cast<PromptSheet *>(v.view->sheets()->promptSheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    QPointer<QDialog> first(sheet);
    sheet->close(); // the window's close box
    ASSERT_TRUE(waitUntil([&] { return v.frames(VN_FRAME_PROMPT_REPLY).size() == 1; }));
    EXPECT_FALSE(v.frames(VN_FRAME_PROMPT_REPLY).first().value(QStringLiteral("answered")).toBool())
        << "closing is Cancel";
    // The id tells the second question from the first, whose sheet may still be the current one
    // just after its reply was logged.
    ASSERT_TRUE(waitUntil([&] {
        auto *s = qobject_cast<PromptSheet *>(v.view->sheets()->promptSheet());
        return s && s->request().id == 2;
    }));
    sheet = qobject_cast<PromptSheet *>(v.view->sheets()->promptSheet());
    sheet->fields().first()->setText(QStringLiteral("ann"));
    sheet->okButton()->click();
    ASSERT_TRUE(waitUntil([&] { return v.frames(VN_FRAME_PROMPT_REPLY).size() == 2; }));
    EXPECT_TRUE(v.frames(VN_FRAME_PROMPT_REPLY).at(1).value(QStringLiteral("answered")).toBool());
    EXPECT_FALSE(v.model.prompt());
    // The model keeps the name typed at the login prompt, beyond the life of the question and its
    // sheet.
    EXPECT_EQ(v.model.promptedUser(), QStringLiteral("ann"));
    ASSERT_TRUE(waitUntil([&] { return !v.view->sheets()->promptSheet(); }));
}

TEST(BrowserSheets, DialogsAndTheLogFileQuestionAnswerTheHelper) {
    // Three questions follow the listing, each waiting for its reply. The second number of a
    // dialog picks the sheet: 0 and 1 give a SecurityDialogSheet, 2 a LogFileExistsSheet.
    View v(R"([["ready", "/"], ["ops", 1], ["entries", 0, [], ""],
        ["dialog", 5, 0, "The first cipher supported is below the threshold"], ["wait", 6],
        ["dialog", 6, 2, "/var/log/session.log"], ["wait", 6],
        ["dialog", 7, 1, "The cached host key is weak"], ["wait", 6], ["hold"]])");
    v.show();
    // Escape on the warning is its Cancel: refused.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SecurityDialogSheet *>(v.view->sheets()->dialogSheet()); }));
    auto *warning = qobject_cast<SecurityDialogSheet *>(v.view->sheets()->dialogSheet());
    // QDialog calls reject() for Escape, so calling it here takes the same way without a key
    // event.
    warning->reject();
    ASSERT_TRUE(waitUntil([&] { return v.frames(VN_FRAME_DIALOG_REPLY).size() == 1; }));
    EXPECT_EQ(v.frames(VN_FRAME_DIALOG_REPLY).at(0).value(QStringLiteral("answer")).toInt(), 0);

    // The cast gives null while there is no sheet or one of the other class, so the wait ends just
    // when the log file question is up.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<LogFileExistsSheet *>(v.view->sheets()->dialogSheet()); }));
    auto *log = qobject_cast<LogFileExistsSheet *>(v.view->sheets()->dialogSheet());
    EXPECT_TRUE(log->pathLabel()->text().contains(QStringLiteral("/var/log/session.log")));
    QPointer<QDialog> logSheet(log);
    log->appendButton()->click();
    ASSERT_TRUE(waitUntil([&] { return v.frames(VN_FRAME_DIALOG_REPLY).size() == 2; }));
    EXPECT_EQ(v.frames(VN_FRAME_DIALOG_REPLY).at(1).value(QStringLiteral("answer")).toInt(), 1) << "append";
    EXPECT_TRUE(waitUntil([&] { return logSheet.isNull(); }));

    ASSERT_TRUE(waitUntil([&] { return qobject_cast<SecurityDialogSheet *>(v.view->sheets()->dialogSheet()); }));
    // Continue answers 1, the number that meant append for the log file: what an answer means
    // depends on the dialog it belongs to.
    qobject_cast<SecurityDialogSheet *>(v.view->sheets()->dialogSheet())->continueButton()->click();
    ASSERT_TRUE(waitUntil([&] { return v.frames(VN_FRAME_DIALOG_REPLY).size() == 3; }));
    EXPECT_EQ(v.frames(VN_FRAME_DIALOG_REPLY).at(2).value(QStringLiteral("answer")).toInt(), 1);
    EXPECT_FALSE(v.model.dialog());
}

// -- the Files tab of a connection page ---------------------------------------------------

TEST(FilesPage, TheBrowserModelIsMadeWhenTheTabIsFirstShown) {
    // Comes before the controller is asked for a model, since the page can use nothing but an
    // SftpBrowserModel.
    SftpBrowserModel::registerWithTerminal();
    ScriptedHelper helper(kReady);
    TerminalEngineView port;
    TerminalController controller(ConnectionRequest{QUuid::createUuid(), std::nullopt, QStringLiteral("pane"),
                                                    sshSettings()},
                                  &port);
    Preferences prefs(prefsFile());
    QWidget window;
    window.resize(700, 500);
    auto *page = new SftpFilesPage(&controller, prefs, &window);
    page->resize(window.size());
    // A child hidden explicitly is not shown along with its parent, so showing the window gives
    // the page no show event.
    page->hide(); // the terminal tab is on show
    window.show();
    QCoreApplication::processEvents();
    // existingSftpModel() merely looks. The page's attach() calls sftpModel() instead, which is
    // what brings the model into being.
    EXPECT_FALSE(controller.existingSftpModel()) << "no model, no helper, before the tab is shown";

    page->show();
    // The view is null right after the show, because attach() runs in a later turn of the event
    // loop.
    ASSERT_TRUE(waitUntil([&] { return page->view() != nullptr; }));
    auto *model = qobject_cast<SftpBrowserModel *>(controller.existingSftpModel());
    ASSERT_TRUE(model);
    EXPECT_EQ(&page->view()->model(), model);
    ASSERT_TRUE(waitUntil([&] { return model->phase().is(Kind::ready) && !page->view()->showsConnecting(); }));
    ASSERT_TRUE(waitUntil([&] { return helper.frames(VN_FRAME_SFTP_OP).size() == 1; }));
    // Back to the terminal and here again: the same model, still connected.
    page->hide();
    // This show finds asked_ set and queues nothing. The view inside is shown again too, but its
    // model is not idle, so the log still holds one open frame.
    page->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.existingSftpModel(), model);
    EXPECT_EQ(helper.frames(VN_FRAME_OPEN_SFTP).size(), 1);
}

// -- pictures --------------------------------------------------------------------------------

TEST(BrowserView, PicturesOfBothLayouts) {
    for (bool dark : {false, true}) {
        // The theme and the palette are set before the view is built, so its widgets take their
        // colours from the right tone at the start.
        ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        QApplication::setPalette(ThemeAppearance::paletteFor(dark ? Appearance::dark : Appearance::light));
        View v(kReady);
        v.show();
        SftpHistoryEntry e = SftpHistoryEntry::make(QStringLiteral("a.txt"), SftpHistoryEntry::Op::download, {}, 4096);
        // 1024 of 4096 puts a running row with its bar a quarter full into the strip.
        e.done = 1024;
        v.model.appendHistory(e);
        v.view->strip()->syncNow();
        const QString tone = dark ? QStringLiteral("dark") : QStringLiteral("light");
        v.resizeTo(900);
        QCoreApplication::processEvents();
        // A blank or failed picture has very few colours, so more than four means that something
        // was drawn. 900 is over the 540 limit and 480 below it, which gives one picture of each
        // layout.
        EXPECT_GT(distinctColours(QImage(saveWidgetPicture(*v.view, QStringLiteral("browser-wide-") + tone))), 4);
        v.resizeTo(480);
        QCoreApplication::processEvents();
        EXPECT_GT(distinctColours(QImage(saveWidgetPicture(*v.view, QStringLiteral("browser-narrow-") + tone))), 4);
    }
    // The appearance is shared by the whole process, so it is put back for the tests that follow.
    ThemeAppearance::instance().setMode(ThemeMode::light);
}

} // namespace
} // namespace vendrel::test
