// The loopback peers of the browser model's sshd tests (sftp_peers.py run
// in the background for the whole binary) and the few steps every such
// test takes: settings for a port, host keys accepted, waiting for ready,
// remote folders opened and entries found, local files written, read and
// hashed.
#pragma once

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include "app/sftp/model/tests/sftp_test_support.h"
#include "core/base/secret.h"

namespace vendrel::test {

using Kind = SftpPhase::Kind;

// SetUp fills this once from the JSON line the script prints, and tests only read it afterwards. A
// number missing from that line stays 0. noSshd and noUser hold the reason to skip, so an empty
// string means the tests may run.
struct Peers {
    int sftpPort = 0, pamPort = 0, nosubPort = 0, nosftpPort = 0, refusedPort = 0, badnamesPort = 0,
        hostilePort = 0;
    qint64 sftpPid = 0;
    QString rootKey, rootHome, user, userHome, noSshd, noUser;
    Secret password;
};

class PeersEnvironment : public ::testing::Environment {
  public:
    // Dereferences instance_, which is null until SetUp runs, so call this from running tests and
    // never from static initialisers.
    static Peers &peers() { return instance_->peers_; }
    void SetUp() override {
        instance_ = this;
        proc_ = std::make_unique<QProcess>();
        // Only standard error goes through to the test output; standard output stays captured,
        // because the JSON line is read from it.
        proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // With -u Python does not buffer its output, so the line reaches the pipe at once rather
        // than when the buffer fills or the script exits.
        proc_->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-u"),
                      QStringLiteral(VN_SOURCE_DIR "/app/sftp/model/tests/sftp_peers.py")});
        ASSERT_TRUE(proc_->waitForStarted(30000));
        // The 90 seconds cover the whole wait: each turn passes on only what remains. The loop
        // tests for a full line because a read may deliver just part of one.
        QDeadlineTimer deadline(90000);
        while (!proc_->canReadLine() && !deadline.hasExpired())
            proc_->waitForReadyRead(int(deadline.remainingTime()));
        QByteArray line = proc_->readLine();
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // The raw line carries the password, so it is wiped once parsed, as is the temporary pw
        // below.
        wipe(line);
        // A timeout, an empty line and malformed JSON all give an empty object, so this one check
        // covers them.
        ASSERT_FALSE(o.isEmpty()) << "the peers did not start";
        auto str = [&](const char *k) { return o.value(QLatin1String(k)).toString(); };
        auto num = [&](const char *k) { return o.value(QLatin1String(k)).toInt(); };
        peers_.sftpPort = num("sftp_port");
        peers_.pamPort = num("pam_port");
        peers_.nosubPort = num("nosub_port");
        peers_.nosftpPort = num("nosftp_port");
        peers_.refusedPort = num("refused_port");
        peers_.badnamesPort = num("badnames_port");
        peers_.hostilePort = num("hostile_port");
        peers_.sftpPid = num("sftp_pid");
        peers_.rootKey = str("root_key");
        peers_.rootHome = str("root_home");
        peers_.user = str("user");
        peers_.userHome = str("user_home");
        peers_.noSshd = str("no_sshd");
        peers_.noUser = str("no_user");
        QString pw = str("password");
        peers_.password = Secret::fromString(pw);
        wipe(pw);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a failed SetUp, so the process may be missing or
        // not running here.
        if (!proc_)
            return;
        // End of file on its standard input tells the script to finish; it gets 60 seconds before
        // it is killed.
        proc_->closeWriteChannel();
        if (!proc_->waitForFinished(60000))
            proc_->kill();
    }

  private:
    static inline PeersEnvironment *instance_ = nullptr;
    std::unique_ptr<QProcess> proc_;
    Peers peers_;
};

// One per test binary.
inline const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new PeersEnvironment);

