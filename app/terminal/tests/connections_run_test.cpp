// The registry's hidden command runs end to end: the built vendrel-session
// against OpenSSH's sshd on loopback (sheet_peers.py: root with a native
// key, a throwaway user with a password). Each run's completion is counted:
// it must come exactly once, after runCommand returned, whatever ends the run.
#include <gtest/gtest.h>

#include <memory>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "app/terminal/connections.h"
#include "app/terminal/tests/pane_test_support.h"
#include "tests/support/qt/test_tools.h"

using namespace vendrel;
using namespace vendrel::test;
using Settings = QMap<QString, QString>;

namespace {

// What the Python helper reported in its one line of JSON. A non-empty skip makes the CommandRuns
// fixture skip its tests with that text as the reason.
struct Peers {
    int port = 0;
    QString user, rootKey, skip;
};

// GoogleTest sets this up once before the first test and tears it down after the last, so one
// helper process serves the whole program.
class PeersEnvironment : public ::testing::Environment {
public:
    // Null until SetUp has run, so peers() may be called from fixtures and test bodies but not
    // from a static initialiser.
    static PeersEnvironment *instance;
    Peers peers;

    void SetUp() override {
        instance = this;
        // Standard output carries the JSON line that is parsed below. Standard error is passed on
        // to the test's own, so the helper's messages stay visible and cannot mix with the JSON.
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-u"), QStringLiteral(VN_SOURCE_DIR "/app/terminal/tests/sheet_peers.py")});
        ASSERT_TRUE(proc_.waitForStarted(30000));
        // One deadline covers the whole wait. A read may bring only part of a line, in which case
        // the loop waits again with the time that is left, not with a fresh 90 seconds.
        QDeadlineTimer deadline(90000);
        while (!proc_.canReadLine() && !deadline.hasExpired())
            proc_.waitForReadyRead(int(deadline.remainingTime()));
        // With no complete line, the text does not parse, the document is null and its object
        // empty, so the assertion below reports the failed start.
        const QJsonObject o = QJsonDocument::fromJson(proc_.readLine()).object();
        ASSERT_FALSE(o.isEmpty()) << "the peers did not start";
        // A missing key reads as 0 or an empty string, so a report that holds nothing but skip
        // still gets through here.
        peers.port = o.value(QStringLiteral("pw_port")).toInt();
        peers.user = o.value(QStringLiteral("user")).toString();
        peers.rootKey = o.value(QStringLiteral("root_key")).toString();
        peers.skip = o.value(QStringLiteral("skip")).toString();
    }
    void TearDown() override {
        // The helper sees end of file on its standard input and has up to 60 seconds to finish by
        // itself. It is killed only after that.
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(60000))
            proc_.kill();
    }

private:
    QProcess proc_;
};
PeersEnvironment *PeersEnvironment::instance = nullptr;
// The initialiser runs before main, which is early enough for GoogleTest to know the environment
// when the tests start. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto *registered = ::testing::AddGlobalTestEnvironment(new PeersEnvironment);

const Peers &peers() { return PeersEnvironment::instance->peers; }

// The library's part, recognisable: its settings carry a mark of their own.
class MarkingLibrary final : public ConnectionLibrary {
public:
    // Works on a copy, so the saved session keeps its own settings. A request that holds the mark
    // must have got its settings through this call and not straight from the session.
    SettingsMap effectiveSettings(const SavedSession &session) const override {
        SettingsMap s = session.settings;
        s.insert(QStringLiteral("Vendrel.FromLibrary"), QStringLiteral("1"));
        return s;
    }
    const DefaultSettings &defaults() const override { return defaults_; }

private:
    DefaultSettings defaults_;
};

