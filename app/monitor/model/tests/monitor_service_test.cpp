// The service on a hand-driven clock: with the spawn hook for which
// sessions get a monitor and when, and with the scripted helper for what a
// real server cannot be made to send (split lines, an endless line, a
// dialog) and for the open frame the helper gets.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "app/monitor/model/tests/monitor_test_support.h"
#include "core/sessions/command_run.h"
#include "core/sessions/monitor_script.h"

namespace vendrel {
namespace {

using Kind = MonitorState::Kind;
using test::MonitorFixture;
using test::waitUntil;

// No Protocol key is set, so these sessions count on the default protocol being one that gets a
// monitor; the telnet session below shows the opposite case.
SettingsMap ssh(const char *host = "h.example") {
    return {{QStringLiteral("HostName"), QString::fromLatin1(host)}};
}

class MonitorHooked : public MonitorFixture {
protected:
    // Ids in the order of the starts. A restarted session is added again, so tests look at the
    // size or the last entry, not only at which ids are present.
    QList<QUuid> spawned;

    MonitorService &hooked() {
        MonitorService &s = makeService();
        // Installed before the test first moves the clock: the first reconcile waits for the
        // debounce, so no start can slip past the hook.
        s.spawnHook = [this](const SavedSession &session) { spawned << session.id; };
        return s;
    }
    SavedSession add(const QString &name, SettingsMap settings = ssh()) {
        return library->save(monitored(name, std::move(settings)));
    }
};

TEST_F(MonitorHooked, FirstReconcileAfterTheDebounceAndBurstsCoalesce) {
    const SavedSession a = add(QStringLiteral("a"));
    hooked();
    // 1199 ms and then 1 ms more pin the debounce at 1200 ms from both sides.
    clock.advance(1199);
    EXPECT_TRUE(spawned.isEmpty());
    clock.advance(1);
    EXPECT_EQ(spawned, QList<QUuid>{a.id});
    EXPECT_EQ(stateOf(a.id), MonitorState::of(Kind::connecting));

    // Two changes 1 s apart: one reconcile, 1.2 s after the second.
    const SavedSession b = add(QStringLiteral("b"));
    // With b saved at 0 and c at 1000, b's own 1200 ms would be over at 1200. Nothing has started
    // at 2199 and both start at 2200, so each change begins the wait anew. The session a is not in
    // the list a second time: a reconcile leaves an unchanged monitor running.
    clock.advance(1000);
    const SavedSession c = add(QStringLiteral("c"));
    clock.advance(1199);
    EXPECT_EQ(spawned.size(), 1);
    clock.advance(1);
    EXPECT_EQ(spawned, (QList<QUuid>{a.id, b.id, c.id}));
}

TEST_F(MonitorHooked, TenAtATimeTheRestQueued) {
    QList<SavedSession> sessions;
    // The numbers are padded to two digits, s01 to s12, so that order by name and order of
    // creation agree. Unpadded, s10 would sort before s2 and the order expected below would depend
    // on which of the two the service uses.
    for (int i = 1; i <= 12; ++i)
        sessions << add(QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')));
    // Not monitored at all: another protocol, monitoring off.
    const SavedSession telnet = add(QStringLiteral("t"), {{QStringLiteral("Protocol"), QStringLiteral("telnet")}});
    SavedSession off = monitored(QStringLiteral("u"), ssh());
    off.appSettings->monitor.enabled = false;
    off = library->save(off);
    hooked();
    clock.advance(1200);
    // Fatal on a mismatch, because the loop below indexes the list up to 9.
    ASSERT_EQ(spawned.size(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(spawned[i], sessions[i].id);
        EXPECT_EQ(stateOf(sessions[i].id), MonitorState::of(Kind::connecting));
    }
    for (int i = 10; i < 12; ++i) {
        EXPECT_EQ(stateOf(sessions[i].id), MonitorState::of(Kind::queued));
        // The reference binds to a member of the temporary returned by value(), which keeps that
        // whole temporary alive to the end of the block. The check below is for presence, so even
        // a figure of 0 would fail it.
        const ServerMetrics &m = service->status().value(sessions[i].id).metrics;
        EXPECT_FALSE(m.cpuPercent || m.memoryPercent || m.diskPercent || m.loadAverage);
    }
    EXPECT_FALSE(stateOf(telnet.id));
    EXPECT_FALSE(stateOf(off.id));

    // Switching the third off removes its entry and starts the eleventh at
    // the next reconcile.
    SavedSession third = sessions[2];
    third.appSettings->monitor.enabled = false;
    library->save(third);
    // One of the ten places is free after this reconcile, so exactly one queued session moves up:
    // the eleventh connects and the twelfth goes on waiting.
    clock.advance(1200);
    EXPECT_FALSE(stateOf(third.id));
    EXPECT_EQ(spawned.last(), sessions[10].id);
    EXPECT_EQ(stateOf(sessions[10].id), MonitorState::of(Kind::connecting));
    EXPECT_EQ(stateOf(sessions[11].id), MonitorState::of(Kind::queued));

    // Deleting one removes its monitor and entry at the next reconcile.
    ASSERT_FALSE(library->deleteSession(sessions[0].id));
    clock.advance(1200);
    EXPECT_FALSE(stateOf(sessions[0].id));
    EXPECT_EQ(spawned.last(), sessions[11].id);
}

// Which changes restart a running monitor (stop and start in one reconcile).
TEST_F(MonitorHooked, RestartOnConnectionRelevantChangesOnly) {
    struct Case {
        const char *name;
        std::function<void(SavedSession &)> change;
        bool restarts;
    };
    // The returned function keeps only the two pointers. That works because the callers pass
    // string literals, which live as long as the program.
    auto setting = [](const char *k, const char *v) {
        return [k, v](SavedSession &s) { s.settings.insert(QString::fromLatin1(k), QString::fromLatin1(v)); };
    };
    // The changes pile up on one session, so each row must set a value the session does not hold
    // yet. A row that repeats the current value would change nothing and a restart would not be
    // seen.
    const Case cases[] = {
        {"HostName", setting("HostName", "other.example"), true},
        {"UserName", setting("UserName", "zed"), true},
        {"TryPalette", setting("TryPalette", "1"), true},
        {"BugHMAC2", setting("BugHMAC2", "1"), true},
        {"interval", [](SavedSession &s) { s.appSettings->monitor.intervalSecs = 30; }, true},
        {"show flag", [](SavedSession &s) { s.appSettings->monitor.showLoad = true; }, true},
        {"disk path", [](SavedSession &s) { s.appSettings->monitor.diskPath = QStringLiteral("/var"); }, true},
        {"PingIntervalSecs", setting("PingIntervalSecs", "30"), false},
        {"PortForwardings", setting("PortForwardings", "L8080=localhost:80"), false},
        {"a colour", setting("Colour0", "1,2,3"), false},
        {"the note", [](SavedSession &s) { s.appSettings->note = QStringLiteral("n"); }, false},
    };
    SavedSession s = add(QStringLiteral("a"));
    hooked();
    clock.advance(1200);
    ASSERT_EQ(spawned.size(), 1);
    for (const Case &c : cases) {
        const qsizetype before = spawned.size();
        // A new spy for each case starts at 0, after the previous case's reconcile has already
        // published.
        QSignalSpy changes(service.get(), &MonitorStatusSource::statusChanged);
        c.change(s);
        // The stored copy becomes the base of the next case, so each reconcile sees one difference
        // only.
        s = library->save(s);
        clock.advance(1200);
        EXPECT_EQ(spawned.size() - before, c.restarts ? 1 : 0) << c.name;
        EXPECT_EQ(stateOf(s.id), MonitorState::of(Kind::connecting)) << c.name;
        // A restart removes the entry and publishes connecting again.
        EXPECT_EQ(changes.count(), c.restarts ? 2 : 0) << c.name;
    }
    // A change of the defaults counts the same way.
    const qsizetype before = spawned.size();
    // The session has no TCPNoDelay of its own, so the new default reaches its effective settings
    // and restarts it once.
    library->saveDefaults({{QStringLiteral("TCPNoDelay"), QStringLiteral("0")}});
    clock.advance(1200);
    EXPECT_EQ(spawned.size() - before, 1);
}

TEST_F(MonitorHooked, StagedFiguresFlushOnceAndNeverOverwriteALaterState) {
    const SavedSession a = add(QStringLiteral("a"));
    const SavedSession b = add(QStringLiteral("b"));
    hooked();
    clock.advance(1200);
    QSignalSpy changes(service.get(), &MonitorStatusSource::statusChanged);
    auto live = [](double cpu) {
        ServerMetrics m;
        m.cpuPercent = cpu;
        return MonitorStatus{MonitorState::of(Kind::live), m};
    };
    // A state change is published at once.
    service->setStatus(live(1), a.id);
    service->setStatus(live(1), b.id);
    EXPECT_EQ(changes.count(), 2);
    // Same state: staged; several within a second give one change with the
    // last figures of each session.
    service->setStatus(live(2), a.id);
    clock.advance(300);
    service->setStatus(live(3), a.id);
    service->setStatus(live(7), b.id);
    clock.advance(699);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(service->status().value(a.id).metrics.cpuPercent, 1);
    clock.advance(1);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(service->status().value(a.id).metrics.cpuPercent, 3);
    EXPECT_EQ(service->status().value(b.id).metrics.cpuPercent, 7);

    // Staged figures, then another state published at once: the flush
    // leaves the later state.
    service->setStatus(live(4), a.id);
    service->setStatus(MonitorStatus{MonitorState::unreachable(QStringLiteral("gone")), ServerMetrics()}, a.id);
    clock.advance(1000);
    EXPECT_EQ(stateOf(a.id), MonitorState::unreachable(QStringLiteral("gone")));
    // Staged figures of a stopped session publish nothing.
    service->setStatus(live(8), b.id);
    service->stop(b.id);
    clock.advance(1000);
    EXPECT_FALSE(stateOf(b.id));
}

// A helper that plays a script in the real frame protocol.
class MonitorScripted : public MonitorFixture {
protected:
    QString log;

    MonitorService &scripted(const QJsonArray &steps) {
        const QString script = temp.path() + QStringLiteral("/script.json");
        QFile f(script);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function
        // returning a reference does not allow.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(steps).toJson());
        // Closing writes out the buffer, so the helper finds the complete script when it opens the
        // file.
        f.close();
        log = temp.path() + QStringLiteral("/frames.log");
        // The helper inherits these from the test process, so they must be set before one starts.
        // Tests therefore call scripted() before they save a session and move the clock.
        qputenv("VN_SCRIPT", QFile::encodeName(script));
        qputenv("VN_SCRIPT_LOG", QFile::encodeName(log));
        MonitorService::Options options;
        options.helperPath = QStringLiteral(VN_SOURCE_DIR "/tests/support/scripted_helper.py");
        options.stateDirectory = temp.path() + QStringLiteral("/zarvo");
        return makeService(options);
    }
    // Reads the log afresh at each call, so it can be polled while the helper is still writing. A
    // log that does not exist yet gives an empty list, and a line that does not parse gives an
    // empty object.
    QList<QJsonObject> frames() const {
        QList<QJsonObject> out;
        QFile f(log);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    out << QJsonDocument::fromJson(line).object();
        return out;
    }
};

// Only null arguments are left out, so a 0 or an empty string stays in the step: step("hold")
// gives ["hold"], and step("exit", 0, QString()) gives ["exit", 0, ""].
QJsonArray step(const QString &kind, const QJsonValue &a = QJsonValue(), const QJsonValue &b = QJsonValue()) {
    QJsonArray s{kind};
    if (!a.isNull())
        s.append(a);
    if (!b.isNull())
        s.append(b);
    return s;
}

const char kSample[] = "cpu_u=10 cpu_n=0 cpu_s=10 cpu_i=80 cpu_w=0 cpu_q=0 cpu_t=0 cpu_x=0\n"
                       "mem_total=1000\nmem_avail=250\nload1=0.50 load5=0.40 load15=0.30\ndisk_pct=42\neot=1\n";

TEST_F(MonitorScripted, LinesSplitAnywhereAndCrLf) {
    QByteArray crlf = QByteArray(kSample).replace("\n", "\r\n");
    // With the CRs added, the first cut at 5 falls right after cpu_u and the second at 85 right
    // after the m of mem_avail. The closing hold keeps the helper running, so the state is not
    // changed by its exit.
    const QString text = QString::fromLatin1(crlf);
    // The sample cut mid-key and mid-line across three output frames.
    scripted({step(QStringLiteral("output"), text.left(5)), step(QStringLiteral("output"), text.mid(5, 80)),
              step(QStringLiteral("output"), text.mid(85)), step(QStringLiteral("hold"))});
    const SavedSession s = library->save(monitored(QStringLiteral("a"), ssh()));
    clock.advance(1200);
    ASSERT_TRUE(waitForState(s.id, Kind::live));
    const ServerMetrics m = service->status().value(s.id).metrics;
    // From mem_total=1000 and mem_avail=250: (1000 - 250) / 1000 is 75 %.
    EXPECT_EQ(m.memoryPercent, 75);
    EXPECT_EQ(m.diskPercent, 42);
    ASSERT_TRUE(m.loadAverage);
    EXPECT_EQ(m.loadAverage->one, 0.5);
    EXPECT_FALSE(m.cpuPercent); // a first sample has no CPU figure
}

TEST_F(MonitorScripted, EndlessLineEndsTheAttempt) {
    // The good sample goes first so that there are figures to keep. Then come 71680 characters
    // without a line end. The script only holds after that, so it is the service that ends the
    // helper.
    scripted({step(QStringLiteral("output"), QString::fromLatin1(kSample)),
              step(QStringLiteral("output"), QString(70 * 1024, u'x')), step(QStringLiteral("hold"))});
    const SavedSession s = library->save(monitored(QStringLiteral("a"), ssh()));
    clock.advance(1200);
    ASSERT_TRUE(waitForState(s.id, Kind::unreachable));
    EXPECT_EQ(stateOf(s.id)->text, QStringLiteral("monitor output line too long"));
    EXPECT_EQ(service->failures(s.id), 1);
    EXPECT_TRUE(service->helperPids().isEmpty());
    // The figures of the last sample stay under the failure.
    EXPECT_EQ(service->status().value(s.id).metrics.diskPercent, 42);
}

TEST_F(MonitorScripted, DialogAnsweredNoAndTheAttemptGoesOn) {
    // The wait for a type 6 frame, the answer, stands before the sample, so the session can go
    // live only once the answer has arrived. The dialog step is written out because step() takes
    // two arguments at most.
    scripted({QJsonArray{QStringLiteral("dialog"), 7, 0, QStringLiteral("weak cipher")},
              step(QStringLiteral("wait"), 6), step(QStringLiteral("output"), QString::fromLatin1(kSample)),
              step(QStringLiteral("hold"))});
    const SavedSession s = library->save(monitored(QStringLiteral("a"), ssh()));
    clock.advance(1200);
    ASSERT_TRUE(waitForState(s.id, Kind::live));
    // Without this flag a log with no answer in it would pass, as the loop would check nothing.
    bool answered = false;
    for (const QJsonObject &f : frames())
        if (f.value(QStringLiteral("type")).toInt() == 6) {
            EXPECT_EQ(f.value(QStringLiteral("id")).toInt(), 7);
            EXPECT_EQ(f.value(QStringLiteral("answer")).toInt(), 0);
            answered = true;
        }
    EXPECT_TRUE(answered);
}

TEST_F(MonitorScripted, ExitWithoutTextAndFatal) {
    // Exit code 0 with an empty text still counts as unreachable, and the service supplies the
    // wording itself.
    scripted({step(QStringLiteral("wait"), 1), step(QStringLiteral("exit"), 0, QString())});
    const SavedSession s = library->save(monitored(QStringLiteral("a"), ssh()));
    clock.advance(1200);
    ASSERT_TRUE(waitForState(s.id, Kind::unreachable));
    EXPECT_EQ(stateOf(s.id)->text, QStringLiteral("session ended"));
}

// The open frame carries the six overrides over the session's settings:
// forwardings and agent forwarding of the session reach nothing.
TEST_F(MonitorScripted, OpenFrameHasTheOverrides) {
    QJsonArray steps;
    steps.append(step(QStringLiteral("hold"))); // not a braced copy of the one step
    scripted(steps);
    SettingsMap settings = ssh();
    // These three values are the reverse of what the frame must carry, so a missing override shows
    // up in the checks below.
    settings.insert(QStringLiteral("PortForwardings"), QStringLiteral("L8080=localhost:80"));
    settings.insert(QStringLiteral("AgentFwd"), QStringLiteral("1"));
    settings.insert(QStringLiteral("X11Forward"), QStringLiteral("1"));
    // The interval 9 and the disk path below must both come back inside RemoteCommand.
    SavedSession session = monitored(QStringLiteral("a"), settings, 9);
    session.appSettings->monitor.diskPath = QStringLiteral("/srv/data");
    const SavedSession s = library->save(session);
    clock.advance(1200);
    ASSERT_TRUE(waitUntil([&] { return !frames().isEmpty(); }));
    const QJsonObject open = frames().first();
    ASSERT_EQ(open.value(QStringLiteral("type")).toInt(), 1);
    const QJsonObject got = open.value(QStringLiteral("settings")).toObject();
    EXPECT_EQ(got.value(QStringLiteral("RemoteCommand")).toString(),
              CommandRun::portableCommand(MonitorScript::command(9, QStringLiteral("/srv/data"))));
    EXPECT_EQ(got.value(QStringLiteral("NoPTY")).toString(), QStringLiteral("1"));
    EXPECT_EQ(got.value(QStringLiteral("X11Forward")).toString(), QStringLiteral("0"));
    EXPECT_EQ(got.value(QStringLiteral("AgentFwd")).toString(), QStringLiteral("0"));
    // Checked apart from the value, because a missing key also reads as an empty string.
    EXPECT_TRUE(got.contains(QStringLiteral("PortForwardings")));
    EXPECT_EQ(got.value(QStringLiteral("PortForwardings")).toString(), QString());
    EXPECT_EQ(got.value(QStringLiteral("LogType")).toString(), QStringLiteral("0"));
    // A setting that has no override passes through unchanged.
    EXPECT_EQ(got.value(QStringLiteral("HostName")).toString(), QStringLiteral("h.example"));
    EXPECT_EQ(stateOf(s.id), MonitorState::of(Kind::connecting));
}

} // namespace
} // namespace vendrel