// GTEST_SKIP returns from the enclosing function, so this belongs directly in a test body; inside
// a helper it would leave only the helper.
#define NEED_SSHD()                                                                                \
    if (!PeersEnvironment::peers().noSshd.isEmpty())                                               \
    GTEST_SKIP() << PeersEnvironment::peers().noSshd.toStdString()
// Checks sshd first, so a machine lacking both reports the sshd reason. It expands to several
// statements and cannot be the body of an if without braces.
#define NEED_USER()                                                                                \
    NEED_SSHD();                                                                                   \
    if (!PeersEnvironment::peers().noUser.isEmpty())                                               \
    GTEST_SKIP() << PeersEnvironment::peers().noUser.toStdString()

inline HelperSettings settingsFor(int port, const QString &user) {
    return {{QStringLiteral("Protocol"), QStringLiteral("ssh")},
            {QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("PortNumber"), QString::number(port)},
            {QStringLiteral("UserName"), user}};
}

inline HelperSettings asRoot(int port) {
    HelperSettings s = settingsFor(port, QStringLiteral("root"));
    s.insert(QStringLiteral("PublicKeyFile"), PeersEnvironment::peers().rootKey);
    return s;
}

// Answers every host-key check with Accept (the test binary's state folder
// starts empty).
inline void acceptHostKeys(SftpBrowserModel &model) {
    // Call this before connecting, since only later changes are answered. The model is also the
    // context object, so the connection ends with it and the captured reference cannot outlive it.
    QObject::connect(&model, &SftpBrowserModel::hostKeyChanged, &model, [&model] {
        if (model.hostKey())
            model.answerHostKey(*model.hostKey(), HostKeyDecision::accept);
    });
}

inline bool waitReady(SftpBrowserModel &model) {
    // Failed and ended also stop the wait, so a refused connection returns false promptly instead
    // of using up the timeout. The second check tells those outcomes from ready.
    return waitUntil([&] {
               return (model.phase().is(Kind::ready) && !model.loading()) ||
                      model.phase().is(Kind::failed) || model.phase().is(Kind::ended);
           }) &&
           model.phase().is(Kind::ready);
}

// Nothing running: no history row, request or listing in flight.
inline bool modelIdle(const SftpBrowserModel &model) {
    for (const SftpHistoryEntry &h : model.history())
        if (h.isRunning())
            return false;
    return model.requestsInFlight() == 0 && !model.loading();
}

// Opens a remote folder and waits until that has ended.
inline bool openRemoteAndWait(SftpBrowserModel &model, const QString &path) {
    // True means only that the callback ran, not that the folder opened; check the model's phase
    // or entries for that.
    bool finished = false;
    model.openRemoteFolder(path, [&finished] { finished = true; });
    return waitUntil([&] { return finished; });
}

// The current remote folder's entry of that name (a test failure when none).
inline SftpEntry remoteEntry(const SftpBrowserModel &model, const QString &name) {
    // Returns a copy, so it stays valid when the listing changes. A missing name is a non-fatal
    // failure: the test goes on with a default entry.
    for (const SftpEntry &e : model.entries())
        if (e.name == name)
            return e;
    ADD_FAILURE() << "no remote entry " << name.toStdString();
    return {};
}

// Writes `data` over the file in place (its folder made when missing).
inline void writeFile(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A failed assertion returns from this helper only; the calling test carries on unless it
    // checks for fatal failures.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(data), data.size());
}

inline QByteArray readFile(const QString &path) {
    QFile f(path);
    // The marker text makes a failed open show up in a comparison, where an empty result would
    // look like an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable");
}

inline QByteArray sha256Of(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

inline QByteArray sha256(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "unreadable";
    QCryptographicHash h(QCryptographicHash::Sha256);
    // Reads the file through the device piece by piece, so large transfers need not fit in memory.
    // The result has the same lower-case hex form as sha256Of, so the two compare directly.
    h.addData(&f);
    return h.result().toHex();
}

} // namespace vendrel::test
