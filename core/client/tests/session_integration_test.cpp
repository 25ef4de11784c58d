// SessionProcess with the real vendrel-session against loopback peers:
// raw sessions to a Python echo listener and a refused port, SSH and SFTP
// sessions to OpenSSH's sshd.
#include <algorithm>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/client/frame_encoder.h"
#include "core/client/tests/peers.h"
#include "helper/runtime/backend.h" // the engine's special-command codes

namespace vendrel {
namespace {

using test::PeersEnvironment;
using test::Session;
using test::waitUntil;

// Drives the real helper from end to end. Each test creates a Session, opens it with a settings
// map, sends input or requests, and checks the recorded events after waiting for them; a failed
// check usually prints the session's log. Opening comes first, and what is sent after it refers to
// that connection. The SSH and SFTP tests skip themselves when there is no sshd. The object at the
// end of the file registers the peers before the tests run, so peers() can be used in test bodies
// but not in static initialisers.
const test::Peers &peers() { return PeersEnvironment::peers(); }

HelperSettings raw(int port) {
    return {{QStringLiteral("Protocol"), QStringLiteral("raw")},
            {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("PortNumber"), QString::number(port)}};
}

HelperSettings sshAsRoot(const QString &command = QString()) {
    // Logs in with a key file and carries the fingerprint of the host key, so these sessions do
    // not depend on which keys were stored before. The agent is off, which keeps the keys of
    // whoever runs the tests out of it.
    HelperSettings s = {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                        {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                        {QStringLiteral("PortNumber"), QString::number(peers().sshdPort)},
                        {QStringLiteral("UserName"), QStringLiteral("root")},
                        {QStringLiteral("TryAgent"), QStringLiteral("0")},
                        {QStringLiteral("PublicKeyFile"), peers().rootKey},
                        {QStringLiteral("SSHManualHostKeys"), peers().fingerprint + QLatin1Char('=')}};
    // Without a command the entry is left out altogether, as the SFTP test needs it.
    if (!command.isEmpty())
        s[QStringLiteral("RemoteCommand")] = command;
    return s;
}

// GTEST_SKIP returns from the function it stands in, so this works in the body of a test but not
// in a helper function.
#define NEED_SSHD()                                                                            \
    if (peers().sshdPort == 0)                                                                 \
    GTEST_SKIP() << peers().noSshd.toStdString()

// -- raw sessions -------------------------------------------------------------

TEST(RawSession, HelloEchoAndCleanEnd) {
    Session s;
    s->sendOpen(raw(peers().echoPort));
    s->send("ping\n");
    // The echo may come in several pieces; output() joins them, so a line split between two events
    // is still found.
    ASSERT_TRUE(waitUntil([&] { return s.rec.output().contains("ping\n"); })) << s.log();
    ASSERT_FALSE(s.rec.events.empty());
    // The hello has to be the very first event, ahead of any output.
    const HelloEvent *hello = s.rec.events[0].get<HelloEvent>();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->version, SessionProtocol::version);
    EXPECT_EQ(hello->zarvoVersion, QStringLiteral("Unidentified build"));
    // The listener closes on "bye": a clean end.
    s->send("bye\n");
    ASSERT_TRUE(s.waitFinished()) << s.log();
    auto exits = s.rec.all<ExitEvent>();
    ASSERT_EQ(exits.size(), 1u) << s.log();
    EXPECT_EQ(exits[0], (ExitEvent{0, QString()}));
    // Nothing may follow the exit event except the finished signal.
    EXPECT_TRUE(s.rec.events.back().is<ExitEvent>());
    EXPECT_EQ(s.rec.finishedCount, 1);
}

TEST(RawSession, CloseEndsWithExitThenEndOfStream) {
    Session s;
    s->sendOpen(raw(peers().echoPort));
    s->send("x");
    // The echo shows that the connection is up. Closing earlier would test an end while still
    // connecting.
    ASSERT_TRUE(waitUntil([&] { return s.rec.output().contains("x"); })) << s.log();
    s->close();
    ASSERT_TRUE(s.waitFinished()) << s.log();
    ASSERT_TRUE(s.rec.events.back().is<ExitEvent>()) << s.log();
    // The connection was still open when the helper ended: -1, no text.
    EXPECT_EQ(*s.rec.events.back().get<ExitEvent>(), (ExitEvent{-1, QString()}));
}

TEST(RawSession, RefusedPortIsFatalWithSignedExitCode) {
    Session s;
    s->sendOpen(raw(peers().refusedPort));
    ASSERT_TRUE(s.waitFinished()) << s.log();
    // A failed connection is reported in two events: a fatal one, then the exit with the same
    // text.
    auto fatals = s.rec.all<FatalEvent>();
    ASSERT_EQ(fatals.size(), 1u) << s.log();
    EXPECT_TRUE(fatals[0].message.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << fatals[0].message.toStdString();
    auto exits = s.rec.all<ExitEvent>();
    ASSERT_EQ(exits.size(), 1u);
    // The code has to keep its sign: -1 read as unsigned would be 4294967295.
    EXPECT_EQ(exits[0].code, -1);
    EXPECT_EQ(exits[0].error, fatals[0].message);
}

TEST(RawSession, ConcurrentSendersKeepBlocksWholeAndInOrder) {
    Session s;
    s->sendOpen(raw(peers().echoPort));
    constexpr int kThreads = 8, kBlocks = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocks; ++i) {
                // A tagged block with padding, so a torn block shows.
                QByteArray block = "<" + QByteArray::number(t) + ":" + QByteArray::number(i) + ":";
                // For thread 2 and block 57 this gives "<2:57:", then 40 + 7 = 47 times the letter
                // c, then ">". The padding contains neither a colon nor a bracket, so the parser
                // below can cut the stream at those.
                block += QByteArray(40 + (i % 50), char('a' + t)) + ">";
                s->send(block);
            }
        });
    // The main thread runs no event loop while it joins, so the senders have to finish without its
    // help. The echoes are read afterwards.
    for (std::thread &th : threads)
        th.join();
    constexpr int kTotal = kThreads * kBlocks;
    // The number each thread's next block must have. Blocks of different threads may mix freely,
    // but within one thread a gap, a repeat or a swap fails.
    std::vector<int> next(kThreads, 0);
    int parsed = 0;
    // Kept between calls of parse. The joined output grows at its end, so the position stays valid
    // and no block is counted twice.
    qsizetype pos = 0;
    auto parse = [&] {
        const QByteArray out = s.rec.output();
        for (;;) {
            const qsizetype end = out.indexOf('>', pos);
            // The rest of this block has not arrived yet; the next call starts again at its
            // beginning.
            if (end < 0)
                return;
            const QByteArray block = out.mid(pos, end + 1 - pos);
            pos = end + 1;
            // Takes off the two brackets and splits the rest into thread, number and padding. A
            // block torn by another one gives a different count or the wrong padding.
            const QList<QByteArray> parts = block.mid(1, block.size() - 2).split(':');
            ASSERT_EQ(parts.size(), 3) << block.toStdString();
            const int t = parts[0].toInt(), i = parts[1].toInt();
            ASSERT_TRUE(t >= 0 && t < kThreads);
            ASSERT_EQ(i, next[t]) << "thread " << t;
            ASSERT_EQ(parts[2], QByteArray(40 + (i % 50), char('a' + t)));
            ++next[t];
            ++parsed;
        }
    };
    ASSERT_TRUE(waitUntil([&] {
        parse();
        // A failed assertion in parse leaves the lambda but not the test. Without this check the
        // count could never reach 8000 and the wait would last until its deadline.
        return parsed == kTotal || ::testing::Test::HasFatalFailure();
    })) << parsed << " blocks\n" << s.log();
    // The wait above also succeeds after a failed assertion, so the test has to stop here.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    s->close();
    ASSERT_TRUE(s.waitFinished());
}

