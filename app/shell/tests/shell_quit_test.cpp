// The quit rule over the real registry, lock and windows: its order, the
// question with three connections to OpenSSH's sshd, Cancel, "Restart
// Now"; and the object graph with its windows (one settings window, the
// library window that hides while connections are open).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QAction>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/auth/pam_authenticator.h"
#include "app/library/library_window.h"
#include "app/shell/app_commands.h"
#include "app/shell/app_lock.h"
#include "app/shell/app_shell.h"
#include "app/shell/object_graph.h"
#include "app/shell/quit_handling.h"
#include "app/shell/settings_window.h"
#include "app/shell/update/update_swap.h"
#include "app/snippets/model/snippet_library.h"
#include "app/terminal/connections.h"
#include "app/terminal/model/secret_gate.h"
#include "app/terminal/tests/pane_test_support.h"
#include "core/secrets/app_lock.h"
#include "core/settings/preferences.h"
#include "tests/support/qt/widget_pictures.h"

namespace vendrel {
namespace {

using test::waitFor;

QString s(const char *text) { return QString::fromUtf8(text); }
QString env(const char *name) { return qEnvironmentVariable(name); }

ConnectionRequest sshdRequest(int n) {
    return {QUuid::createUuid(), std::nullopt, s("sshd %1").arg(n),
            {{s("Protocol"), s("ssh")},
             {s("HostName"), env("VN_SSHD_HOST")},
             {s("PortNumber"), env("VN_SSHD_PORT")},
             {s("UserName"), env("VN_SSHD_USER")},
             {s("PublicKeyFile"), env("VN_SSHD_NATIVE_KEY")}}};
}

QPushButton *button(QMessageBox *box, const QString &text) {
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return qobject_cast<QPushButton *>(b);
    return nullptr;
}

TEST(QuitRule, OrderOfTheQuestionsThatAreNotAsked) {
    bool swap = false;
    QuitHandling quit(QuitHandling::Options{[&] { return swap; }});
    // No registry at all.
    ASSERT_EQ(Connections::shared(), nullptr);
    EXPECT_TRUE(quit.quitsWithoutAsking());

    auto connections = std::make_unique<Connections>();
    connections->setBackendFactory([] { return std::make_unique<test::RecordingBackend>(); });
    EXPECT_TRUE(quit.quitsWithoutAsking()) << "no connection";
    connections->open({QUuid::createUuid(), std::nullopt, s("one"), {}});
    EXPECT_FALSE(quit.quitsWithoutAsking());
    // An ended connection that waits in its pane still counts.
    connections->items().first()->disconnect();
    EXPECT_EQ(QuitHandling::openConnectionCount(), 1);
    EXPECT_FALSE(quit.quitsWithoutAsking());
    swap = true;
    EXPECT_TRUE(quit.quitsWithoutAsking()) << "a prepared update swap";
    swap = false;
    connections.reset();
    EXPECT_TRUE(quit.quitsWithoutAsking()) << "the registry went away";
}

TEST(QuitRule, ALockedApplicationQuitsWithoutAsking) {
    if (env("VN_PAM_USER").isEmpty())
        GTEST_SKIP() << "needs tests/support/pam_env.py";
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(s("p.ini")));
    AppLockStore(prefs).save({true, false, 15});
    PamAuthenticator pam;
    SecretGate gate;
    AppLock::Options options;
    options.gate = &gate;
    options.systemBus = QDBusConnection::connectToBus(s("unix:path=/nonexistent/vendrel-no-bus"), s("no-bus"));
    AppLock lock(prefs, pam, options);
    Connections connections;
    connections.setBackendFactory([] { return std::make_unique<test::RecordingBackend>(); });
    connections.open({QUuid::createUuid(), std::nullopt, s("one"), {}});
    QuitHandling quit(QuitHandling::Options{[] { return false; }});
    EXPECT_FALSE(quit.quitsWithoutAsking());
    ASSERT_TRUE(lock.lock());
    EXPECT_TRUE(quit.quitsWithoutAsking());
    std::optional<bool> answer;
    quit.requestQuit([&](bool q) { answer = q; });
    EXPECT_EQ(answer, true);
    EXPECT_EQ(quit.alert(), nullptr);
}

class SshdQuit : public ::testing::Test {
protected:
    void SetUp() override {
        if (env("VN_SSHD_PORT").isEmpty())
            GTEST_SKIP() << "needs tests/support/sshd_env.py";
        window.resize(600, 400);
        window.show();
        quit.setAlertParent(&window);
        for (int i = 0; i < 3; ++i)
            connections.open(sshdRequest(i));
        // Each one a live helper that reached sshd (its host key is
        // unknown here, so each waits at the host-key check).
        ASSERT_TRUE(waitFor([&] {
            for (TerminalController *c : connections.items())
                if (!c->session() || c->ended() || !c->hostKey())
                    return false;
            return true;
        }, 30000));
    }

