// The Files tab in a real library window: the connection page makes its
// browser when the tab is chosen, and reports a Files connection that
// failed in its banner with Retry (a reconnect of the browser) and Close
// (back to the terminal). The browser's helper is the scripted one.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/library/connection_page.h"
#include "app/library/detail_scaffold.h"
#include "app/library/pane_detail.h"
#include "app/library/tests/window_fixture.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/views/sftp_files_page.h"
#include "protocol/frames.h"

namespace vendrel::test {
namespace {

// A library window whose Files connections are played by a script. The helper is found through the
// environment, so a temporary folder holds a link under the helper's name, the script and the log
// of frames.
class FilesTab : public WindowFixture {
protected:
    QTemporaryDir helperDir;
    QByteArray savedHelperDir;

    // The variables are set before a test opens the Files tab, which is when the helper is started
    // and looks for its script.
    void SetUp() override {
        WindowFixture::SetUp();
        SftpBrowserModel::registerWithTerminal();
        // A vendrel-session that plays a script and logs what it reads.
        QFile::link(QStringLiteral(VN_SOURCE_DIR "/tests/support/scripted_helper.py"),
                    helperDir.filePath(QStringLiteral("vendrel-session")));
        QFile f(helperDir.filePath(QStringLiteral("script.json")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The connection succeeds, answers one listing and then ends with an error. Each new
        // helper plays the script from the start, so a retry fails in the same way.
        f.write(R"([["ready", "/"], ["ops", 1], ["entries", 0, [], ""], ["exit", -1, "Network error"]])");
        f.close();
        savedHelperDir = qgetenv("VENDREL_HELPER_DIR");
        qputenv("VENDREL_HELPER_DIR", helperDir.path().toUtf8());
        qputenv("VN_SCRIPT", helperDir.filePath(QStringLiteral("script.json")).toUtf8());
        qputenv("VN_SCRIPT_LOG", helperDir.filePath(QStringLiteral("frames.jsonl")).toUtf8());
    }
    void TearDown() override {
        // The window is taken down first, while the variables still point at the script and the
        // helper's folder.
        WindowFixture::TearDown();
        qputenv("VENDREL_HELPER_DIR", savedHelperDir);
        qunsetenv("VN_SCRIPT");
        qunsetenv("VN_SCRIPT_LOG");
    }
    // Counts the connections asked for so far, over all helpers run by the test, since they log to
    // the same file. Without a log yet the answer is 0. Each line is one JSON frame, and the empty
    // piece after the last newline parses to an empty object that does not match.
    int opens() const {
        QFile f(helperDir.filePath(QStringLiteral("frames.jsonl")));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        int n = 0;
        for (const QByteArray &line : f.readAll().split('\n'))
            n += QJsonDocument::fromJson(line).object().value(QStringLiteral("type")).toInt() == VN_FRAME_OPEN_SFTP;
        return n;
    }
    static QStringList texts(QWidget *w) {
        QStringList out;
        for (QLabel *l : w->findChildren<QLabel *>())
            out << l->text();
        return out;
    }
};

TEST_F(FilesTab, AFailedFilesConnectionShowsItsBannerWithRetryAndClose) {
    const SavedSession s = add("files", ssh("files.example"));
    LibraryWindow &w = makeWindow(QSize(1000, 680));
    DetailPageHooks hooks;
    // The hook supplies the content of the Files tab, so the page under test is the real
    // SftpFilesPage with the fixture's preferences.
    hooks.filesPage = [this](TerminalController *c, QWidget *parent) -> QWidget * {
        return new SftpFilesPage(c, *prefs, parent);
    };
    auto *pages = new DetailPages(w, *prefs, std::move(hooks));
    settle();
    pages->openSession(0, s.id);
    settle();
    auto *page = window->findChild<ConnectionPage *>();
    ASSERT_TRUE(page);
    TerminalController *c = page->controller();
    EXPECT_FALSE(c->existingSftpModel()) << "no browser before the tab is chosen";

    page->button(QStringLiteral("filesTab"))->click();
    ASSERT_TRUE(waitUntil([&] { return c->existingSftpModel() != nullptr; }));
    // Starting a helper and seeing it fail takes longer than a step in the window, hence the 20
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return page->banner() != nullptr; }, 20000));
    EXPECT_TRUE(texts(page->banner()).contains(QStringLiteral("Files connection failed")))
        << texts(page->banner()).join(QLatin1Char('|')).toStdString();
    const auto failure = c->existingSftpModel()->failureMessage();
    ASSERT_TRUE(failure);
    EXPECT_TRUE(texts(page->banner()).contains(*failure)) << "the message, verbatim";
    ASSERT_EQ(page->banner()->reconnectButton()->text(), QStringLiteral("Retry"));
    EXPECT_EQ(page->banner()->closeButton()->text(), QStringLiteral("Close"));

    // Retry: the browser connects again (and fails again).
    page->banner()->reconnectButton()->click();
    // The count is awaited first, because the banner of the first failure might still be there
    // just after the click. A second open frame shows that a new connection was really tried.
    ASSERT_TRUE(waitUntil([&] { return opens() == 2; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return page->banner() != nullptr && c->existingSftpModel()->failureMessage(); },
                          20000));

    // Close: back to the terminal; the model stays as it is.
    TerminalSftpModel *model = c->existingSftpModel();
    page->banner()->closeButton()->click();
    // Close changes what is on show and nothing else: the controller keeps the same model, and the
    // model keeps its failure message.
    ASSERT_TRUE(waitUntil([&] { return !c->files() && page->banner() == nullptr; }));
    EXPECT_EQ(c->existingSftpModel(), model);
    EXPECT_TRUE(model->failureMessage().has_value());
}

} // namespace
} // namespace vendrel::test