// -- SSH ----------------------------------------------------------------------

HelperSettings sshAsUser(const QString &command) {
    // Unlike sshAsRoot, this names neither a key file nor a fingerprint, so the host key is asked
    // about and the login needs a password.
    return {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("PortNumber"), QString::number(peers().sshdPort)},
            {QStringLiteral("UserName"), peers().user},
            {QStringLiteral("TryAgent"), QStringLiteral("0")},
            {QStringLiteral("RemoteCommand"), command}};
}

TEST(SshSession, PasswordLoginAndAcceptedHostKey) {
    NEED_SSHD();
    if (peers().user.isEmpty())
        GTEST_SKIP() << peers().noUser.toStdString();
    // Forgets the host keys stored by earlier runs; otherwise the first session would not ask.
    QDir(helperStateDir()).removeRecursively();
    {
        Session s;
        // The remote shell works out 6*7. Finding "logged-in-42" in the output therefore proves
        // that the command ran, since the command's own text does not contain it.
        s->sendOpen(sshAsUser(QStringLiteral("echo logged-in-$((6*7))")));
        const PromptEvent *prompt = s.waitFor<PromptEvent>();
        ASSERT_TRUE(prompt) << s.log();
        // The session has accepted the key by itself by now, because the password prompt comes
        // after that question.
        EXPECT_EQ(s.hostKeys, 1) << s.log();
        ASSERT_EQ(prompt->request.fields.size(), 1);
        EXPECT_FALSE(prompt->request.fields[0].echo);
        EXPECT_TRUE(prompt->request.toServer);
        s->sendPromptReply(prompt->request, std::vector<Secret>{peers().password});
        ASSERT_TRUE(s.waitFinished()) << s.log();
        EXPECT_TRUE(s.rec.output().contains("logged-in-42")) << s.log();
        auto exits = s.rec.all<ExitEvent>();
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_EQ(exits[0], (ExitEvent{0, QString()}));
    }
    {
        // The key was stored: not asked again. Cancelling the password
        // ends the session.
        Session s;
        s->sendOpen(sshAsUser(QStringLiteral("true")));
        const PromptEvent *prompt = s.waitFor<PromptEvent>();
        ASSERT_TRUE(prompt) << s.log();
        EXPECT_EQ(s.hostKeys, 0) << s.log();
        // No value at all means cancelled, which is not the same as an empty answer.
        s->sendPromptReply(prompt->request, std::nullopt);
        ASSERT_TRUE(s.waitFinished()) << s.log();
        auto exits = s.rec.all<ExitEvent>();
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_TRUE(s.rec.events.back().is<ExitEvent>());
        EXPECT_TRUE(s.rec.output().isEmpty());
    }
}