    QMainWindow window;
    Connections connections;
    QuitHandling quit{QuitHandling::Options{[] { return false; }}};
};

TEST_F(SshdQuit, ThreeConnectionsAskAndCancelKeepsThem) {
    std::optional<bool> answer;
    quit.requestQuit([&](bool q) { answer = q; });
    QMessageBox *box = quit.alert();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), s("Quit Vendrel?"));
    EXPECT_EQ(box->informativeText(), s("3 connection(s) will be disconnected."));
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_NE(button(box, s("Quit")), nullptr);
    ASSERT_NE(button(box, s("Cancel")), nullptr);
    EXPECT_EQ(box->buttons().size(), 2);
    test::saveWidgetPicture(*box, s("quit-question"));
    // A second request while it is open waits for the same answer.
    std::optional<bool> second;
    quit.requestQuit([&](bool q) { second = q; });
    EXPECT_EQ(quit.alert(), box);
    button(box, s("Cancel"))->click();
    EXPECT_EQ(answer, false);
    EXPECT_EQ(second, false);
    EXPECT_FALSE(quit.quitting());
    EXPECT_EQ(connections.items().size(), 3);
    for (TerminalController *c : connections.items())
        EXPECT_FALSE(c->ended());
}

TEST_F(SshdQuit, RestartNowThenCancelDoesNotRelaunchALaterQuit) {
    std::optional<bool> answer;
    quit.restartNow([&](bool q) { answer = q; });
    EXPECT_TRUE(quit.relaunchOnQuit());
    ASSERT_NE(quit.alert(), nullptr);
    button(quit.alert(), s("Cancel"))->click();
    EXPECT_EQ(answer, false);
    EXPECT_FALSE(quit.relaunchOnQuit());
    EXPECT_FALSE(quit.relaunchAtExit());
    // An ordinary quit afterwards, answered with Quit.
    quit.requestQuit([&](bool q) { answer = q; });
    ASSERT_NE(quit.alert(), nullptr);
    button(quit.alert(), s("Quit"))->click();
    EXPECT_EQ(answer, true);
    EXPECT_TRUE(quit.quitting());
    EXPECT_FALSE(quit.relaunchAtExit());
}

TEST_F(SshdQuit, RestartNowThatQuitsRelaunchesAfterTeardown) {
    quit.restartNow();
    ASSERT_NE(quit.alert(), nullptr);
    button(quit.alert(), s("Quit"))->click();
    EXPECT_TRUE(quit.quitting());
    EXPECT_FALSE(quit.relaunchOnQuit());
    EXPECT_TRUE(quit.relaunchAtExit());
}

// --- after the teardown: the exec ------------------------------------------
//
// Each case runs in a child process (a death test, re-run from the start so
// no thread of this one is copied) because a successful exec replaces it.

// A program that says how it was started and exits with `code`.
QString writeProgram(const QString &path, const char *says, int code) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QByteArray("#!/bin/sh\necho \"") + says + " with $# argument(s)\" >&2\nexit " +
            QByteArray::number(code) + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The child re-runs the test body up to the statement, so the folder is
// one both find by name (made afresh each time, the same content).
class ExitHook : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        const QString state = env("VN_TEST_STATE").isEmpty() ? QDir::tempPath() : env("VN_TEST_STATE");
        root = state + s("/exit-hook-") +
               s(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QDir(root).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root));
    }
    QString filePath(const QString &name) const { return root + u'/' + name; }
    QString root;
};

