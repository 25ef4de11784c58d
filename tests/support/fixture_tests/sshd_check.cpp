// Proof that an application test can use the sshd launcher (run under
// sshd_env.py): the server greets as OpenSSH, ssh(1) logs in with the
// exported key and host key, and the built vendrel-session (the helper the
// application drives) logs in with the native key and runs a command,
// spoken to in frames.
#include "protocol/frames.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

QString env(const char *name) { return QString::fromLocal8Bit(qgetenv(name)); }

// Most significant byte first, whatever the machine's own order: 258 becomes the bytes 0, 0, 1, 2.
QByteArray u32(quint32 v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// A byte string behind its four-byte length, so "ssh" becomes 0, 0, 0, 3 and then the three
// letters.
QByteArray string(const QByteArray &s) { return u32(quint32(s.size())) + s; }

// One type byte, the payload's length in four bytes, then the payload. The reading loop in the
// session test takes incoming frames apart by the same layout.
QByteArray frame(quint8 type, const QByteArray &payload) {
    return QByteArray(1, char(type)) + u32(quint32(payload.size())) + payload;
}

// Each byte passes through quint8 first because char may be signed: 0xFF would otherwise widen
// with its sign and overwrite the higher bytes. The caller makes sure that four bytes exist from
// `at` on.
quint32 readU32(const QByteArray &b, qsizetype at) {
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16) |
           (quint32(quint8(b[at + 2])) << 8) | quint32(quint8(b[at + 3]));
}

TEST(SshdFixture, ServerGreetsAsOpenSsh) {
    ASSERT_FALSE(env("VN_SSHD_PORT").isEmpty()) << "run under tests/support/sshd_env.py run --";
    QTcpSocket socket;
    socket.connectToHost(env("VN_SSHD_HOST"), quint16(env("VN_SSHD_PORT").toUInt()));
    ASSERT_TRUE(socket.waitForConnected(20000));
    // The greeting may arrive in pieces, so the loop waits for a whole line, and one deadline
    // covers all the waits together.
    QDeadlineTimer deadline(20000);
    while (!socket.canReadLine() && !deadline.hasExpired())
        socket.waitForReadyRead(int(deadline.remainingTime()));
    EXPECT_TRUE(socket.readLine().startsWith("SSH-2.0-OpenSSH"));
}

TEST(SshdFixture, OpenSshLogsInWithTheExportedKey) {
    QProcess ssh;
    // The user's own ssh configuration stays out through -F /dev/null. BatchMode makes ssh fail
    // rather than wait for a typed answer, and strict checking accepts only a host key found in
    // the exported known-hosts file.
    ssh.start(QStringLiteral("ssh"),
              {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-i"), env("VN_SSHD_KEY"),
               QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
               QStringLiteral("StrictHostKeyChecking=yes"), QStringLiteral("-o"),
               QStringLiteral("UserKnownHostsFile=") + env("VN_SSHD_KNOWN_HOSTS"),
               QStringLiteral("-p"), env("VN_SSHD_PORT"), env("VN_SSHD_USER") + QStringLiteral("@") + env("VN_SSHD_HOST"),
               QStringLiteral("echo fixture-ssh-ok")});
    ASSERT_TRUE(ssh.waitForFinished(30000));
    EXPECT_EQ(ssh.exitCode(), 0) << ssh.readAllStandardError().toStdString();
    EXPECT_EQ(ssh.readAllStandardOutput(), QByteArray("fixture-ssh-ok\n"));
}

TEST(SshdFixture, VendrelSessionLogsInAndRunsACommand) {
    const QString zarvo = env("VN_TEST_STATE") + QStringLiteral("/zarvo");
    ASSERT_TRUE(QDir().mkpath(zarvo));
    QProcess helper;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("ZARVODIR"), zarvo);
    helper.setProcessEnvironment(e);
    helper.start(env("VENDREL_HELPER_DIR") + QStringLiteral("/vendrel-session"), {});
    ASSERT_TRUE(helper.waitForStarted(10000));

    const std::map<std::string, QString> settings = {
        {"HostName", env("VN_SSHD_HOST")}, {"NoPTY", QStringLiteral("1")},
        {"PortNumber", env("VN_SSHD_PORT")}, {"Protocol", QStringLiteral("ssh")},
        {"PublicKeyFile", env("VN_SSHD_NATIVE_KEY")},
        {"RemoteCommand", QStringLiteral("echo fixture-session-ok")},
        {"TryAgent", QStringLiteral("0")}, {"UserName", env("VN_SSHD_USER")}};
    QByteArray open;
    // Each setting goes in as two length-prefixed strings, name then value; NoPTY is 5, "NoPTY",
    // 1, "1".
    for (const auto &[k, v] : settings)  // ascending key order
        open += string(QByteArray::fromStdString(k)) + string(v.toUtf8());

    QByteArray in, out;
    bool sentOpen = false;
    // Stays -1 until an exit frame arrives, so a timeout or a helper that stops early also fails
    // the check for 0 below.
    int exitCode = -1;
    QByteArray exitText;
    QDeadlineTimer deadline(60000);
    while (exitCode < 0 && !deadline.hasExpired()) {
        if (!helper.waitForReadyRead(int(deadline.remainingTime())))
            break;
        in += helper.readAllStandardOutput();
        // One read can bring several frames or only part of one. Whole frames are taken off the
        // front, and the rest stays in the buffer for the next read.
        while (in.size() >= qsizetype(VN_FRAME_HEADER_LEN)) {
            const quint8 type = quint8(in[0]);
            const quint32 len = readU32(in, 1);
            // The header is left in place here, so it is parsed again once more bytes have come.
            if (in.size() < qsizetype(VN_FRAME_HEADER_LEN + len))
                break;
            const QByteArray payload = in.mid(VN_FRAME_HEADER_LEN, len);
            in.remove(0, VN_FRAME_HEADER_LEN + len);
            if (type == VN_FRAME_HELLO && !sentOpen) {
                helper.write(frame(VN_FRAME_OPEN, open));
                sentOpen = true;
            } else if (type == VN_FRAME_HOSTKEY) {
                // The reply repeats the first four bytes of the request and adds a byte of 1.
                helper.write(frame(VN_FRAME_HOSTKEY_REPLY, payload.left(4) + QByteArray(1, '\1')));
            } else if (type == VN_FRAME_OUTPUT && !payload.isEmpty() && payload[0] == 0) {
                // The payload's first byte is dropped; output where that byte is not 0 is not
                // collected.
                out += payload.mid(1);
            } else if (type == VN_FRAME_EXIT) {
                // The exit status is the first four bytes, and the text starts at byte 8.
                exitCode = int(readU32(payload, 0));
                exitText = payload.mid(8);
            }
        }
    }
    // Ends the helper's standard input, after which it has 20 seconds to exit by itself.
    helper.closeWriteChannel();
    EXPECT_TRUE(helper.waitForFinished(20000));
    EXPECT_TRUE(sentOpen);
    EXPECT_EQ(exitCode, 0) << exitText.toStdString();
    EXPECT_TRUE(out.contains("fixture-session-ok")) << out.toStdString();
}

} // namespace