TEST(SshSession, SpecialsSettingsChangeAndEofEndingCat) {
    NEED_SSHD();
    Session s;
    // Without a terminal, so the end of input reaches cat.
    HelperSettings settings = sshAsRoot(QStringLiteral("cat"));
    // This also makes the later check for the text meaningful: a terminal would echo the input
    // even if cat never saw it.
    settings[QStringLiteral("NoPTY")] = QStringLiteral("1");
    s->sendOpen(settings);
    // The menu grows as the connection comes up; the session's full one
    // follows the main channel.
    ASSERT_TRUE(waitUntil([&] {
        // find() guards back(), which must not be called on an empty list. The latest menu counts,
        // and more than ten entries tell the full one from the early ones.
        return s.rec.find<SpecialsEvent>() >= 0 &&
               s.rec.all<SpecialsEvent>().back().specials.size() > 10;
    })) << s.log();
    // all() returns a temporary list, so the menu is copied out of it.
    const SpecialsEvent full = s.rec.all<SpecialsEvent>().back();
    const SpecialsEvent *specials = &full;
    // A set, because separators and submenu ends can occur many times in one menu.
    std::set<std::int32_t> markers;
    for (const SessionSpecial &sp : specials->specials)
        if (sp.isSeparator() || sp.isSubmenu() || sp.isEndSubmenu())
            markers.insert(std::int32_t(sp.code));
    EXPECT_EQ(markers, (std::set<std::int32_t>{-4, -3, -2})) << s.log();
    // The SSH menu offers no EOF entry, but the session takes the command.
    const SessionSpecial eof{QStringLiteral("EOF"), SPECIAL_EOF, 0};

    s->send("through cat\n");
    ASSERT_TRUE(waitUntil([&] { return s.rec.output().contains("through cat"); })) << s.log();
    // The search for the log line starts here, so an older line with the same text cannot satisfy
    // it.
    const std::size_t before = s.rec.events.size();
    s->sendChangeSettings({{QStringLiteral("PingIntervalSecs"), QStringLiteral("30")}});
    ASSERT_TRUE(waitUntil([&] {
        for (std::size_t i = before; i < s.rec.events.size(); ++i)
            if (const auto *l = s.rec.events[i].get<EventLogEvent>();
                l && l->line == QStringLiteral("Settings changed"))
                return true;
        return false;
    })) << s.log();

    // The end of input makes cat exit with 0, which ends the session with the same code.
    s->sendSpecial(eof);
    ASSERT_TRUE(s.waitFinished()) << s.log();
    auto exits = s.rec.all<ExitEvent>();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0], (ExitEvent{0, QString()}));
}