TEST_F(ExitHook, RelaunchExecsTheProgramWithoutArguments) {
    const QByteArray program = QFile::encodeName(writeProgram(filePath(s("bin/vendrel")), "relaunched", 7));
    ASSERT_FALSE(program.isEmpty());
    EXPECT_EXIT(
        {
            execAfterTeardown(program, true);
            std::_Exit(1);
        },
        ::testing::ExitedWithCode(7), "relaunched with 0 argument\\(s\\)");
    // No relaunch asked: nothing is executed.
    EXPECT_EXIT(
        {
            execAfterTeardown(program, false);
            std::fputs("returned\n", stderr);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "^returned");
    // A program that cannot run: the reason is logged and main() goes on.
    EXPECT_EXIT(
        {
            execAfterTeardown(QFile::encodeName(filePath(s("missing/vendrel"))), true);
            std::_Exit(4);
        },
        ::testing::ExitedWithCode(4), "Relaunch failed: No such file or directory");
}

// "Restart Now" with an update prepared: the quit goes ahead without the
// question, and at exit the swap puts the new tree in place and runs its
// program instead of the old one.
TEST_F(ExitHook, RestartNowWithAPreparedUpdateRunsTheSwap) {
    const QString target = filePath(s("install"));
    const QString staging = filePath(s("install.staging"));
    const QByteArray oldProgram = QFile::encodeName(writeProgram(target + s("/bin/vendrel"), "old program", 5));
    ASSERT_FALSE(writeProgram(staging + s("/tree/bin/vendrel"), "new program", 9).isEmpty());
    // In the child: a connection open, so the quit would normally ask.
    const auto restartWithSwapPending = [&] {
        Connections connections;
        connections.setBackendFactory([] { return std::make_unique<test::RecordingBackend>(); });
        connections.open({QUuid::createUuid(), std::nullopt, s("one"), {}});
        QuitHandling quit;
        if (quit.quitsWithoutAsking())
            std::_Exit(20);
        PendingUpdateSwap::current = PendingUpdateSwap{staging + s("/tree"), target, staging};
        std::optional<bool> answer;
        quit.restartNow([&](bool q) { answer = q; });
        if (quit.alert() || answer != true || !quit.relaunchAtExit())
            std::_Exit(21);
        execAfterTeardown(oldProgram, quit.relaunchAtExit());
        std::_Exit(22);
    };
    EXPECT_EXIT(restartWithSwapPending(),
        ::testing::ExitedWithCode(9), "new program with 0 argument\\(s\\)");
    // The parent's copy: the new tree stands at the target, the old one and
    // the staging folder are gone.
    QFile program(target + s("/bin/vendrel"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    EXPECT_TRUE(program.readAll().contains("new program"));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_TRUE(QDir(root).entryList({s("install.old-*")}, QDir::AllEntries).isEmpty());
}

// --- the graph and its windows ---------------------------------------------

QStringList &logged() {
    static QStringList lines;
    return lines;
}

void capture(QtMsgType, const QMessageLogContext &context, const QString &text) {
    if (context.category && (qstrcmp(context.category, "vendrel.graph") == 0 ||
                             qstrcmp(context.category, "vendrel.shell") == 0))
        logged() << text;
}

TEST(Graph, WindowsAndServicesExistOnce) {
    QLoggingCategory::setFilterRules(s("vendrel.graph.debug=true\nvendrel.shell.debug=true"));
    logged().clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);
    {
        ObjectGraph graph;
        QuitHandling quit(QuitHandling::Options{[] { return false; }});
        graph.connections().setBackendFactory([] { return std::make_unique<test::RecordingBackend>(); });
        AppShell shell(graph, quit);
        shell.start({}, QDir::currentPath());
        LibraryWindow *library = shell.libraryWindow();
        EXPECT_TRUE(library->isVisible());
        EXPECT_EQ(library->windowTitle(), s("Vendrel"));
        EXPECT_EQ(library->size(), QSize(900, 600));
        EXPECT_EQ(library->minimumSize(), QSize(720, 440));
        test::saveWidgetPicture(*library, s("library-window-with-menus"));

        const QStringList before = logged();
        // The library window's "Settings…" button, and the menu item.
        library->openSettings();
        SettingsWindow *settings = shell.settingsWindow();
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->isVisible());
        EXPECT_NE(settings->page(), nullptr);
        settings->close();
        shell.commands().action(CommandId::settings)->trigger();
        EXPECT_EQ(shell.settingsWindow(), settings);
        EXPECT_TRUE(settings->isVisible());
        QStringList added = logged().mid(before.size());
        EXPECT_EQ(added, QStringList{s("created SettingsWindow")}) << added.join(u',').toStdString();

        // Closing the window with a connection open only hides it; Saved
        // Sessions brings the same window back.
        graph.connections().open({QUuid::createUuid(), std::nullopt, s("one"), {}});
        library->close();
        EXPECT_FALSE(library->isVisible());
        test::settle();
        EXPECT_FALSE(quit.quitting());
        EXPECT_EQ(graph.connections().items().size(), 1);
        shell.showLibrary();
        EXPECT_TRUE(library->isVisible());
        EXPECT_EQ(shell.libraryWindow(), library);
        // With none left, closing it quits.
        graph.connections().close(graph.connections().items().first());
        ASSERT_TRUE(graph.connections().items().isEmpty());
        library->close();
        ASSERT_TRUE(waitFor([&] { return quit.quitting(); }));

        // The built-in snippets were seeded through sync into the preference.
        EXPECT_EQ(graph.snippets().snippets().size(), SnippetLibrary::builtInSnippets().size());
        EXPECT_TRUE(graph.preferences().contains("snippets"));
        // Only "snippets" reloads the snippet store.
        int reloads = 0;
        graph.reloadSnippets = [&] { ++reloads; };
        for (const char *key : {"themeMode", "appIcon", "snippet", "Snippets", "snippets"})
            graph.prefApplied(s(key));
        EXPECT_EQ(reloads, 1);
    }
    qInstallMessageHandler(previous);
    QStringList created;
    for (const QString &line : logged())
        if (line.startsWith(s("created ")))
            created << line.mid(8);
    EXPECT_EQ(created, (QStringList{s("Preferences"), s("SessionStore"), s("SessionLibrary"), s("Connections"),
                                    s("SyncEngine"), s("SnippetLibrary"), s("KeyLibrary"), s("AppLock"), s("UpdateChecker"),
                                    s("MonitorService"), s("SettingsWindow")}));
}

} // namespace
} // namespace vendrel
