// The monitor against real servers: the built vendrel-session logging in
// to several sshd on loopback (monitor_peers.py) with passwords saved in
// gnome-keyring (the test's private Secret Service), the secret gate a
// counting stand-in, the clock driven by hand.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include "app/auth/model/owner_authenticator.h"
#include "app/monitor/model/tests/monitor_peers.h"
#include "app/monitor/model/tests/monitor_test_support.h"
#include "core/base/xdg_paths.h"
#include "core/client/session_process.h"
#include "core/base/helper_lookup.h"
#include "core/secrets/keychain_store.h"
#include "core/system/sleep_watcher.h"
#include "app/terminal/model/secret_gate.h"
#include "core/system/tests/fake_logind.h"
#include "tests/support/qt/test_tools.h"

namespace vendrel {
namespace {

using Kind = MonitorState::Kind;
using test::MonitorPeers;
using test::waitUntil;

// The pointer exists only to run the registration during static initialisation, before the tests
// start. GoogleTest takes ownership of the environment and deletes it.
const auto *const registered = ::testing::AddGlobalTestEnvironment(new MonitorPeers);

// Live vendrel-session children of this process, from /proc.
int helperChildren() {
    int n = 0;
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        // Entries of /proc that are not processes end here, as do processes that went away after
        // the listing.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // The name stands in parentheses and may itself hold spaces or parentheses, hence the
        // first opening and the last closing one. From "4242 (vendrel-session) S 100 ..." the rest
        // begins after ") ", so rest[0] is the state S and rest[1] the parent 100.
        const qsizetype open = stat.indexOf('('), close = stat.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
        // The kernel cuts this name to 15 characters, and vendrel-session is exactly 15, so the
        // full name can be compared. State Z is a child that has exited but is not yet reaped; it
        // does not count as live.
        if (stat.mid(open + 1, close - open - 1) == "vendrel-session" && rest.size() > 1 && rest[0] != "Z" &&
            QString::fromLatin1(rest[1]) == self)
            ++n;
    }
    return n;
}

// User and address are the same for all the servers, so the port alone tells their accounts apart.
QString account(int port) {
    return KeychainStore::passwordAccount(QStringLiteral("ssh"), MonitorPeers::get().user, QStringLiteral("127.0.0.1"),
                                          QString::number(port));
}

class MonitorSshd : public test::MonitorFixture {
protected:
    MonitorPeers &peers = MonitorPeers::get();

    void SetUp() override {
        // GTEST_SKIP returns from SetUp here and the test body is not run either, so nothing below
        // has to cope with missing servers.
        if (!peers.skip.isEmpty())
            GTEST_SKIP() << peers.skip.toStdString();
        MonitorFixture::SetUp();
        // The keyring is shared by the tests. A password left by an earlier one would let a
        // session in where a test expects needsCredentials.
        for (const QString &a : KeychainStore::allAccounts())
            KeychainStore::deleteItem(a);
        // The helpers' own folder knows the servers' keys, as after the
        // user's first interactive connection.
        static bool accepted = false;
        // Done once per process, as the folder stays. The flag is set only after the loop: a
        // failing ASSERT leaves SetUp before it, and the next test tries again.
        if (!accepted) {
            for (int i = 0; i < MonitorPeers::kServers; ++i)
                ASSERT_TRUE(acceptHostKey(peers.ports[i], helperStateDir())) << i;
            accepted = true;
        }
    }

