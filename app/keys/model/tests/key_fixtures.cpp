/*
 * Gives the key tests their folders, files, tool runs and finished key jobs. ssh-keygen and stat
 * run as separate programs, so tests can compare against an outside tool. generateKey() takes a
 * KeygenService job to its end through waitFinished(), which keeps the event loop turning so the
 * job's signals can arrive.
 */
#include "app/keys/model/tests/key_fixtures.h"

#include <memory>

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

namespace vendrel::test {

bool haveSshKeygen() { return !QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty(); }

QString freshFolder(const QString &name) {
    QString root = qEnvironmentVariable("VN_TEST_STATE");
    if (root.isEmpty())
        root = QDir::tempPath() + QStringLiteral("/vendrel-keys-tests");
    const QString path = root + QLatin1Char('/') + name;
    // Deletes whatever an earlier run left under this name, so tests that share a name would erase
    // each other's files.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &data) {
    QFile f(path);
    // A failed ASSERT leaves only this function; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

QString modeOf(const QString &path) {
    return QString::fromUtf8(runTool(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), path})
                                 .out.trimmed());
}

bool sshKeygen(const QString &path, const QString &type, int bits, const QString &comment,
               const Secret &passphrase) {
    // ssh-keygen asks before it overwrites an existing key, so the old pair is removed first.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    QString pw = passphrase.toString();
    QStringList args{QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-C"), comment,
                     QStringLiteral("-N"), pw, QStringLiteral("-f"), path};
    if (bits > 0)
        args << QStringLiteral("-b") << QString::number(bits);
    const ToolRun r = runTool(QStringLiteral("ssh-keygen"), args);
    wipe(pw);
    for (QString &a : args)
        wipe(a);
    return r.code == 0;
}

QString sshFingerprint(const QString &path) {
    const ToolRun r = runTool(QStringLiteral("ssh-keygen"),
                              {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                               QStringLiteral("-f"), path});
    // The output has the form "256 SHA256:... comment (ED25519)", so the second word is returned.
    for (const QByteArray &w : r.out.split(' '))
        if (w.startsWith("SHA256:"))
            return QString::fromLatin1(w.trimmed());
    return QString();
}

bool waitFinished(KeygenJob *job, int ms) {
    if (job->isFinished())
        return true;
    QSignalSpy spy(job, &KeygenJob::finished);
    QDeadlineTimer deadline(ms);
    // Waits in slices of at most one second and checks the job again after each; the lower bound
    // of 1 keeps the wait positive as the deadline runs out.
    while (!job->isFinished() && !deadline.hasExpired())
        spy.wait(int(qMax<qint64>(1, qMin<qint64>(deadline.remainingTime(), 1000))));
    return job->isFinished();
}

KeygenResult generateKey(KeygenService::Variant variant, const QString &comment,
                         const Secret &passphrase, std::uint8_t formatVersion) {
    std::unique_ptr<KeygenJob> job(
        KeygenService::generate(variant, comment, passphrase, formatVersion));
    // EXPECT is used because ASSERT cannot return from a function with a result. After a timeout
    // the job is still running, and deleting it here ends the helper.
    EXPECT_TRUE(waitFinished(job.get()));
    EXPECT_EQ(job->outcome(), KeygenJob::Outcome::succeeded) << job->errorMessage().toStdString();
    return job->takeResult();
}

} // namespace vendrel::test