// Needs the peers to be running, since port and key come from them. The new id on each call keeps
// one run's session apart from another's.
SavedSession rootSession(Settings extra = {}) {
    Settings s = {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                  {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                  {QStringLiteral("PortNumber"), QString::number(peers().port)},
                  {QStringLiteral("UserName"), QStringLiteral("root")},
                  {QStringLiteral("PublicKeyFile"), peers().rootKey},
                  {QStringLiteral("TryAgent"), QStringLiteral("0")}};
    // Assignment replaces a value that is already there, so extra wins over the settings above and
    // may also add keys of its own.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        s[it.key()] = it.value();
    return SavedSession(QUuid::createUuid(), QStringLiteral("root on loopback"), QString(), s);
}

// One run's completions, and the host-key check answered through the
// returned controller (the store is this test's own, so the first run asks).
struct CommandRunProbe {
    int calls = 0;
    // Stays true once a completion has come too early. A later one at the right time cannot clear
    // it.
    bool calledBeforeReturn = false;
    bool returned = false;
    bool success = false;
    QString message;
    // Becomes null when the controller is destroyed, which is how the tests see that a finished
    // run was closed.
    QPointer<TerminalController> controller;

    // A failed assertion can leave a run behind its probe; its late
    // completion then finds the probe gone instead of writing into it.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    // The callback holds a plain pointer to the probe, so the probe must not be moved or copied
    // while a run is open.
    Connections::CommandCompletion completion() {
        return [this, weak = std::weak_ptr<int>(alive)](bool ok, const QString &text) {
            if (weak.expired())
                return;
            ++calls;
            calledBeforeReturn = calledBeforeReturn || !returned;
            success = ok;
            message = text;
        };
    }
    // The flag is set right after runCommand returns and before the null check, because a run that
    // got no controller still completes later and is judged by the same flag.
    void start(Connections &r, const SavedSession &s, const QString &command, std::optional<QString> marker) {
        controller = r.runCommand(s, command, marker, completion());
        returned = true;
        if (!controller)
            return;
        TerminalController *c = controller.data();
        // The controller is also the context object, so the connection ends with it and the
        // captured pointer cannot outlive it. The signal tells of a change, which need not leave a
        // request to answer, hence the test inside.
        QObject::connect(c, &TerminalController::hostKeyChanged, c, [c] {
            if (c->hostKey())
                c->answerHostKey(*c->hostKey(), HostKeyDecision::accept);
        });
    }
    // Returns at the first completion and so says nothing about a second one. Tests that care let
    // events run on and check the count again.
    bool waitDone(int ms = 30000) { return waitFor([this] { return calls > 0; }, ms); }
};

class CommandRuns : public ::testing::Test {
protected:
    void SetUp() override {
        if (!peers().skip.isEmpty())
            GTEST_SKIP() << peers().skip.toStdString();
        registry.setLibrary(&library);
    }
    // Members are destroyed in reverse order: the registry goes first, while the library it points
    // to still exists.
    MarkingLibrary library;
    Connections registry;
};

} // namespace