TEST(SshSession, ExistingLogFileAskedAndAppended) {
    NEED_SSHD();
    const QString path = test::testState() + QStringLiteral("/session-output.log");
    {
        // The inner block closes the file, so the old line is on disk before the helper opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("OLD LINE\n");
    }
    Session s;
    HelperSettings settings = sshAsRoot(QStringLiteral("echo fresh-output"));
    settings[QStringLiteral("LogType")] = QStringLiteral("1");
    settings[QStringLiteral("LogFileName")] = path;
    settings[QStringLiteral("LogFileClash")] = QStringLiteral("-1");
    s->sendOpen(settings);
    const DialogEvent *dialog = s.waitFor<DialogEvent>();
    ASSERT_TRUE(dialog) << s.log();
    EXPECT_EQ(dialog->request.kind, DialogRequest::Kind::logFileExists);
    s->sendLogFileChoice(dialog->request, LogFileChoice::append);
    // The log file is read after the helper has ended, when all of it has been written.
    ASSERT_TRUE(s.waitFinished()) << s.log();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The old line at the start shows that the file was not overwritten; the new text shows that
    // logging went on into it.
    EXPECT_TRUE(text.startsWith("OLD LINE\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("fresh-output")) << text.toStdString();
}

// -- SFTP ---------------------------------------------------------------------

TEST(SftpSession, ListStatChangeTransferAndCancel) {
    NEED_SSHD();
    Session s;
    s->sendOpenSftp(sshAsRoot());
    // Requests wait until the server has reported ready.
    const SftpReadyEvent *ready = s.waitFor<SftpReadyEvent>();
    ASSERT_TRUE(ready) << s.log();
    EXPECT_FALSE(ready->cwd.isEmpty());
    const QString tree = peers().tree;
    // Raised before each further request, so no number is used twice and every reply can be
    // matched to its request.
    std::uint32_t id = 1;

    s->sendSftpOp(id, SftpOp::ls, tree);
    const SftpEntriesEvent *ls = s.waitFor<SftpEntriesEvent>();
    // A failed listing also arrives as this event, but without entries, so both are checked before
    // use.
    ASSERT_TRUE(ls && ls->entries) << s.log();
    EXPECT_EQ(ls->id, id);
    QMap<QString, SftpEntry> byName;
    for (const SftpEntry &e : *ls->entries)
        byName[e.name] = e;
    ASSERT_TRUE(byName.contains(QStringLiteral("file.txt")));
    ASSERT_TRUE(byName.contains(QStringLiteral("folder")));
    ASSERT_TRUE(byName.contains(QStringLiteral("link")));
    EXPECT_FALSE(byName[QStringLiteral("file.txt")].isDirectory());
    EXPECT_EQ(byName[QStringLiteral("file.txt")].attrs.size, 300000u);
    EXPECT_TRUE(byName[QStringLiteral("file.txt")].attrs.mtime.has_value());
    EXPECT_TRUE(byName[QStringLiteral("folder")].isDirectory());
    // The listing describes the link itself, so it counts as a link and not as a folder.
    EXPECT_TRUE(byName[QStringLiteral("link")].isSymlink());
    EXPECT_FALSE(byName[QStringLiteral("link")].isDirectory());

    // Taken before the request is sent. Waiting from this index on skips replies to earlier
    // requests, which stay in the record.
    std::size_t mark = s.rec.events.size();
    s->sendSftpOp(++id, SftpOp::stat, tree + QStringLiteral("/file.txt"));
    const SftpAttrsEvent *st = s.waitFor<SftpAttrsEvent>(mark);
    ASSERT_TRUE(st && st->attrs) << s.log();
    EXPECT_EQ(st->id, id);
    EXPECT_EQ(st->attrs->size, 300000u);
    // The top four of these bits hold the file type, and 0x8000 is a regular file. Mode 0644
    // arrives as 0x81A4, for example, and the mask leaves 0x8000.
    EXPECT_EQ(*st->attrs->permissions & 0xF000u, 0x8000u);
    mark = s.rec.events.size();
    s->sendSftpOp(++id, SftpOp::stat, tree + QStringLiteral("/missing"));
    st = s.waitFor<SftpAttrsEvent>(mark);
    ASSERT_TRUE(st) << s.log();
    // A missing file is still answered, with an error text in place of the attributes.
    EXPECT_FALSE(st->attrs);
    EXPECT_FALSE(st->error.isEmpty());

    // Results: made, renamed, failed, removed.
    struct Step {
        SftpOp op;
        // The second path is the new name for a rename and stays empty for the other steps.
        QString path, second;
        bool ok;
    } steps[] = {
        {SftpOp::mkdir, tree + QStringLiteral("/made"), {}, true},
        {SftpOp::rename, tree + QStringLiteral("/made"), tree + QStringLiteral("/moved"), true},
        {SftpOp::rmdir, tree + QStringLiteral("/made"), {}, false},
        {SftpOp::rmdir, tree + QStringLiteral("/moved"), {}, true},
        {SftpOp::create, tree + QStringLiteral("/empty"), {}, true},
        {SftpOp::remove, tree + QStringLiteral("/empty"), {}, true},
    };
    // The order matters: the rename takes "made" away, so removing it has to fail, and removing
    // "moved" then succeeds.
    for (const Step &step : steps) {
        mark = s.rec.events.size();
        s->sendSftpOp(++id, step.op, step.path, step.second);
        const SftpResultEvent *r = s.waitFor<SftpResultEvent>(mark);
        ASSERT_TRUE(r) << sftpOpName(step.op) << "\n" << s.log();
        EXPECT_EQ(r->id, id);
        EXPECT_EQ(r->error.isEmpty(), step.ok) << sftpOpName(step.op) << r->error.toStdString();
    }
    // The server runs on this machine, so its files can be checked directly on disk.
    EXPECT_FALSE(QFileInfo::exists(tree + QStringLiteral("/moved")));

    // Download and upload with progress.
    const QString local = test::testState() + QStringLiteral("/downloaded.txt");
    QFile::remove(local);
    mark = s.rec.events.size();
    s->sendSftpOp(++id, SftpOp::get, tree + QStringLiteral("/file.txt"), local);
    const SftpDoneEvent *done = s.waitFor<SftpDoneEvent>(mark);
    ASSERT_TRUE(done) << s.log();
    EXPECT_EQ(*done, (SftpDoneEvent{id, QString()}));
    std::vector<std::uint64_t> progress;
    // The done event closes the transfer, so its progress events lie between the mark and the end
    // of the record.
    for (std::size_t i = mark; i < s.rec.events.size(); ++i)
        if (const auto *p = s.rec.events[i].get<SftpProgressEvent>(); p && p->id == id) {
            EXPECT_EQ(p->total, 300000u);
            progress.push_back(p->done);
        }
    ASSERT_FALSE(progress.empty()) << s.log();
    // Progress may repeat a value but never goes back. The last report need not reach the full
    // size.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 300000u);
    QFile got(local);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    const QByteArray content = got.readAll();
    // Ten digits repeated 30000 times make the 300000 bytes that the listing reported.
    EXPECT_EQ(content, QByteArray("0123456789").repeated(30000));

    mark = s.rec.events.size();
    // The source comes first and the target second, so the local path changes places compared with
    // the download.
    s->sendSftpOp(++id, SftpOp::put, local, tree + QStringLiteral("/uploaded.txt"));
    done = s.waitFor<SftpDoneEvent>(mark);
    ASSERT_TRUE(done) << s.log();
    EXPECT_TRUE(done->error.isEmpty()) << done->error.toStdString();
    QFile up(tree + QStringLiteral("/uploaded.txt"));
    ASSERT_TRUE(up.open(QIODevice::ReadOnly));
    EXPECT_EQ(up.readAll(), content);

    // A transfer cancelled at once ends with an error.
    const QString big = tree + QStringLiteral("/big.bin");
    {
        QFile b(big);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        // Sets the length to 256 MiB without writing any data. A file this large is still being
        // transferred when the cancel arrives.
        ASSERT_TRUE(b.resize(256 << 20));
    }
    mark = s.rec.events.size();
    s->sendSftpOp(++id, SftpOp::get, big, test::testState() + QStringLiteral("/big.bin"));
    s->sendSftpCancel(id);
    // A cancelled transfer ends with the same event as a finished one. The longer limit leaves
    // room for a slow machine.
    done = s.waitFor<SftpDoneEvent>(mark, 120000);
    ASSERT_TRUE(done) << s.log();
    EXPECT_EQ(done->id, id);
    EXPECT_EQ(done->error, QStringLiteral("Cancelled"));
    // Both copies can be large, so they are removed instead of staying in the test folders.
    QFile::remove(big);
    QFile::remove(test::testState() + QStringLiteral("/big.bin"));

    // Cancelling a transfer does not end the session; it still has to be closed.
    s->close();
    ASSERT_TRUE(s.waitFinished()) << s.log();
}

} // namespace
} // namespace vendrel

// The peers start once for the whole binary.
static ::testing::Environment *const peersEnvironment =
    ::testing::AddGlobalTestEnvironment(new vendrel::test::PeersEnvironment);
