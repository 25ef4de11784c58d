// The monitor's loopback servers (monitor_peers.py): several sshd, each on
// its own port, one throwaway user with this run's password; started once
// per test binary, driven by one-line commands.
#pragma once

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace vendrel::test {

class MonitorPeers : public ::testing::Environment {
public:
    static constexpr int kServers = 4;

    static MonitorPeers &get() { return *instance_; }

    void SetUp() override {
        instance_ = this;
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-u"), QStringLiteral(VN_SOURCE_DIR "/app/monitor/model/tests/monitor_peers.py"),
                     QString::number(kServers)});
        ASSERT_TRUE(proc_.waitForStarted(30000));
        const QJsonObject o = QJsonDocument::fromJson(readLine(120000)).object();
        ASSERT_FALSE(o.isEmpty()) << "the servers did not start";
        skip = o.value(QStringLiteral("skip")).toString();
        user = o.value(QStringLiteral("user")).toString();
        for (const QJsonValue &p : o.value(QStringLiteral("ports")).toArray())
            ports << p.toInt();
    }
    void TearDown() override {
        proc_.closeWriteChannel();
        if (!proc_.waitForFinished(60000))
            proc_.kill();
    }

    // "kill I", "start I", "rekey I", "count I TEXT": the reply line.
    QString command(const QString &line) {
        proc_.write(line.toUtf8() + '\n');
        proc_.waitForBytesWritten(10000);
        return QString::fromUtf8(readLine(60000)).trimmed();
    }
    int logCount(int server, const QString &text) {
        return command(QStringLiteral("count %1 %2").arg(server).arg(text)).toInt();
    }

    QString skip;
    QString user;
    QList<int> ports;

private:
    QByteArray readLine(int ms) {
        QDeadlineTimer deadline(ms);
        while (!proc_.canReadLine() && !deadline.hasExpired() && proc_.state() == QProcess::Running)
            proc_.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        return proc_.readLine();
    }

    static inline MonitorPeers *instance_ = nullptr;
    QProcess proc_;
};

} // namespace vendrel::test
