// The pane's screen against real helpers: vendrel-session on sshd asking
// about the host key and then an existing log file, each answer given on the sheet and the file
// left as chosen; and the window-only settings sheet's Apply reaching the
// helper as a change-settings frame (a scripted helper that records the
// frames it reads).
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "app/terminal/change_settings_sheet.h"
#include "app/terminal/host_key_sheet.h"
#include "app/terminal/log_file_exists_sheet.h"
#include "app/terminal/terminal_screen.h"
#include "app/terminal/tests/pane_test_support.h"

using namespace vendrel;

namespace {

// Gives an empty string for an unset variable.
QString env(const char *name) { return qEnvironmentVariable(name); }

// The marker keeps a file that cannot be opened from looking like an empty one in the comparisons.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Makes a controller for the test sshd from the VN_SSHD variables. With the agent turned off, the
// key file is the one named here, whatever keys the user has loaded.
std::unique_ptr<TerminalController> sshPane(QMap<QString, QString> extra) {
    QMap<QString, QString> s = {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                                {QStringLiteral("HostName"), env("VN_SSHD_HOST")},
                                {QStringLiteral("PortNumber"), env("VN_SSHD_PORT")},
                                {QStringLiteral("UserName"), env("VN_SSHD_USER")},
                                {QStringLiteral("PublicKeyFile"), env("VN_SSHD_NATIVE_KEY")},
                                {QStringLiteral("TryAgent"), QStringLiteral("0")}};
    // Entries in extra come last and so win over the defaults above.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        s[it.key()] = it.value();
    ConnectionRequest r{QUuid::createUuid(), std::nullopt, QStringLiteral("sshd"), s};
    return makeTerminalController(r);
}

} // namespace

TEST(ScreenOnSshd, ExistingLogFileLeftAsChosen) {
    // Without a port in the environment there is no server to talk to, so the test is skipped.
    if (env("VN_SSHD_PORT").isEmpty())
        GTEST_SKIP() << "run under sshd_env.py";
    const QString path = env("VN_TEST_STATE") + QStringLiteral("/existing session.log");
    // keepsOld says that the file still starts with the old line, hasNew that this session's
    // output is in it. Append gives both, overwrite only the new text, dontLog only the old.
    struct Case {
        const char *button;
        bool keepsOld;
        bool hasNew;
    } cases[] = {{"append", true, true}, {"overwrite", false, true}, {"dontLog", true, false}};
    for (const Case &c : cases) {
        {
            // The block closes the file, so the old line is on disk before the helper meets it.
            // Truncating removes what the previous case left.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("OLD LINE\n");
        }
        // LogFileClash -1 brings up the question. The remote shell works out 6*7, so "fresh-42"
        // comes from the command's output and not from an echo of its text. The command ends at
        // once, which ends the session without further input.
        auto pane = sshPane({{QStringLiteral("LogType"), QStringLiteral("1")},
                             {QStringLiteral("LogFileName"), path},
                             {QStringLiteral("LogFileClash"), QStringLiteral("-1")},
                             {QStringLiteral("RemoteCommand"), QStringLiteral("echo fresh-$((6*7))")}});
        QWidget window;
        window.resize(640, 400);
        auto *layout = new QVBoxLayout(&window);
        // The window is declared after the controller and so destroyed first, taking the screen
        // with it while the controller is still there.
        auto *screen = new TerminalScreen(pane.get(), true, &window);
        layout->addWidget(screen);
        window.show();
        pane->start();
        // The unknown host key is answered on its own sheet when it comes.
        const auto answerHostKey = [screen] {
            // The cast gives null while there is no such sheet, so this can be called on every
            // turn of a wait.
            if (auto *key = qobject_cast<HostKeySheet *>(screen->hostKeySheet()); key && key->isVisible())
                key->connectOnceButton()->click();
        };
        LogFileExistsSheet *sheet = nullptr;
        ASSERT_TRUE(test::waitFor([&] {
            answerHostKey();
            sheet = qobject_cast<LogFileExistsSheet *>(screen->dialogSheet());
            // An ended session also stops the wait, so an early failure shows the event log below
            // instead of running into the timeout.
            return (sheet && sheet->isVisible()) || pane->ended();
        })) << c.button;
        // The sheet is still null or hidden if the session ended first; the log in the message
        // then tells why.
        ASSERT_NE(sheet, nullptr) << c.button << ": " << pane->eventLog().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(sheet->pathLabel()->text(), path);
        QPushButton *button = QString::fromUtf8(c.button) == QLatin1String("append")
                                  ? sheet->appendButton()
                                  : QString::fromUtf8(c.button) == QLatin1String("overwrite")
                                        ? sheet->overwriteButton()
                                        : sheet->dontLogButton();
        button->click();
        ASSERT_TRUE(test::waitFor([&] {
            answerHostKey();
            return pane->ended().has_value();
        })) << c.button;
        // The answered sheet must not stay on the screen after the end.
        EXPECT_EQ(screen->dialogSheet(), nullptr);
        EXPECT_TRUE(terminalViewOf(pane.get())->screenText().contains(QStringLiteral("fresh-42")));
        const QByteArray text = readAll(path);
        EXPECT_EQ(text.startsWith("OLD LINE\n"), c.keepsOld) << c.button << ": " << text.toStdString();
        EXPECT_EQ(text.contains("fresh-42"), c.hasNew) << c.button << ": " << text.toStdString();
        // Finding the old line at the start does not exclude additions, so for dontLog the whole
        // file is compared.
        if (!c.hasNew) {
            EXPECT_EQ(text, QByteArray("OLD LINE\n"));
        }
    }
}

