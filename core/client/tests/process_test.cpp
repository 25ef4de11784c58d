// SessionProcess as a process: how the child is started (arguments,
// environment, descriptors, state folder), how it is ended and reaped, and
// what reaches the consumer when a helper misbehaves (a stand-in helper,
// for frames the real ones never send). The real vendrel-session serves
// where only its start and its input side matter.
#include <atomic>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSet>

#include "core/base/helper_lookup.h"
#include "core/base/xdg_paths.h"
#include "core/client/frame_encoder.h"
#include "core/client/tests/process_support.h"

namespace vendrel {
namespace {

using test::Recorder;
using test::waitUntil;

// Starts a SessionProcess on a Python script that plays a faulty or recording helper, or on the
// real helper, and checks what its owner gets to see. The word in VN_FAKE selects what the script
// does. A test usually attaches a Recorder, lets waitUntil run the event loop until an event, the
// end of the stream or the exit has been seen, and then checks the record. The later tests look at
// the child from outside, through /proc and the folders made for it.
const QString kFake = QStringLiteral(VN_SOURCE_DIR "/core/client/tests/fake_helper.py");

// The short grace keeps the kill-after-grace cases quick; a case that
// watches the child's own SIGTERM handling gives it room on a loaded machine.
std::unique_ptr<SessionProcess> startFake(const char *mode, Recorder &rec, QMap<QString, QString> env = {},
                                          std::chrono::milliseconds grace = std::chrono::milliseconds(300)) {
    SessionProcess::Configuration c = SessionProcess::Configuration::forHelper(kSessionHelper);
    c.helperPath = kFake;
    // Set after the caller's variables were taken over, so the mode wins over a VN_FAKE among
    // them.
    env[QStringLiteral("VN_FAKE")] = QLatin1String(mode);
    c.environment = env;
    c.killGrace = grace;
    auto r = SessionProcess::start(c);
    EXPECT_TRUE(r.process) << r.error.toStdString();
    // Attached before the test runs the event loop, so the record begins with the first event.
    if (r.process)
        rec.attach(r.process.get());
    // A plain return does not move a member out of a local object. The pointer is null when the
    // start failed.
    return std::move(r.process);
}

std::unique_ptr<SessionProcess> startReal(Recorder &rec) {
    auto r = SessionProcess::start(SessionProcess::Configuration::forHelper(kSessionHelper));
    EXPECT_TRUE(r.process) << r.error.toStdString();
    if (r.process)
        rec.attach(r.process.get());
    return std::move(r.process);
}

const QString kMalformed = QStringLiteral("Malformed data from session helper");

// -- misbehaving helpers ------------------------------------------------------

TEST(SessionProcessFaults, MalformedFrameIsOneFatalAndEndsTheChild) {
    for (const char *mode : {"echoedit1", "oversize"}) {
        SCOPED_TRACE(mode);
        Recorder rec;
        auto p = startFake(mode, rec);
        ASSERT_TRUE(p);
        // The end of the stream and the exit of the child are separate signals, so both are
        // awaited before the state is checked.
        ASSERT_TRUE(waitUntil([&] { return rec.finishedCount > 0 && rec.exited; }));
        // The fatal event is the whole record: nothing is delivered before it or after it.
        ASSERT_EQ(rec.events.size(), 1u);
        EXPECT_EQ(rec.events[0].get<FatalEvent>()->message, kMalformed);
        EXPECT_FALSE(p->isRunning());
        EXPECT_EQ(rec.finishedCount, 1);
    }
}

TEST(SessionProcessFaults, HeaderAtTheLimitWaitsForItsPayload) {
    Recorder rec;
    auto p = startFake("atlimit", rec);
    ASSERT_TRUE(p);
    // The line came in the read that held the header: no error, and the
    // decoder waits for the payload.
    ASSERT_TRUE(waitUntil([&] { return !rec.events.empty(); }));
    // The payload never comes, so the test has to end the helper itself.
    p->terminate();
    ASSERT_TRUE(waitUntil([&] { return rec.finishedCount > 0; }));
    // Ending in the middle of a frame adds no fatal event; the log line stays alone.
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_TRUE(rec.events[0].is<EventLogEvent>());
}

TEST(SessionProcessFaults, OutputShapes) {
    {
        Recorder rec;
        auto p = startFake("big", rec);
        ASSERT_TRUE(waitUntil([&] { return rec.finishedCount > 0; }));
        // The ten million bytes have to arrive as one event, however many reads it took to collect
        // them.
        ASSERT_EQ(rec.events.size(), 1u);
        const QByteArray &data = rec.events[0].get<OutputEvent>()->data;
        ASSERT_EQ(data.size(), 10000000);
        // Byte i is expected to be i * 7 modulo 256. For the last one that is 69999993, which
        // leaves 121; data shifted by one place would show 114 here.
        EXPECT_EQ(char(data[9999999]), char(9999999 * 7));
    }
    {
        Recorder rec;
        auto p = startFake("type200", rec);
        ASSERT_TRUE(waitUntil([&] { return rec.finishedCount > 0; }));
        auto lines = rec.all<EventLogEvent>();
        // Two events in all, the second log line among them: whatever else the helper sent
        // produced no event, and the stream went on after it.
        ASSERT_EQ(rec.events.size(), 2u);
        EXPECT_EQ(lines[1].line, QStringLiteral("two"));
    }
    {
        Recorder rec;
        auto p = startFake("silent", rec);
        ASSERT_TRUE(waitUntil([&] { return rec.finishedCount > 0; }));
        // A helper that ends without a word is still reported as finished, once, and no error is
        // made up for it.
        EXPECT_TRUE(rec.events.empty());
        EXPECT_EQ(rec.finishedCount, 1);
        EXPECT_FALSE(rec.eventAfterFinish);
    }
}

TEST(SessionProcessFaults, ReleaseFromASlotMidChunk) {
    Recorder rec;
    auto p = startFake("many", rec);
    // Read now, because the object is gone by the time the process is looked for.
    const pid_t pid = p->pid();
    // The slot below deletes the object, so the smart pointer has to give it up first; otherwise
    // it would be deleted twice.
    SessionProcess *raw = p.release();
    int seen = 0;
    QObject::connect(raw, &SessionBackend::sessionEvent, raw, [&](const SessionEvent &) {
        ++seen;
        delete raw;
    });
    ASSERT_TRUE(waitUntil([&] { return seen > 0; }));
    ASSERT_TRUE(waitUntil([&] { return test::processGone(pid); }));
    // Still 1 after the wait: events that had already been read are not delivered once the object
    // is deleted.
    EXPECT_EQ(seen, 1);
}

TEST(SessionProcessFaults, PausedReadingHoldsEventsUntilResumed) {
    Recorder rec;
    auto p = startFake("burst-exit", rec);
    // Paused before the event loop runs, so no event can slip through first.
    p->setReadingPaused(true);
    ASSERT_TRUE(waitUntil([&] { return rec.exited; }));
    // The exit is noticed while reading is paused, but finished marks the end of the events and so
    // has to wait behind them.
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(rec.finishedCount, 0);
    p->setReadingPaused(false);
    ASSERT_TRUE(waitUntil([&] { return rec.finishedCount > 0; }));
    // What the child wrote before it exited is kept, so all 50 events arrive although the process
    // is gone.
    EXPECT_EQ(rec.events.size(), 50u);
}

TEST(SessionProcessWrites, SendersWriteTheirFramesInCallOrder) {
    const QString mark = test::testState() + QStringLiteral("/received-frames");
    // A file left by an earlier run could otherwise pass for this one's.
    QFile::remove(mark);
    Recorder rec;
    auto p = startFake("record", rec, {{QStringLiteral("VN_FAKE_MARK"), mark}});
    // Some senders take the request, others its bare number. Number 21 goes through the request
    // and 22 and 23 are given directly, so the bytes show that both forms write the same kind of
    // frame.
    const DialogRequest dialog{21, DialogRequest::Kind::logFileExists, {}};
    namespace SP = SessionProtocol;
    // Lists the frames in the order of the calls below. The sizes -5 and 2 to the power of 40 have
    // to come out as 0 and 0xFFFFFFFF.
    const QByteArray expected =
        SP::resizeFrame(0, 0xFFFFFFFF) + SP::inputFrame("typed") +
        SP::dialogReplyFrame(21, true) + SP::dialogReplyFrame(22, false) +
        SP::logFileChoiceFrame(21, LogFileChoice::append) +
        SP::logFileChoiceFrame(23, LogFileChoice::overwrite) + SP::specialFrame(15, -7) +
        SP::sftpCancelFrame(9) + SP::closeFrame();
    // Negative sizes are taken as 0, oversized ones as the largest.
    p->resize(-5, qint64(1) << 40);
    p->send("typed");
    p->sendDialogReply(dialog, true);
    p->sendDialogReply(22, false);
    p->sendLogFileChoice(dialog, LogFileChoice::append);
    p->sendLogFileChoice(23, LogFileChoice::overwrite);
    p->sendSpecial(15, -7);
    p->sendSftpCancel(9);
    p->close();
    // The file is read after the helper has ended, when it writes no more to it.
    ASSERT_TRUE(waitUntil([&] { return rec.finishedCount > 0; }));
    QFile f(mark);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared as hex, so that a mismatch in binary data can be read in the failure message.
    EXPECT_EQ(f.readAll().toHex().toStdString(), expected.toHex().toStdString());
}

// -- ending and reaping -------------------------------------------------------

TEST(SessionProcessLifetime, ReleaseSendsSigtermAndLeavesNoZombie) {
    const QString mark = test::testState() + QStringLiteral("/term-mark");
    QFile::remove(mark);
    Recorder rec;
    // With a grace time of 60 seconds the kill cannot come before a slow script has handled
    // SIGTERM and written its mark.
    auto p = startFake("term-marker", rec, {{QStringLiteral("VN_FAKE_MARK"), mark}}, std::chrono::seconds(60));
    // A signal sent during the script's startup could end it before its handler is in place.
    ASSERT_TRUE(waitUntil([&] { return !rec.events.empty(); })); // its hello
    const pid_t pid = p->pid();
    p.reset();
    // A child that has exited but was not reaped keeps its /proc entry, so this also proves that
    // no zombie is left.
    ASSERT_TRUE(waitUntil([&] { return test::processGone(pid); }));
    QFile f(mark);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("SIGTERM ") + QByteArray::number(SIGTERM) + '\n');
}

TEST(SessionProcessLifetime, ChildIgnoringSigtermIsKilledAfterItsGraceTime) {
    Recorder rec;
    // Uses the default grace time of 300 milliseconds. The event awaited next shows that the
    // script is up before it is signalled.
    auto p = startFake("ignore-term", rec);
    ASSERT_TRUE(waitUntil([&] { return !rec.events.empty(); }));
    const pid_t pid = p->pid();
    p->terminate(); // ignored
    // The object is destroyed while the child still runs, so the kill after the grace time has to
    // happen without it.
    p.reset();
    ASSERT_TRUE(waitUntil([&] { return test::processGone(pid); }));
}

TEST(SessionProcessLifetime, SendersAfterExitAndTerminateNeitherBlockNorFail) {
    Recorder rec;
    auto p = startReal(rec);
    ASSERT_TRUE(p);
    p->terminate();
    ASSERT_TRUE(waitUntil([&] { return rec.finishedCount > 0 && rec.exited; }));
    // Twenty rounds of 1 MiB are far more than a pipe holds, so a sender that still waited for a
    // reader would hang here.
    const QByteArray big(1 << 20, 'x');
    for (int i = 0; i < 20; ++i) {
        p->send(big);
        p->resize(-5, 1 << 20);
        p->sendPromptReply(PromptRequest{}, std::vector<Secret>{Secret("s")});
        p->sendSftpOp(1, SftpOp::get, QStringLiteral("a"), QStringLiteral("b"));
        p->sendKeygenGenerate(QStringLiteral("rsa"), 2048, {}, Secret(), 3);
        p->close();
        p->terminate();
    }
    // Nothing is queued for a helper that is gone, so the buffer cannot grow.
    EXPECT_EQ(p->pendingWriteBytes(), 0);
    EXPECT_EQ(rec.finishedCount, 1);
}

TEST(SessionProcessLifetime, SendsToAStoppedHelperReturnAtOnce) {
    Recorder rec;
    auto p = startReal(rec);
    ASSERT_TRUE(p);
    // A stopped process reads nothing, so the pipe fills up and stays full.
    ASSERT_EQ(::kill(p->pid(), SIGSTOP), 0);
    // 160 of these make 10485760 bytes. The check below wants more than 9437184 still waiting,
    // which leaves 1 MiB for what the pipe took.
    const QByteArray block(64 * 1024, 'q');
    for (int i = 0; i < 160; ++i) // 10 MB
        p->send(block);
    // The pipe holds a little; the rest waits in our buffer.
    EXPECT_GT(p->pendingWriteBytes(), 9 << 20);
    // SIGTERM stays pending while the process is stopped and takes effect when SIGCONT wakes it.
    p->terminate();
    ::kill(p->pid(), SIGCONT);
    ASSERT_TRUE(waitUntil([&] { return rec.finishedCount > 0 && rec.exited; }));
    // The megabytes left in the buffer are dropped with the end of the helper.
    EXPECT_EQ(p->pendingWriteBytes(), 0);
}

// -- the child's start ----------------------------------------------------------

TEST(SessionProcessStart, ArgumentsEnvironmentAndDescriptors) {
    // Descriptors this process holds without close-on-exec must not leak.
    const int stray = ::open("/dev/zero", O_RDONLY);
    int strayPipe[2];
    ASSERT_EQ(::pipe(strayPipe), 0);
    // VN_OWN is set here alone, VN_CONF in the configuration alone and VN_BOTH in both, where the
    // configured value has to win. ZARVODIR is also set in both, but neither value may reach the
    // child.
    qputenv("VN_OWN", "own");
    qputenv("VN_BOTH", "own");
    qputenv("ZARVODIR", "/nowhere/own");

    SessionProcess::Configuration c = SessionProcess::Configuration::forHelper(kSessionHelper);
    c.environment = {{QStringLiteral("VN_BOTH"), QStringLiteral("configured")},
                     {QStringLiteral("VN_CONF"), QStringLiteral("c")},
                     {QStringLiteral("ZARVODIR"), QStringLiteral("/nowhere/configured")}};
    auto r = SessionProcess::start(c);
    ASSERT_TRUE(r.process) << r.error.toStdString();
    const pid_t pid = r.process->pid();
    // The exec has happened once the program's own name shows.
    ASSERT_TRUE(waitUntil([&] { return test::procFile(pid, "cmdline").contains(kSessionHelper); }));

    // The kernel ends each argument with a null byte, so equality means that the path is the one
    // argument.
    EXPECT_EQ(test::procFile(pid, "cmdline"), QFile::encodeName(c.helperPath) + '\0');
    const QList<QByteArray> env = test::procFile(pid, "environ").split('\0');
    EXPECT_TRUE(env.contains("VN_OWN=own"));
    EXPECT_TRUE(env.contains("VN_BOTH=configured"));
    EXPECT_FALSE(env.contains("VN_BOTH=own"));
    EXPECT_TRUE(env.contains("VN_CONF=c"));
    EXPECT_TRUE(env.contains("ZARVODIR=" + QFile::encodeName(helperStateDir())));
    // Counted because contains() would not notice a second entry, and which of two a program reads
    // is not certain.
    int zarvo = 0;
    for (const QByteArray &e : env)
        zarvo += e.startsWith("ZARVODIR=");
    EXPECT_EQ(zarvo, 1);
    // HOME comes through unchanged.
    EXPECT_TRUE(env.contains("HOME=" + qgetenv("HOME")));

    // 0 and 1 are our pipes, 2 is /dev/null; whatever else the helper
    // holds it opened itself: nothing this process has open reached it.
    auto targets = [](const QString &dir) {
        QMap<QString, QString> out;
        for (const QString &name :
             QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
            char buf[4096];
            const QByteArray link = QFile::encodeName(dir + QLatin1Char('/') + name);
            const ssize_t n = ::readlink(link.constData(), buf, sizeof buf);
            // readlink adds no null byte, so the length comes from its result. It fails for the
            // descriptor that listed the folder, which is closed by now, and that entry is left
            // out.
            if (n > 0)
                out[name] = QString::fromLocal8Bit(buf, qsizetype(n));
        }
        return out;
    };
    const auto child = targets(QStringLiteral("/proc/%1/fd").arg(pid));
    const auto own = targets(QStringLiteral("/proc/self/fd"));
    ASSERT_TRUE(child.contains(QStringLiteral("0")) && child.contains(QStringLiteral("1")));
    EXPECT_TRUE(child.value(QStringLiteral("0")).startsWith(QStringLiteral("pipe:")));
    EXPECT_TRUE(child.value(QStringLiteral("1")).startsWith(QStringLiteral("pipe:")));
    EXPECT_EQ(child.value(QStringLiteral("2")), QStringLiteral("/dev/null"));
    // Holds the targets, not the descriptor numbers. Both ends of a pipe show the same target, so
    // the child's two pipes are taken out before the comparison, as is /dev/null, which both sides
    // may have open.
    QSet<QString> ours(own.cbegin(), own.cend());
    ours.remove(child.value(QStringLiteral("0")));
    ours.remove(child.value(QStringLiteral("1")));
    ours.remove(QStringLiteral("/dev/null"));
    // Makes sure the set does contain the stray descriptor; without it the loop below could pass
    // with nothing to find.
    EXPECT_TRUE(ours.contains(own.value(QString::number(stray))));
    for (auto it = child.cbegin(); it != child.cend(); ++it)
        EXPECT_FALSE(ours.contains(it.value())) << "fd " << it.key().toStdString() << " -> "
                                                << it.value().toStdString();

    r.process.reset();
    ASSERT_TRUE(waitUntil([&] { return test::processGone(pid); }));
    ::close(stray);
    ::close(strayPipe[0]);
    ::close(strayPipe[1]);
    // The variables belong to the whole test binary and would reach the children of later tests.
    qunsetenv("VN_OWN");
    qunsetenv("VN_BOTH");
    qunsetenv("ZARVODIR");
}

mode_t modeOf(const QString &path) {
    // Zeroed, so a path that cannot be read gives mode 0 and fails the comparison.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Drops the file type and keeps the permission bits along with setuid, setgid and sticky.
    return st.st_mode & 07777;
}

TEST(SessionProcessStart, StateFolderAndMissingProgram) {
    const QString root = test::testState() + QStringLiteral("/state-folders");
    // Folders from an earlier run would keep their mode, and the test would not see how new ones
    // are made.
    QDir(root).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(root));