    // An interactive connection that accepts the server's key and stops at
    // the password prompt.
    bool acceptHostKey(int port, const QString &stateDir) {
        SessionProcess::Configuration c = SessionProcess::Configuration::forHelper(kSessionHelper);
        // The accepted key is remembered in this folder, so it has to be the one the monitor under
        // test will use.
        c.stateDirectory = stateDir;
        auto started = SessionProcess::start(c);
        if (!started.process)
            return false;
        SessionProcess &p = *started.process;
        bool prompted = false;
        QStringList seen;
        QObject::connect(&p, &SessionBackend::sessionEvent, &p, [&](const SessionEvent &e) {
            seen << describe(e);
            // The reply carries the request of the event it answers.
            if (const auto *h = e.get<HostKeyEvent>())
                p.sendHostKeyReply(h->request, HostKeyDecision::accept);
            // target() already names the user, so this prompt is for the password. SSH asks for it
            // only after the key exchange, which means the host key has been dealt with and no
            // password needs to be sent.
            if (e.is<PromptEvent>())
                prompted = true;
        });
        p.sendOpen(SavedSession::helperSettings(SessionStore::effectiveSettings(DefaultSettings(), target(port))));
        const bool ok = waitUntil([&] { return prompted; });
        // The events seen so far go into the failure message, since a bare timeout would not tell
        // how far the login got.
        if (!ok)
            ADD_FAILURE() << seen.join(QStringLiteral("\n")).toStdString();
        p.terminate();
        return ok;
    }

