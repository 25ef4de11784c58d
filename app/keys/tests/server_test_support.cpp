/*
 * Runs one SSH server for the whole test program as a Python child process and gives the tests
 * helpers to prepare its account, inspect the files left there and run commands against it. The
 * child reports its ports, user and home as one line of JSON, which fills the shared ServerPeer
 * before the first test; the helpers that ask for it work only from then on. The file helpers set
 * owner and mode exactly, which needs root rights, and runHidden sends a command through a real
 * connection while answering its prompts.
 */
#include "app/keys/tests/server_test_support.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/qt/test_tools.h"

namespace vendrel::test {
namespace {

// GoogleTest owns this object, calls SetUp before the first test and TearDown after the last. A
// server that can't run is no failure here: the reason goes into peer.skip for the tests to read.
class PeerEnvironment : public ::testing::Environment {
public:
    static PeerEnvironment *instance;
    ServerPeer peer;

    void SetUp() override {
        instance = this;
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -u Python doesn't buffer its output, so the JSON line comes through the pipe as
        // soon as it is printed.
        proc_.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-u"), QStringLiteral(VN_SOURCE_DIR "/app/keys/tests/key_server_peers.py")});
        if (!proc_.waitForStarted(30000)) {
            peer.skip = QStringLiteral("python3 did not start");
            return;
        }
        QDeadlineTimer deadline(90000);
        // Ends with a full line, after 90 s or when the child exits. In the last two cases the
        // line is empty or incomplete and parses to an empty object.
        while (!proc_.canReadLine() && !deadline.hasExpired() && proc_.state() == QProcess::Running)
            proc_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        const QJsonObject o = QJsonDocument::fromJson(proc_.readLine()).object();
        if (o.isEmpty()) {
            peer.skip = QStringLiteral("the peer did not start");
            return;
        }
        peer.skip = o.value(QStringLiteral("skip")).toString();
        peer.port = o.value(QStringLiteral("port")).toInt();
        peer.weakPort = o.value(QStringLiteral("weak_port")).toInt();
        peer.user = o.value(QStringLiteral("user")).toString();
        peer.home = o.value(QStringLiteral("home")).toString();
        // getpwnam returns storage that a later call may overwrite, so both ids are copied at
        // once. A reason the child gave itself is not replaced.
        if (const passwd *pw = ::getpwnam(peer.user.toUtf8().constData())) {
            peer.uid = pw->pw_uid;
            peer.gid = pw->pw_gid;
        } else if (peer.skip.isEmpty()) {
            peer.skip = QStringLiteral("the peer's user is unknown");
        }
    }
    void TearDown() override {
        // The child's input ends first, and it has 60 s to leave by itself before it is killed.
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(60000))
            proc_.kill();
    }

private:
    QProcess proc_;
};
PeerEnvironment *PeerEnvironment::instance = nullptr;
const auto *registered = ::testing::AddGlobalTestEnvironment(new PeerEnvironment);

QByteArray path8(const QString &p) { return QFile::encodeName(p); }

// lchown changes a symbolic link itself and not the file it points to.
bool own(const QString &path, bool asRoot) {
    const ServerPeer &p = serverPeer();
    return ::lchown(path8(path).constData(), asRoot ? 0 : p.uid, asRoot ? 0 : p.gid) == 0;
}

} // namespace

const ServerPeer &serverPeer() { return PeerEnvironment::instance->peer; }

// Prefers /usr/bin over /bin and lists each shell once, in the fixed order. The missing list may
// be null.
QStringList tableShells(QStringList *missing) {
    QStringList found;
    for (const char *name : {"dash", "bash", "tcsh", "fish"}) {
        const QString path = QStringLiteral("/usr/bin/") + QLatin1String(name);
        const QString alt = QStringLiteral("/bin/") + QLatin1String(name);
        if (QFileInfo(path).isExecutable())
            found << path;
        else if (QFileInfo(alt).isExecutable())
            found << alt;
        else if (missing)
            *missing << QLatin1String(name);
    }
    return found;
}

bool setLoginShell(const QString &shell) {
    return runTool(QStringLiteral("usermod"), {QStringLiteral("-s"), shell, serverPeer().user}).code == 0;
}

bool writeFileAs(const QString &path, const QByteArray &bytes, mode_t mode, bool asRoot) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    // The mode is set last, because a change of owner can clear the set-id bits, and explicitly,
    // because the umask would cut the mode given at creation.
    return own(path, asRoot) && ::chmod(path8(path).constData(), mode) == 0;
}