// Success takes exit status 0 and, if a marker was asked for, the marker in the output. In the
// first case the shell works out 20+1, so VENDREL-INSTALL-21 stands only in the output and not in
// the command text. The last case prints its marker but exits with 1, and fails.
TEST_F(CommandRuns, OutcomesOfFinishedRuns) {
    struct Case {
        const char *name;
        QString command;
        std::optional<QString> marker;
        bool success;
        // True asks for an empty message. False leaves the message unchecked.
        bool emptyMessage;
    } cases[] = {
        {"marker printed, exit 0", QStringLiteral("echo VENDREL-INSTALL-$((20+1)) ok"), QStringLiteral("VENDREL-INSTALL-21"),
         true, true},
        {"no marker asked for", QStringLiteral("true"), std::nullopt, true, true},
        {"exit 0 without the marker", QStringLiteral("echo something else"), QStringLiteral("VENDREL-REMOVE-"), false,
         false},
        {"exit 1", QStringLiteral("echo VENDREL-REMOVE-; exit 1"), QStringLiteral("VENDREL-REMOVE-"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommandRunProbe run;
        run.start(registry, rootSession(), c.command, c.marker);
        ASSERT_TRUE(run.controller);
        ASSERT_TRUE(run.waitDone());
        EXPECT_EQ(run.success, c.success);
        if (c.emptyMessage) {
            EXPECT_EQ(run.message, QString());
        }
        EXPECT_FALSE(run.calledBeforeReturn);
        // The completion may come while the controller still exists, so its end is waited for
        // before the registry is expected to be empty.
        EXPECT_TRUE(waitFor([&] { return run.controller.isNull(); })) << "closed when done";
        EXPECT_TRUE(registry.items().isEmpty());
        EXPECT_EQ(registry.pendingCommandRuns(), 0);
        // Gives a second completion the chance to arrive before the count is checked.
        settle();
        EXPECT_EQ(run.calls, 1);
    }
}

TEST_F(CommandRuns, SettingsAreTheSessionsForOneHiddenCommand) {
    const SavedSession s = rootSession({{QStringLiteral("Vendrel.StartupCommand"), QStringLiteral("echo TYPED")},
                                        {QStringLiteral("CloseOnExit"), QStringLiteral("1")},
                                        {QStringLiteral("Vendrel.AutoReconnect"), QStringLiteral("1")}});
    CommandRunProbe run;
    // Reads what reaches its input: the startup command must not.
    run.start(registry, s, QStringLiteral("read -t 3 line; echo \"VENDREL-READ[$line]\""), QStringLiteral("VENDREL-READ[]"));
    ASSERT_TRUE(run.controller);
    TerminalController *c = run.controller.data();
    // Starts from what the library returns, not from s.settings, so the library's mark must be in
    // the request too. The two settings that the session has at 1 must come out as 0.
    Settings expected = library.effectiveSettings(s);
    expected.remove(QStringLiteral("Vendrel.StartupCommand"));
    expected[QStringLiteral("RemoteCommand")] = QStringLiteral("read -t 3 line; echo \"VENDREL-READ[$line]\"");
    expected[QStringLiteral("NoPTY")] = QStringLiteral("1");
    expected[QStringLiteral("CloseOnExit")] = QStringLiteral("0");
    expected[QStringLiteral("Vendrel.AutoReconnect")] = QStringLiteral("0");
    EXPECT_EQ(c->request().settings, expected);
    EXPECT_EQ(c->request().sessionID, s.id);
    EXPECT_EQ(c->request().title, s.name);
    EXPECT_TRUE(c->hiddenFromLibrary);
    EXPECT_EQ(c->expectedOutput, QStringLiteral("VENDREL-READ[]"));
    // Listed, counted by the quit confirmation, shown nowhere.
    EXPECT_EQ(registry.items(), QList<TerminalController *>{c});
    EXPECT_EQ(Connections::shared()->pendingCommandRuns(), 1);
    EXPECT_EQ(registry.paneSelection()[0], std::nullopt);
    // The request carries the session's id, yet a lookup by that id does not find a hidden run.
    EXPECT_EQ(registry.controller(s.id), nullptr);
    ASSERT_TRUE(run.waitDone());
    // With nothing typed, read gives up after three seconds, line stays empty and the output is
    // VENDREL-READ[]. Had the startup command been typed, the brackets would hold its text, the
    // marker would be missing and the run would fail.
    EXPECT_TRUE(run.success) << run.message.toStdString() << " / " << c->expectedOutputHit().value_or(QString()).toStdString();
    EXPECT_EQ(registry.paneSelection()[0], std::nullopt);
    EXPECT_EQ(registry.paneSelection()[1], std::nullopt);
}

TEST_F(CommandRuns, PasswordPromptAnsweredThroughTheReturnedController) {
    Settings s = {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                  {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                  {QStringLiteral("PortNumber"), QString::number(peers().port)},
                  {QStringLiteral("UserName"), peers().user},
                  {QStringLiteral("TryAgent"), QStringLiteral("0")}};
    // The time at the prompt does not count against the limit. The limit leaves
    // room for a loaded machine's login before and command after the prompt.
    registry.setCommandTimeLimit(std::chrono::milliseconds(10000));
    CommandRunProbe run;
    run.start(registry, SavedSession(QUuid::createUuid(), QStringLiteral("user"), QString(), s),
              QStringLiteral("echo VENDREL-INSTALL-$(id -un)"), QStringLiteral("VENDREL-INSTALL-") + peers().user);
    ASSERT_TRUE(run.controller);
    TerminalController *c = run.controller.data();
    // Also stops when the run has already completed, so a failed login shows its message at once
    // instead of using up the whole wait.
    ASSERT_TRUE(waitFor([&] { return c->prompt().has_value() || run.calls > 0; }));
    ASSERT_TRUE(c->prompt()) << run.message.toStdString();
    // Waits 11 seconds against a limit of 10. If time at the prompt counted, the run would have
    // timed out within this wait.
    EXPECT_FALSE(waitFor([&] { return run.calls > 0; }, 11000)) << run.message.toStdString();
    ASSERT_TRUE(c->prompt());
    std::vector<Secret> answers;
    answers.push_back(testSecret("sshd-user"));
    c->answerPrompt(*c->prompt(), std::move(answers));
    ASSERT_TRUE(run.waitDone());
    EXPECT_TRUE(run.success) << run.message.toStdString();
    EXPECT_EQ(run.calls, 1);
}

TEST_F(CommandRuns, EndedEarlyCompleteOnce) {
    struct Case {
        const char *name;
        // Takes the owning pointer by reference so that a case can destroy the registry itself.
        std::function<void(std::unique_ptr<Connections> &, TerminalController *)> end;
        QString message;
        int limitMs;
    } cases[] = {
        {"time limit", [](std::unique_ptr<Connections> &, TerminalController *) {}, QStringLiteral("Timed out"),
         1500},
        {"closed by the caller", [](std::unique_ptr<Connections> &r, TerminalController *c) { r->close(c); },
         QStringLiteral("Connection closed"), 120000},
        {"registry gone", [](std::unique_ptr<Connections> &r, TerminalController *) { r.reset(); },
         QStringLiteral("Connection closed"), 120000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = std::make_unique<Connections>();
        r->setLibrary(&library);
        // Only the first case ends by its limit; the others' limit is out of
        // reach, so their own end is what completes them.
        r->setCommandTimeLimit(std::chrono::milliseconds(c.limitMs));
        // Declared after the registry and so destroyed before it. If an assertion leaves the loop
        // early, the completion sent by the dying registry finds the probe's token expired.
        CommandRunProbe run;
        run.start(*r, rootSession(), QStringLiteral("echo VENDREL-INSTALL-; sleep 60"), QStringLiteral("VENDREL-INSTALL-"));
        ASSERT_TRUE(run.controller);
        // On a loaded machine the short limit can end the run during the
        // login, before the marker: the controller is gone by then.
        ASSERT_TRUE(waitFor([&] { return run.calls > 0 || (run.controller && run.controller->sawExpectedOutput()); }));
        if (run.controller)
            c.end(r, run.controller.data());
        ASSERT_TRUE(run.waitDone());
        // The marker has usually been printed by now, but the command is still in its sleep. A
        // marker without a clean exit is not a success.
        EXPECT_FALSE(run.success);
        EXPECT_EQ(run.message, c.message);
        EXPECT_TRUE(waitFor([&] { return run.controller.isNull(); }));
        // Null in the case that destroyed the registry.
        if (r) {
            EXPECT_TRUE(r->items().isEmpty());
        }
        settle();
        EXPECT_EQ(run.calls, 1);
    }
}

// Uses no fixture, since nothing here connects to the peers. These runs are therefore not skipped
// when the peers are unavailable.
TEST(CommandRunsWithoutLibrary, FailAfterReturning) {
    Connections registry;
    CommandRunProbe run;
    run.start(registry, SavedSession(), QStringLiteral("true"), std::nullopt);
    EXPECT_EQ(run.controller, nullptr);
    // The failure is already certain at this point, but it is reported from the event loop, so the
    // caller can finish its own setup first.
    EXPECT_EQ(run.calls, 0);
    ASSERT_TRUE(run.waitDone(5000));
    EXPECT_FALSE(run.success);
    EXPECT_EQ(run.message, QStringLiteral("No session library"));
    EXPECT_FALSE(run.calledBeforeReturn);
    EXPECT_TRUE(registry.items().isEmpty());
    // A library that goes away counts as none.
    {
        MarkingLibrary gone;
        registry.setLibrary(&gone);
    }
    // A new probe, because the first one's count is already 1 and would end the wait at once.
    CommandRunProbe again;
    again.start(registry, SavedSession(), QStringLiteral("true"), std::nullopt);
    EXPECT_EQ(again.controller, nullptr);
    ASSERT_TRUE(again.waitDone(5000));
    EXPECT_EQ(again.message, QStringLiteral("No session library"));
}