    SettingsMap target(int port, bool withUser = true) const {
        SettingsMap s{{QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                      {QStringLiteral("PortNumber"), QString::number(port)}};
        // Without the name the service has to find a user through the saved accounts, which is
        // what UserNameOnlyFromASavedAccount is about.
        if (withUser)
            s.insert(QStringLiteral("UserName"), peers.user);
        return s;
    }
    static void savePassword(int port, const char *secretName = "sshd-user") {
        // The save hands back an error, so false is success. A failing ASSERT here leaves only
        // this helper; the calling test records the failure and goes on.
        ASSERT_FALSE(KeychainStore::save(account(port), test::testSecret(secretName)));
    }
    SavedSession add(const QString &name, int server, bool withUser = true) {
        return library->save(monitored(name, target(peers.ports[server], withUser)));
    }
    void startAndReconcile(MonitorService::Options options = {}) {
        makeService(options);
        // Passes the debounce, so sessions saved before this call have been through the first
        // reconcile when it returns.
        clock.advance(1200);
    }
};

// Takes the first word after the colon: "MemTotal:  16384 kB" gives 16384. A key that is not there
// gives -1, which the check on the total catches before it is used as a divisor.
double procValue(const QByteArray &text, const QByteArray &key) {
    for (const QByteArray &line : text.split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble();
    return -1;
}

TEST_F(MonitorSshd, LiveFiguresAgreeWithThisMachine) {
    savePassword(peers.ports[0]);
    const SavedSession s = add(QStringLiteral("a"), 0);
    startAndReconcile();
    EXPECT_EQ(stateOf(s.id), MonitorState::of(Kind::connecting));
    ASSERT_TRUE(waitForState(s.id, Kind::live)) << testing::PrintToString(stateOf(s.id));
    // CPU needs a second sample, 2 s later; figures that keep the state
    // wait for the flush, a second on the test's clock.
    ASSERT_TRUE(waitUntil([&] {
        clock.advance(1000);
        return service->status().value(s.id).metrics.cpuPercent.has_value();
    }));
    const ServerMetrics m = service->status().value(s.id).metrics;
    EXPECT_GE(*m.cpuPercent, 0);
    EXPECT_LE(*m.cpuPercent, 100);

    const test::ToolRun meminfo = test::runTool(QStringLiteral("cat"), {QStringLiteral("/proc/meminfo")});
    const double total = procValue(meminfo.out, "MemTotal"), avail = procValue(meminfo.out, "MemAvailable");
    ASSERT_GT(total, 0);
    ASSERT_TRUE(m.memoryPercent);
    // Memory moves a little between their reading and ours.
    EXPECT_NEAR(*m.memoryPercent, (total - avail) / total * 100, 5);
    const test::ToolRun loadavg = test::runTool(QStringLiteral("cat"), {QStringLiteral("/proc/loadavg")});
    const double load1 = loadavg.out.split(' ').first().toDouble();
    ASSERT_TRUE(m.loadAverage);
    // The load may move between the two readings, so the margin grows with it: 1.0 when idle, 1.6
    // at a load of 2.
    EXPECT_NEAR(m.loadAverage->one, load1, 1.0 + load1 * 0.3);
    const test::ToolRun df = test::runTool(QStringLiteral("df"), {QStringLiteral("-kP"), QStringLiteral("/")});
    // With -P each file system takes one line and the capacity is the fifth column. simplified()
    // folds the padding into single spaces, so index 4 is a value such as "42%".
    const QList<QByteArray> dfLine = df.out.trimmed().split('\n').last().simplified().split(' ');
    ASSERT_GE(dfLine.size(), 5);
    ASSERT_TRUE(m.diskPercent);
    EXPECT_NEAR(*m.diskPercent, QByteArray(dfLine[4]).replace('%', "").toDouble(), 1);

    // One login takes one unlock, although the monitor has sampled more than once by now.
    EXPECT_EQ(gate.asked, 1);
    EXPECT_EQ(gate.reasons.value(0), QStringLiteral("Unlock your saved server password"));
    EXPECT_EQ(service->helperPids().size(), 1);
}

// The application's secret gate between the monitors and the keyring: one
// owner check for several monitors that need saved passwords at once.
TEST_F(MonitorSshd, OneOwnerCheckThroughTheSecretGate) {
    // Answers yes before authenticate() returns, so the test never waits for a person.
    struct CountingOwner final : OwnerAuthenticator {
        int asked = 0;
        QStringList reasons;
        bool canEvaluate() const override { return true; }
        void authenticate(const QString &reason, std::function<void(bool)> done) override {
            ++asked;
            reasons << reason;
            done(true);
        }
    } owner;
    SecretGate secretGate;
    // The gate is given a pointer to owner. Declared after it, the gate is destroyed first and the
    // pointer stays good for its whole life.
    secretGate.setAuthenticator(&owner);
    QList<SavedSession> sessions;
    for (int i = 0; i < 3; ++i) {
        savePassword(peers.ports[i]);
        sessions << add(QStringLiteral("s%1").arg(i), i);
    }
    // This service is built without makeService() so that it gets the real gate, and the
    // hand-driven clock has to be passed here.
    MonitorService::Options options;
    options.clock = &clock;
    service = std::make_unique<MonitorService>(
        *library,
        [&](const QString &reason, std::function<void(bool)> done) { secretGate.unlock(reason, std::move(done)); },
        options);
    clock.advance(1200);
    for (const SavedSession &s : sessions)
        ASSERT_TRUE(waitForState(s.id, Kind::live)) << testing::PrintToString(stateOf(s.id));
    // Three monitors needed a password and the owner was asked once, so the first yes also serves
    // the others.
    EXPECT_EQ(owner.asked, 1);
    EXPECT_EQ(owner.reasons, QStringList{QStringLiteral("Unlock your saved server password")});
    // The fixture's own counting gate is not part of this service.
    EXPECT_EQ(gate.asked, 0);
    // The service is a member of the fixture and would outlive this body, while its callback
    // refers to the local secretGate. It has to go before the locals do.
    service.reset();
}

// The sampling loop is a /bin/sh script whatever the account's login shell.
TEST_F(MonitorSshd, EveryLoginShellSamples) {
    savePassword(peers.ports[0]);
    int shells = 0;
    for (const char *shell : {"/usr/bin/fish", "/usr/bin/tcsh", "/usr/bin/zsh", "/bin/bash"}) {
        // Shells that are not installed are passed over; the count at the end makes sure that at
        // least one was tried.
        if (!QFile::exists(QString::fromLatin1(shell)))
            continue;
        ++shells;
        ASSERT_EQ(peers.command(QStringLiteral("shell 0 ") + QString::fromLatin1(shell)), QStringLiteral("ok"));
        const SavedSession s = add(QString::fromLatin1(shell), 0);
        startAndReconcile();
        EXPECT_TRUE(waitForState(s.id, Kind::live)) << shell << " " << testing::PrintToString(stateOf(s.id));
        EXPECT_TRUE(service->status().value(s.id).metrics.diskPercent) << shell;
        // Each shell gets a new service and a new session, so a live state cannot be left over
        // from the shell before.
        service.reset();
        ASSERT_FALSE(library->deleteSession(s.id));
    }
    // The servers are shared with the other tests, so server 0 gets its plain shell back.
    ASSERT_EQ(peers.command(QStringLiteral("shell 0 /bin/sh")), QStringLiteral("ok"));
    EXPECT_GE(shells, 1);
}

TEST_F(MonitorSshd, TwelveSessionsTenHelpers) {
    for (int i = 0; i < 3; ++i)
        savePassword(peers.ports[i]);
    QList<SavedSession> sessions;
    for (int i = 0; i < 12; ++i)
        sessions << add(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), i % 3);
    startAndReconcile();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(waitForState(sessions[i].id, Kind::live)) << i << testing::PrintToString(stateOf(sessions[i].id));
    // Polled, because processes come and go on real time and not on the test's clock.
    EXPECT_TRUE(waitUntil([] { return helperChildren() == 10; })) << helperChildren();
    for (int i = 10; i < 12; ++i) {
        EXPECT_EQ(stateOf(sessions[i].id), MonitorState::of(Kind::queued));
        const ServerMetrics &m = service->status().value(sessions[i].id).metrics;
        EXPECT_FALSE(m.cpuPercent || m.memoryPercent || m.diskPercent || m.loadAverage);
    }

    SavedSession fourth = sessions[3];
    fourth.appSettings->monitor.enabled = false;
    library->save(fourth);
    clock.advance(1200);
    EXPECT_FALSE(stateOf(fourth.id));
    EXPECT_EQ(stateOf(sessions[10].id), MonitorState::of(Kind::connecting));
    ASSERT_TRUE(waitForState(sessions[10].id, Kind::live));
    EXPECT_EQ(stateOf(sessions[11].id), MonitorState::of(Kind::queued));
    // Ten again and not eleven: the helper of the session switched off is gone, and the eleventh
    // session has taken its place.
    EXPECT_TRUE(waitUntil([] { return helperChildren() == 10; })) << helperChildren();
}

TEST_F(MonitorSshd, WrongPasswordOncePerAttemptThenSavingRetriesAtOnce) {
    savePassword(peers.ports[1], "sshd-user-wrong");
    const QString failed = QStringLiteral("Failed password for ") + peers.user;
    // The server's log also holds failures from other tests, so only the growth from here on is
    // compared.
    const int before = peers.logCount(1, failed);
    const SavedSession s = add(QStringLiteral("a"), 1);
    startAndReconcile();
    ASSERT_TRUE(waitForState(s.id, Kind::needsCredentials)) << testing::PrintToString(stateOf(s.id));
    // One line more and not several: within one attempt the wrong password is sent a single time.
    EXPECT_TRUE(waitUntil([&] { return peers.logCount(1, failed) == before + 1; })) << peers.logCount(1, failed);
    EXPECT_EQ(service->failures(s.id), 1);
    EXPECT_TRUE(service->helperPids().isEmpty());

    // Not before 60 s; then once more, the saved password sent once again.
    clock.advance(59'000);
    EXPECT_EQ(stateOf(s.id), MonitorState::of(Kind::needsCredentials));
    EXPECT_TRUE(service->helperPids().isEmpty());
    clock.advance(1000);
    // The retry time has passed at 59 s + 1 s. Calling reconcile() directly makes the service look
    // at it now, without leaning on its own timing.
    service->reconcile();
    // Waits for the count and not for the state: needsCredentials was already there from the first
    // attempt and could be met before the second has run.
    ASSERT_TRUE(waitUntil([&] { return service->failures(s.id) == 2; }));
    EXPECT_EQ(stateOf(s.id), MonitorState::of(Kind::needsCredentials));
    EXPECT_TRUE(waitUntil([&] { return peers.logCount(1, failed) == before + 2; })) << peers.logCount(1, failed);

    // Saving the right one (the keyring's didSave) starts it again at once.
    savePassword(peers.ports[1]);
    // The test has not moved the clock since the second failure, so this start comes from the save
    // and not from the 60 s wait running out.
    ASSERT_TRUE(waitForState(s.id, Kind::connecting, 10000));
    ASSERT_TRUE(waitForState(s.id, Kind::live)) << testing::PrintToString(stateOf(s.id));
    EXPECT_EQ(service->failures(s.id), 0);
}

TEST_F(MonitorSshd, UserNameOnlyFromASavedAccount) {
    // No account for the server: the user-name prompt cannot be answered.
    const SavedSession s = add(QStringLiteral("a"), 0, /*withUser=*/false);
    startAndReconcile();
    ASSERT_TRUE(waitForState(s.id, Kind::needsCredentials)) << testing::PrintToString(stateOf(s.id));
    // With no saved password there is nothing to unlock, so the owner is not asked in vain.
    EXPECT_EQ(gate.asked, 0);
    // A password saved for the server also names its user.
    savePassword(peers.ports[0]);
    ASSERT_TRUE(waitForState(s.id, Kind::live)) << testing::PrintToString(stateOf(s.id));
    EXPECT_EQ(gate.asked, 1);
}

TEST_F(MonitorSshd, RefusedGateAndAStopWhileWaiting) {
    savePassword(peers.ports[0]);
    gate.allow = false;
    const SavedSession refused = add(QStringLiteral("a"), 0);
    startAndReconcile();
    // A refusal ends in the same state as a password that is missing or wrong.
    ASSERT_TRUE(waitForState(refused.id, Kind::needsCredentials));

    // A password let through after its monitor was stopped publishes
    // nothing and answers nothing.
    gate.allow = true;
    // From here on requests are kept in gate.waiting until release() answers them, which leaves
    // time to switch a session off in between.
    gate.hold = true;
    // Only the monitor is stopped. The session is still enabled in the library, so the next
    // reconcile starts it again, and its helper is the one counted at the end.
    service->stop(refused.id);
    const SavedSession s = add(QStringLiteral("b"), 0);
    clock.advance(1200);
    ASSERT_TRUE(waitUntil([&] { return !gate.waiting.empty(); }));
    SavedSession off = s;
    off.appSettings->monitor.enabled = false;
    library->save(off);
    clock.advance(1200);
    EXPECT_FALSE(stateOf(s.id));
    gate.release(true);
    // Lets queued deliveries run first, so that a late answer which brought the entry back would
    // be seen by the next check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(stateOf(s.id));
    EXPECT_TRUE(waitUntil([] { return helperChildren() == 1; })) << helperChildren();
}

TEST_F(MonitorSshd, UnknownOrChangedHostKeyIsRefused) {
    // A folder of its own, with no keys in it. The shared one already knows all the servers from
    // SetUp, and this server would be accepted there.
    const QString stateDir = temp.path() + QStringLiteral("/zarvo");
    MonitorService::Options options;
    options.stateDirectory = stateDir;
    const QString cache = stateDir + QStringLiteral("/sshhostkeys");
    // A missing file gives nullopt, which differs from an empty one. The first check thus says
    // that a refused key does not even create the cache.
    auto bytes = [&] {
        QFile f(cache);
        return f.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(f.readAll()) : std::nullopt;
    };
    savePassword(peers.ports[3]);
    const SavedSession s = add(QStringLiteral("a"), 3);
    startAndReconcile(options);
    ASSERT_TRUE(waitForState(s.id, Kind::needsHostKey)) << testing::PrintToString(stateOf(s.id));
    EXPECT_FALSE(bytes());

    // Accepted interactively: the monitor gets in at its next attempt.
    ASSERT_TRUE(acceptHostKey(peers.ports[3], stateDir));
    const std::optional<QByteArray> known = bytes();
    ASSERT_TRUE(known);
    // An unknown host key waits 60 s for the next attempt, as missing credentials do.
    clock.advance(60'000);
    service->reconcile();
    ASSERT_TRUE(waitForState(s.id, Kind::live)) << testing::PrintToString(stateOf(s.id));

    // The server comes back with another key: refused, the cache untouched.
    ASSERT_EQ(peers.command(QStringLiteral("rekey 3")), QStringLiteral("ok"));
    // The new key comes with a restart of the server, so the running monitor first loses its
    // connection. The sample it had taken puts the wait at 15 s, and the retry then meets the
    // changed key.
    ASSERT_TRUE(waitForState(s.id, Kind::unreachable));
    clock.advance(15'000);
    service->reconcile();
    ASSERT_TRUE(waitForState(s.id, Kind::needsHostKey)) << testing::PrintToString(stateOf(s.id));
    // Compares the whole content: the refused key was neither added nor put in place of the known
    // one.
    EXPECT_EQ(bytes(), known);
}

TEST_F(MonitorSshd, KilledServerBacksOffUntilASample) {
    savePassword(peers.ports[2]);
    const SavedSession s = add(QStringLiteral("a"), 2);
    startAndReconcile();
    ASSERT_TRUE(waitForState(s.id, Kind::live));
    ASSERT_EQ(peers.command(QStringLiteral("kill 2")), QStringLiteral("ok"));
    ASSERT_TRUE(waitForState(s.id, Kind::unreachable));
    EXPECT_FALSE(stateOf(s.id)->text.isEmpty());
    EXPECT_TRUE(service->status().value(s.id).metrics.diskPercent) << "the last figures stay";
    EXPECT_EQ(service->failures(s.id), 1);

    // 15, then 30, then 60 s.
    for (const std::pair<int, int> &step : {std::pair{15'000, 2}, std::pair{30'000, 3}, std::pair{60'000, 4}}) {
        // Each pair holds the wait before an attempt and the number of failures after it. The
        // first failure was the kill itself, so the attempt after 15 s makes it 2.
        const int wait = step.first, failures = step.second;
        // Stops 100 ms short: a reconcile at 14.9 s must start nothing, and the one at 15 s must.
        // The same holds for 30 and 60 s.
        clock.advance(wait - 100);
        service->reconcile();
        EXPECT_EQ(service->failures(s.id), failures - 1) << wait;
        EXPECT_TRUE(service->helperPids().isEmpty()) << wait;
        clock.advance(100);
        service->reconcile();
        // The clock stands still while the real attempt fails, so the next wait is counted from
        // this moment and the steps stay exact.
        ASSERT_TRUE(waitUntil([&] { return service->failures(s.id) == failures; })) << wait;
        EXPECT_EQ(stateOf(s.id)->kind, Kind::unreachable);
    }
    // The server is back: the next attempt samples, and a sample resets
    // the series to 15 s.
    ASSERT_EQ(peers.command(QStringLiteral("start 2")), QStringLiteral("ok"));
    // Long enough to cover whatever wait follows the fourth failure.
    clock.advance(120'000);
    service->reconcile();
    ASSERT_TRUE(waitForState(s.id, Kind::live)) << testing::PrintToString(stateOf(s.id));
    EXPECT_EQ(service->failures(s.id), 0);
    ASSERT_EQ(peers.command(QStringLiteral("kill 2")), QStringLiteral("ok"));
    ASSERT_TRUE(waitForState(s.id, Kind::unreachable));
    // The server is back before the retry is due, so only the wait can keep the session
    // unreachable at 14.9 s. Without the reset it would still be waiting at 15 s.
    ASSERT_EQ(peers.command(QStringLiteral("start 2")), QStringLiteral("ok"));
    clock.advance(14'900);
    service->reconcile();
    EXPECT_EQ(stateOf(s.id)->kind, Kind::unreachable);
    clock.advance(100);
    service->reconcile();
    ASSERT_TRUE(waitForState(s.id, Kind::live));
}

TEST_F(MonitorSshd, StuckConnectingReplacedButNotWhileTheGateAsks) {
    // A listener that never says a word: the helper waits for its banner.
    QTcpServer silent;
    // Port 0 lets the system choose a free port, so serverPort() can be read only after this call.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const SavedSession stuck =
        library->save(monitored(QStringLiteral("a"), {{QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                                                      {QStringLiteral("PortNumber"), QString::number(silent.serverPort())},
                                                      {QStringLiteral("UserName"), QStringLiteral("nobody")}}));
    savePassword(peers.ports[0]);
    gate.hold = true;
    const SavedSession asking = add(QStringLiteral("b"), 0);
    startAndReconcile();
    // Both conditions are needed before the pids are noted: one helper stuck on the silent server,
    // the other far enough to have asked for the password.
    ASSERT_TRUE(waitUntil([&] { return gate.waiting.size() == 1 && service->helperPids().size() == 2; }));
    const QList<qint64> first = service->helperPids();

    clock.advance(59'900);
    service->reconcile();
    EXPECT_EQ(service->helperPids(), first);
    clock.advance(100); // 60 s after the start
    service->reconcile();
    // The silent one is replaced, without a failure; the one waiting for
    // the gate keeps its helper.
    const QList<qint64> after = service->helperPids();
    EXPECT_EQ(after.size(), 2);
    // Two helpers, of which one pid is old and one is new: a single helper was replaced. Had both
    // stayed the overlap would be 2, had both been replaced it would be 0.
    EXPECT_EQ(QSet<qint64>(after.cbegin(), after.cend()).intersect(QSet<qint64>(first.cbegin(), first.cend())).size(), 1);
    // No failure is counted, so no wait applies and the new helper starts in the same reconcile.
    EXPECT_EQ(service->failures(stuck.id), 0);
    EXPECT_EQ(stateOf(stuck.id), MonitorState::of(Kind::connecting));
    // Three minutes after its start, b is still connecting: time spent at the gate does not count
    // towards the 60 s.
    clock.advance(120'000);
    service->reconcile();
    EXPECT_EQ(stateOf(asking.id), MonitorState::of(Kind::connecting));
    gate.release(true);
    ASSERT_TRUE(waitForState(asking.id, Kind::live));
}

TEST_F(MonitorSshd, SleepLeavesNoHelperAndWakeRestarts) {
    test::FakeLogind logind;
    ASSERT_TRUE(logind.startBus()) << logind.error.toStdString();
    ASSERT_TRUE(logind.startLogind());
    SleepWatcher watcher(logind.bus());
    MonitorService::Options options;
    options.sleepWatcher = &watcher;
    savePassword(peers.ports[0]);
    savePassword(peers.ports[1]);
    QList<SavedSession> sessions;
    // Eleven sessions fill the ten places and leave one queued, which shows what sleep does to
    // each kind.
    for (int i = 0; i < 11; ++i)
        sessions << add(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')), i % 2);
    startAndReconcile(options);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(waitForState(sessions[i].id, Kind::live)) << i;

    ASSERT_TRUE(logind.prepareForSleep(true));
    // The ten entries with a helper are removed; the queued one has no helper to stop and stays.
    ASSERT_TRUE(waitUntil([&] { return service->status().size() == 1; }));
    EXPECT_EQ(stateOf(sessions[10].id), MonitorState::of(Kind::queued));
    EXPECT_TRUE(service->helperPids().isEmpty());
    EXPECT_TRUE(waitUntil([] { return helperChildren() == 0; })) << helperChildren();

    ASSERT_TRUE(logind.prepareForSleep(false));
    // The test does not advance the clock after the wake signal, so the restart does not wait for
    // the debounce.
    ASSERT_TRUE(waitForState(sessions[0].id, Kind::connecting, 10000));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(waitForState(sessions[i].id, Kind::live)) << i;
}

} // namespace
} // namespace vendrel