bool makeDirAs(const QString &path, mode_t mode, bool asRoot) {
    // Parent folders are created as needed, but only the last folder gets the owner and the mode.
    return QDir().mkpath(path) && own(path, asRoot) && ::chmod(path8(path).constData(), mode) == 0;
}

void clearSshFolder() {
    const ServerPeer &p = serverPeer();
    QDir(p.home + QStringLiteral("/.ssh")).removeRecursively();
    QFile::remove(p.home + QStringLiteral("/keys.real"));
}

// No value means the file couldn't be opened; an empty file gives an empty array.
std::optional<QByteArray> readBytes(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

int modeOf(const QString &path) {
    struct stat st {};
    // Looks at a link itself, so a link's own mode is returned. A missing path gives -1, which is
    // no possible mode.
    if (::lstat(path8(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

uid_t ownerOf(const QString &path) {
    struct stat st {};
    if (::lstat(path8(path).constData(), &st) != 0)
        return uid_t(-1);
    return st.st_uid;
}

QStringList entriesOf(const QString &folder) {
    // Hidden brings in dot files and System brings in sockets and broken links, so leftovers of
    // those kinds are seen too.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QStringList tmpFilesOf(uid_t uid) {
    QStringList out;
    // An entry that vanishes during the loop has the owner -1 and drops out.
    for (const QString &name : entriesOf(QStringLiteral("/tmp")))
        if (ownerOf(QStringLiteral("/tmp/") + name) == uid)
            out << name;
    return out;
}

SshKey sshKeygen(const QString &folder, const QString &name) {
    SshKey k;
    k.path = folder + QLatin1Char('/') + name;
    // ssh-keygen asks before it overwrites a file, so older files go first.
    QFile::remove(k.path);
    QFile::remove(k.path + QStringLiteral(".pub"));
    const ToolRun r = runTool(QStringLiteral("ssh-keygen"),
                              {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                               QStringLiteral("-N"), QString(), QStringLiteral("-C"), name,
                               QStringLiteral("-f"), k.path});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList parts = QString::fromUtf8(readBytes(k.path + QStringLiteral(".pub")).value_or(QByteArray()))
                                  .trimmed()
                                  .split(QLatin1Char(' '));
    // The .pub line reads type, base64, comment. Without it both fields stay empty.
    if (parts.size() >= 2) {
        k.type = parts.at(0);
        k.base64 = parts.at(1);
    }
    return k;
}

SavedSession peerSession(const QString &name) {
    const ServerPeer &p = serverPeer();
    SettingsMap s = {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
                     {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                     {QStringLiteral("PortNumber"), QString::number(p.port)},
                     {QStringLiteral("UserName"), p.user},
                     {QStringLiteral("TryAgent"), QStringLiteral("0")}};
    return SavedSession(QUuid::createUuid(), name, QString(), s);
}

RunOutcome runHidden(Connections &registry, const SavedSession &session, const QString &command,
                     const QString &marker, bool answerPassword) {
    RunOutcome out;
    // The controller is released later than the completion runs, so the
    // hit is read there.
    auto held = std::make_shared<QPointer<TerminalController>>();
    *held = registry.runCommand(session, command, marker, [&out, held](bool ok, const QString &m) {
        out.completed = true;
        out.success = ok;
        out.message = m;
        if (*held) {
            out.hit = (*held)->expectedOutputHit();
            out.sawMarker = (*held)->sawExpectedOutput();
        }
    });
    if (TerminalController *raw = held->data()) {
        QObject::connect(raw, &TerminalController::hostKeyChanged, raw, [raw] {
            if (raw->hostKey())
                raw->answerHostKey(*raw->hostKey(), HostKeyDecision::accept);
        });
        QObject::connect(raw, &TerminalController::promptChanged, raw, [raw, answerPassword, &out] {
            if (!raw->prompt())
                return;
            // Counts declined prompts too, so a test can tell whether a password was asked for.
            ++out.prompts;
            if (!answerPassword) {
                raw->answerPrompt(*raw->prompt(), std::nullopt);
                return;
            }
            std::vector<Secret> answers;
            answers.push_back(testSecret("sshd-user"));
            raw->answerPrompt(*raw->prompt(), std::move(answers));
        });
    }
    (void)QTest::qWaitFor([&out] { return out.completed; }, 90000);
    // Completes now, while `out` still exists.
    if (!out.completed && *held)
        registry.close(held->data());
    return out;
}

} // namespace vendrel::test