    // A missing program fails, after its folder (and the missing parents)
    // were made private.
    SessionProcess::Configuration c;
    c.helperPath = root + QStringLiteral("/no-such-helper");
    c.stateDirectory = root + QStringLiteral("/a/b/zarvo");
    auto missing = SessionProcess::start(c);
    EXPECT_FALSE(missing.process);
    // The failed start comes back as the system's own text, not as a process that ends at once.
    EXPECT_EQ(missing.error, QString::fromLocal8Bit(strerror(ENOENT)));
    EXPECT_EQ(modeOf(root + QStringLiteral("/a")), 0700u);
    EXPECT_EQ(modeOf(c.stateDirectory), 0700u);

    // An existing folder keeps its mode.
    const QString open = root + QStringLiteral("/open");
    // The mode is set explicitly afterwards, since the one mkpath gives depends on the umask.
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    c.helperPath = helperPath(kSessionHelper);
    c.stateDirectory = open;
    Recorder rec;
    auto ok = SessionProcess::start(c);
    ASSERT_TRUE(ok.process) << ok.error.toStdString();
    EXPECT_EQ(modeOf(open), 0755u);

    // A folder that cannot be made is the error.
    c.stateDirectory = QStringLiteral("/proc/self/cannot/make");
    // No folder can be made under /proc, not even by root, so the start fails before any program
    // runs.
    auto refused = SessionProcess::start(c);
    EXPECT_FALSE(refused.process);
    EXPECT_FALSE(refused.error.isEmpty());
}

} // namespace
} // namespace vendrel
