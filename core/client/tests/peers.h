// The loopback peers of the integration tests (session_peers.py), started
// once per test binary, and a small driver around one SessionProcess.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include "core/base/helper_lookup.h"
#include "core/base/xdg_paths.h"
#include "core/client/tests/process_support.h"

namespace vendrel::test {

// Starts a Python script as a child process, reads one line of JSON from it that says where its
// servers listen and how to log in, and keeps the answers for the tests. A Session then runs one
// helper process, records its events and answers its host key questions. A test sends through the
// arrow operator and then waits, because events are delivered while the wait runs the event loop.
// SetUp has to run before peers() is called: instance_ is null until then.
struct Peers {
    int echoPort = 0;
    int refusedPort = 0;
    // 0 when there is no sshd to test against; noSshd then holds the text shown for the skipped
    // tests.
    int sshdPort = 0;
    QString rootKey;
    QString fingerprint;
    QString tree;
    QString user;
    Secret password;
    QString noSshd;
    QString noUser;
};

class PeersEnvironment : public ::testing::Environment {
public:
    static Peers &peers() { return instance_->peers_; }

    void SetUp() override {
        instance_ = this;
        proc_ = std::make_unique<QProcess>();
        proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_->start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-u"),
                     QStringLiteral(VN_SOURCE_DIR "/core/client/tests/session_peers.py")});
        ASSERT_TRUE(proc_->waitForStarted(30000));
        // One deadline covers the whole loop. A wait can return with half a line, so it is
        // repeated with the time that is left until a full line is there.
        QDeadlineTimer deadline(60000);
        while (!proc_->canReadLine() && !deadline.hasExpired())
            proc_->waitForReadyRead(int(deadline.remainingTime()));
        QByteArray line = proc_->readLine();
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        wipe(line);
        // A timeout, an early exit and a line that is not a JSON object all end here, since each
        // of them gives an empty object.
        ASSERT_FALSE(o.isEmpty()) << "the peers did not start";
        peers_.echoPort = o.value(QStringLiteral("echo_port")).toInt();
        peers_.refusedPort = o.value(QStringLiteral("refused_port")).toInt();
        peers_.sshdPort = o.value(QStringLiteral("sshd_port")).toInt();
        peers_.rootKey = o.value(QStringLiteral("root_key")).toString();
        peers_.fingerprint = o.value(QStringLiteral("fingerprint")).toString();
        peers_.tree = o.value(QStringLiteral("tree")).toString();
        peers_.user = o.value(QStringLiteral("user")).toString();
        QString pw = o.value(QStringLiteral("password")).toString();
        peers_.password = Secret::fromString(pw);
        wipe(pw);
        peers_.noSshd = o.value(QStringLiteral("no_sshd")).toString();
        peers_.noUser = o.value(QStringLiteral("no_user")).toString();
    }

    void TearDown() override {
        if (!proc_)
            return;
        // The script sees the end of its input and has 60 seconds to stop its servers and exit
        // before it is killed.
        proc_->closeWriteChannel();
        if (!proc_->waitForFinished(60000))
            proc_->kill();
    }

private:
    static inline PeersEnvironment *instance_ = nullptr;
    std::unique_ptr<QProcess> proc_;
    Peers peers_;
};

// One helper process with its events recorded. Host keys are answered
// with `hostKeyAnswer` unless a test asks otherwise.
struct Session {
    std::unique_ptr<SessionProcess> process;
    Recorder rec;
    // With nullopt the question is still counted, but the test has to answer it.
    std::optional<HostKeyDecision> hostKeyAnswer = HostKeyDecision::accept;
    int hostKeys = 0;

    explicit Session(const char *program = kSessionHelper) {
        auto r = SessionProcess::start(SessionProcess::Configuration::forHelper(program));
        EXPECT_TRUE(r.process) << r.error.toStdString();
        process = std::move(r.process);
        if (!process)
            return;
        rec.attach(process.get());
        // Connected after the recorder, so an event is already recorded when it is answered. The
        // slot captures this, so a Session must stay where it was built.
        QObject::connect(process.get(), &SessionBackend::sessionEvent, process.get(),
                         [this](const SessionEvent &e) {
                             if (const auto *h = e.get<HostKeyEvent>()) {
                                 ++hostKeys;
                                 if (hostKeyAnswer)
                                     process->sendHostKeyReply(h->request, *hostKeyAnswer);
                             }
                         });
    }

    SessionProcess *operator->() { return process.get(); }

    // Waits for the first event of type T at or after `from`.
    template <typename T>
    const T *waitFor(std::size_t from = 0, int ms = 30000) {
        int i = -1;
        // The end of the session also stops the wait, so a test whose event can no longer come
        // fails at once.
        waitUntil([&] { return (i = rec.find<T>(from)) >= 0 || rec.finishedCount > 0; }, ms);
        i = rec.find<T>(from);
        // Points into rec.events, whose storage can move when another event is recorded. Use or
        // copy the result before running the event loop again.
        return i < 0 ? nullptr : rec.events[std::size_t(i)].get<T>();
    }

    bool waitFinished(int ms = 30000) {
        return waitUntil([&] { return rec.finishedCount > 0; }, ms);
    }

    // Everything the session logged, for failure messages.
    std::string log() const {
        QStringList lines;
        for (const SessionEvent &e : rec.events)
            if (!e.is<OutputEvent>())
                lines << describe(e);
        return lines.join(QStringLiteral("\n")).toStdString();
    }
};

} // namespace vendrel::test