// -- Apply reaches the helper ------------------------------------------------------

namespace {

// vendrel-session played by a script that records every frame it reads.
struct ScriptedHelper {
    // Puts the script under the helper's name into a temporary directory and points the helper
    // lookup there. The variables must be set before a controller starts its helper, because a
    // child process inherits the environment of that moment.
    ScriptedHelper() {
        QFile::link(QStringLiteral(VN_SOURCE_DIR "/tests/support/scripted_helper.py"),
                    dir.filePath(QStringLiteral("vendrel-session")));
        QFile f(dir.filePath(QStringLiteral("script.json")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"([["output", "$ "], ["hold"]])");
        // The script file is closed so that its text is complete when the helper reads it.
        f.close();
        saved = qgetenv("VENDREL_HELPER_DIR");
        qputenv("VENDREL_HELPER_DIR", dir.path().toUtf8());
        qputenv("VN_SCRIPT", dir.filePath(QStringLiteral("script.json")).toUtf8());
        qputenv("VN_SCRIPT_LOG", dir.filePath(QStringLiteral("frames.jsonl")).toUtf8());
    }
    ~ScriptedHelper() {
        qputenv("VENDREL_HELPER_DIR", saved);
        qunsetenv("VN_SCRIPT");
        qunsetenv("VN_SCRIPT_LOG");
    }
    // Reads the log anew on each call, so it can be polled while the helper writes. A missing file
    // gives an empty list. A line that is not yet complete parses to an empty object whose type
    // reads as 0, so it does not match the types 1 and 9 asked for here.
    QList<QJsonObject> framesOfType(int type) const {
        QList<QJsonObject> out;
        QFile f(dir.filePath(QStringLiteral("frames.jsonl")));
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty()) {
                    const QJsonObject o = QJsonDocument::fromJson(line).object();
                    if (o.value(QStringLiteral("type")).toInt() == type)
                        out.append(o);
                }
        return out;
    }
    QTemporaryDir dir;
    QByteArray saved;
};

} // namespace

TEST(ChangeSettingsOnAPane, ApplySendsTheChangeCancelSendsNothing) {
    ScriptedHelper helper;
    // The editor: one field over HostName.
    registerChangeSettingsEditor([](const ChangeSettingsEditorContext &c, QWidget *parent) {
        auto *field = new QLineEdit(c.settings.get().value(QStringLiteral("HostName")), parent);
        field->setObjectName(QStringLiteral("hostField"));
        // The lambda copies the context because the reference ends with this call, while the field
        // goes on sending edits. An edit reads the whole map, changes one key and stores the map
        // again, so the other settings stay.
        QObject::connect(field, &QLineEdit::textEdited, field, [c](const QString &text) {
            auto s = c.settings.get();
            s[QStringLiteral("HostName")] = text;
            c.settings.set(s);
        });
        return field;
    });
    const QMap<QString, QString> saved = {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                                          {QStringLiteral("HostName"), QStringLiteral("first.example")}};
    ConnectionRequest r{QUuid::createUuid(), QUuid::createUuid(), QStringLiteral("scripted"), saved};
    auto pane = makeTerminalController(r);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new TerminalScreen(pane.get(), true, &window));
    window.show();
    pane->start();
    // A recorded frame of type 1 shows that the script is running and reading before a sheet is
    // opened.
    ASSERT_TRUE(test::waitFor([&] { return !helper.framesOfType(1).isEmpty(); }));

    // Cancel comes first, so a frame it wrongly sent would be in the log and counted at the end.
    for (bool apply : {false, true}) {
        // The sheet deletes itself after closing; the QPointer turns null then, which is what the
        // wait below looks for.
        QPointer<ChangeSettingsSheet> sheet = ChangeSettingsSheet::openFor(pane.get(), nullptr, &window);
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("hostField"));
        ASSERT_NE(field, nullptr);
        field->setText(QStringLiteral("second.example"));
        // QLineEdit sends textEdited for typing but not for setText, so the signal is given by
        // hand; without it the editor would not store the new host.
        emit field->textEdited(field->text());
        (apply ? sheet->applyButton() : sheet->cancelButton())->click();
        ASSERT_TRUE(test::waitFor([&] { return !sheet; })) << "closed and deleted";
        if (!apply) {
            // The edit had reached the sheet's settings, but after Cancel the pane still has the
            // old ones.
            EXPECT_EQ(pane->settings(), saved);
            continue;
        }
        ASSERT_TRUE(test::waitFor([&] { return !helper.framesOfType(9).isEmpty(); }));
        const QJsonObject change = helper.framesOfType(9)[0].value(QStringLiteral("settings")).toObject();
        // The frame carries the difference and not the whole map: Protocol did not change, so
        // HostName is the one key in it.
        EXPECT_EQ(change.keys(), QStringList{QStringLiteral("HostName")});
        EXPECT_EQ(change.value(QStringLiteral("HostName")).toString(), QStringLiteral("second.example"));
        EXPECT_EQ(pane->settings().value(QStringLiteral("HostName")), QStringLiteral("second.example"));
    }
    // Only one change frame: the cancelled edit sent nothing.
    EXPECT_EQ(helper.framesOfType(9).size(), 1);
    // The request the pane was opened with (the saved session's) is as it was.
    EXPECT_EQ(pane->request().settings, saved);
    // The editor is registered for the whole process, so it is taken away again for tests that run
    // later.
    registerChangeSettingsEditor(nullptr);
}
