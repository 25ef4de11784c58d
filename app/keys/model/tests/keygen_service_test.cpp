// KeygenService against the built vendrel-keygen: the variants' requests,
// progress on the GUI thread, cancelling and killing a running job, the
// helper's own failure texts; a stand-in helper only for an empty failure
// text and undecodable data.
#include <cerrno>
#include <csignal>
#include <functional>

#include <gtest/gtest.h>

#include <sys/types.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSignalSpy>
#include <QThread>

#include "app/keys/model/key_inspection.h"
#include "app/keys/model/tests/key_fixtures.h"
#include "core/base/xdg_paths.h"
#include "protocol/keyjob.h"
#include "tests/support/qt/wait_until.h"

namespace vendrel {
namespace {

using namespace test;

// Key jobs (Argon2 among them) take long under the sanitizers.
bool waitForJob(const std::function<bool()> &done) { return waitUntil(done, 60000); }

using Variant = KeygenService::Variant;
using Outcome = KeygenJob::Outcome;

// Probes the process with signal 0, which delivers nothing. errno is read only after kill() has
// failed, and only ESRCH counts as gone: a refusal such as EPERM still means the process exists. A
// zombie keeps its pid and answers the probe, so true also means the child was reaped.
bool processGone(pid_t pid, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (::kill(pid, 0) == 0 || errno != ESRCH) {
        if (deadline.hasExpired())
            return false;
        // Events run between the probes, so that whatever the end of the helper queues on this
        // thread can be handled while the test waits.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The rows also fix the order in which allVariants() lists the variants, so a new variant needs
// its row at the matching place.
TEST(KeygenService, VariantsAndTheirRequests) {
    const struct {
        Variant variant;
        const char *raw;
        const char *algorithm;
        std::uint32_t bits;
    } rows[] = {
        {Variant::ed25519, "ed25519", "ed25519", 0},   {Variant::ed448, "ed448", "ed448", 0},
        {Variant::ecdsa256, "ecdsa256", "ecdsa", 256}, {Variant::ecdsa384, "ecdsa384", "ecdsa", 384},
        {Variant::ecdsa521, "ecdsa521", "ecdsa", 521}, {Variant::rsa2048, "rsa2048", "rsa", 2048},
        {Variant::rsa3072, "rsa3072", "rsa", 3072},    {Variant::rsa4096, "rsa4096", "rsa", 4096},
    };
    QList<Variant> order;
    for (const auto &r : rows) {
        order << r.variant;
        EXPECT_EQ(KeygenService::rawValue(r.variant), QLatin1String(r.raw));
        EXPECT_EQ(KeygenService::variantFromRaw(QLatin1String(r.raw)), r.variant);
        // The two Edwards curve variants carry 0 bits because their size is fixed by the
        // algorithm; the others split a name such as "ecdsa384" into "ecdsa" and 384.
        EXPECT_EQ(KeygenService::keygenParameters(r.variant),
                  (KeygenService::Parameters{QLatin1String(r.algorithm), r.bits}));
    }
    EXPECT_EQ(KeygenService::allVariants(), order);
    // The lookup is exact: an unlisted size, another letter case and an empty name each give
    // nullopt rather than a default variant.
    for (const char *raw : {"rsa1024", "Ed25519", ""})
        EXPECT_EQ(KeygenService::variantFromRaw(QLatin1String(raw)), std::nullopt) << raw;

    const SessionProcess::Configuration c = KeygenService::defaultConfiguration();
    EXPECT_TRUE(c.helperPath.endsWith(QStringLiteral("/vendrel-keygen")));
    EXPECT_EQ(c.stateDirectory, dataRoot() + QStringLiteral("/zarvo"));
}

TEST(KeygenService, Ed25519FromTheRealHelper) {
    std::unique_ptr<KeygenJob> job(
        KeygenService::generate(Variant::ed25519, QStringLiteral("mine"), Secret(), VN_KEYJOB_FORMAT_V3));
    // The spies attach after generate() has returned, so the single finished signal counted below
    // also shows that the job does not report its end from inside that call.
    QSignalSpy progress(job.get(), &KeygenJob::progress);
    QSignalSpy finished(job.get(), &KeygenJob::finished);
    ASSERT_TRUE(waitFinished(job.get()));
    ASSERT_EQ(job->outcome(), Outcome::succeeded) << job->errorMessage().toStdString();
    EXPECT_EQ(finished.count(), 1);
    // An Ed25519 job ends without a single progress signal, so a caller cannot count on one
    // arriving.
    EXPECT_EQ(progress.count(), 0);
    const KeygenResult r = job->takeResult();
    EXPECT_TRUE(r.publicLine.startsWith(QStringLiteral("ssh-ed25519 ")));
    EXPECT_TRUE(r.publicLine.endsWith(QStringLiteral(" mine")));
    EXPECT_EQ(r.keyDescription, QStringLiteral("Ed25519"));
    // Reads the private file back: the public line parsed from it must equal the one reported
    // beside it, comment "mine" included.
    const std::optional<ManagedKey> native = parseNativeKey(QString(), QString::fromUtf8(bytes(r.zvk)));
    ASSERT_TRUE(native);
    EXPECT_EQ(native->publicLine, r.publicLine);
    EXPECT_TRUE(job->result().zvk.isEmpty()); // handed over
    // The state folder the helper got.
    EXPECT_TRUE(QFileInfo(dataRoot() + QStringLiteral("/zarvo")).isDir());
}

TEST(KeygenService, Rsa4096ProgressRisesOnTheGuiThread) {
    std::unique_ptr<KeygenJob> job(
        KeygenService::generate(Variant::rsa4096, QString(), Secret(), VN_KEYJOB_FORMAT_V3));
    std::vector<int> seen;
    // Both flags latch: one bad signal keeps them true, whatever the later signals do.
    bool offThread = false, afterFinish = false;
    int finishedCount = 0;
    // Connected without a context object, so the lambda runs directly in the emitting thread. With
    // a context, Qt would queue the call over to that object's thread and the check would prove
    // nothing.
    QObject::connect(job.get(), &KeygenJob::progress, [&](int percent) {
        offThread = offThread || QThread::currentThread() != QCoreApplication::instance()->thread();
        afterFinish = afterFinish || finishedCount > 0;
        seen.push_back(percent);
    });
    QObject::connect(job.get(), &KeygenJob::finished, [&] { ++finishedCount; });
    ASSERT_TRUE(waitFinished(job.get()));
    ASSERT_EQ(job->outcome(), Outcome::succeeded) << job->errorMessage().toStdString();
    EXPECT_EQ(finishedCount, 1);
    EXPECT_FALSE(offThread);
    EXPECT_FALSE(afterFinish);
    ASSERT_GE(seen.size(), 2u);
    // Repeated values are allowed, but there must be a rise in all: 3, 3, 40 passes, while 5, 5 is
    // sorted and fails the next check.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.front(), seen.back());
    // Progress stops short of 100; the end of the job is told by finished alone.
    EXPECT_LT(seen.back(), 100);
    EXPECT_TRUE(job->result().publicLine.startsWith(QStringLiteral("ssh-rsa ")));
}

TEST(KeygenService, CancelEndsTheHelperAndIsNoFailure) {
    std::unique_ptr<KeygenJob> job(
        KeygenService::generate(Variant::rsa4096, QString(), Secret(), VN_KEYJOB_FORMAT_V3));
    // Taken while the job runs, because the number is needed after the helper has ended.
    const pid_t pid = job->helperPid();
    ASSERT_GT(pid, 0);
    QSignalSpy progress(job.get(), &KeygenJob::progress);
    // The first progress signal proves that the helper is in the middle of its work, so the cancel
    // below does not just hit a process that is still starting.
    ASSERT_TRUE(progress.wait(60000));
    // The helper runs with the application's state folder.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    // Has to be read before the cancel, since the /proc entry goes away with the process. The
    // entries are separated by NUL bytes, so the split allows a whole entry to be compared.
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    EXPECT_TRUE(environ.readAll().split('\0').contains(
        QByteArrayLiteral("ZARVODIR=") + QFile::encodeName(dataRoot() + QStringLiteral("/zarvo"))));
    QSignalSpy finished(job.get(), &KeygenJob::finished);
    job->cancel();
    ASSERT_TRUE(waitFinished(job.get(), 30000));
    EXPECT_EQ(job->outcome(), Outcome::cancelled);
    // A cancelled job has its own outcome and an empty message, so a caller can tell it from a
    // failure and show nothing.
    EXPECT_TRUE(job->errorMessage().isEmpty());
    EXPECT_EQ(finished.count(), 1);
    // Reaped, not left a zombie: kill -0 fails.
    EXPECT_TRUE(processGone(pid));
    job->cancel(); // nothing more happens
    // Gives a finished signal queued by the second cancel the chance to arrive before the count is
    // checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
}

// A sheet closed while its job runs drops the job, possibly from the
// progress slot itself: the helper ends and nothing is reported.
TEST(KeygenService, DroppingARunningJobEndsTheHelper) {
    // A plain pointer, because the progress slot below deletes the job; a unique_ptr would delete
    // it a second time.
    auto *job = KeygenService::generate(Variant::rsa4096, QString(), Secret(), VN_KEYJOB_FORMAT_V3);
    const pid_t pid = job->helperPid();
    ASSERT_GT(pid, 0);
    bool dropped = false;
    QObject::connect(job, &KeygenJob::progress, [&] {
        if (!dropped) {
            // Set before the delete, so that no further signal could reach the delete again. After
            // it the lambda touches only its own captures, never the job.
            dropped = true;
            delete job;
        }
    });
    ASSERT_TRUE(waitForJob([&] { return dropped; }));
    EXPECT_TRUE(processGone(pid));
}

TEST(KeygenService, KilledFromOutsideExitsWithoutAResult) {
    std::unique_ptr<KeygenJob> job(
        KeygenService::generate(Variant::rsa4096, QString(), Secret(), VN_KEYJOB_FORMAT_V3));
    const pid_t pid = job->helperPid();
    ASSERT_GT(pid, 0);
    QSignalSpy progress(job.get(), &KeygenJob::progress);
    ASSERT_TRUE(progress.wait(60000));
    // SIGKILL cannot be caught, so the helper has no chance to send a failure text and the message
    // checked below has to come from the application's side.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitFinished(job.get(), 30000));
    EXPECT_EQ(job->outcome(), Outcome::failed);
    EXPECT_EQ(job->errorMessage(), QStringLiteral("The key generator exited without a result"));
    EXPECT_TRUE(processGone(pid));
}

TEST(KeygenService, ConvertGivesTheHelpersTexts) {
    if (!haveSshKeygen())
        GTEST_SKIP() << "needs ssh-keygen";
    const QString dir = freshFolder(QStringLiteral("convert"));
    const Secret pass = testSecret("key-library");
    const QString key = dir + QStringLiteral("/protected");
    ASSERT_TRUE(sshKeygen(key, QStringLiteral("ecdsa"), 384, QStringLiteral("conv"), pass));
    QByteArray keyFile = readAll(key);
    // The error texts are compared whole, so a change of wording in the helper has to be made here
    // too. The last case needs no passphrase, as its data is no key at all.
    const struct {
        const char *what;
        QByteArray file;
        Secret passphrase;
        const char *error; // nullptr: success
    } cases[] = {
        {"right passphrase", keyFile, pass, nullptr},
        {"wrong passphrase", keyFile, testSecret("key-library-wrong"), "Wrong passphrase"},
        {"not a key", QByteArray("hello, world\n"), Secret(), "not a supported private key file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<KeygenJob> job(
            KeygenService::convert(c.file, c.passphrase, VN_KEYJOB_FORMAT_V2));
        QSignalSpy progress(job.get(), &KeygenJob::progress);
        ASSERT_TRUE(waitFinished(job.get()));
        EXPECT_EQ(progress.count(), 0);
        if (!c.error) {
            ASSERT_EQ(job->outcome(), Outcome::succeeded) << job->errorMessage().toStdString();
            // ssh-keygen ends its .pub file with a newline and the job's line has none, hence the
            // trim.
            EXPECT_EQ(job->result().publicLine,
                      QString::fromUtf8(readAll(key + QStringLiteral(".pub"))).trimmed());
            // The 2 in the header follows from the V2 format asked for above, and the rest names
            // the key's algorithm: ecdsa with 384 bits becomes nistp384.
            EXPECT_TRUE(bytes(job->result().zvk).startsWith("Zarvo-User-Key-File-2: ecdsa-sha2-nistp384"));
        } else {
            EXPECT_EQ(job->outcome(), Outcome::failed);
            EXPECT_EQ(job->errorMessage(), QLatin1String(c.error));
        }
    }
    // keyFile is not const so that the private key bytes can be wiped here.
    wipe(keyFile);
}

// Keeps the default configuration apart from the helper's path and one environment variable, which
// tells the script how to behave. VN_SOURCE_DIR has to be a string literal, as it is joined to the
// path at compile time.
SessionProcess::Configuration fake(const char *mode) {
    SessionProcess::Configuration c = KeygenService::defaultConfiguration();
    c.helperPath = QStringLiteral(VN_SOURCE_DIR "/app/keys/model/tests/fake_keygen.py");
    c.environment.insert(QStringLiteral("VN_FAKE"), QLatin1String(mode));
    return c;
}

TEST(KeygenService, StandInHelperAndStartFailure) {
    // An empty failure text is replaced by a general one, and undecodable data ends the job with
    // an error instead of leaving it waiting.
    const struct {
        const char *mode;
        const char *error;
    } cases[] = {
        {"empty-failure", "Key generation failed"},
        {"garbage", "Malformed data from session helper"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        std::unique_ptr<KeygenJob> job(KeygenService::generate(Variant::ed25519, QString(), Secret(),
                                                               VN_KEYJOB_FORMAT_V3, nullptr, fake(c.mode)));
        const pid_t pid = job->helperPid();
        ASSERT_TRUE(waitFinished(job.get(), 30000));
        EXPECT_EQ(job->outcome(), Outcome::failed);
        EXPECT_EQ(job->errorMessage(), QLatin1String(c.error));
        job.reset(); // the stand-in waits for its input to end
        // The script would still be running had the job been kept, and this would then use up its
        // 30 seconds and return false.
        EXPECT_TRUE(processGone(pid));
    }

    // A helper that cannot be started: the system's reason, reported after
    // the call returns (so a caller connecting at once sees it).
    SessionProcess::Configuration missing = KeygenService::defaultConfiguration();
    missing.helperPath = QStringLiteral("/nonexistent/vendrel-keygen");
    std::unique_ptr<KeygenJob> job(KeygenService::convert(QByteArray("x"), Secret(), VN_KEYJOB_FORMAT_V3,
                                                          nullptr, missing));
    EXPECT_FALSE(job->isFinished());
    QSignalSpy finished(job.get(), &KeygenJob::finished);
    ASSERT_TRUE(waitFinished(job.get(), 10000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(job->outcome(), Outcome::failed);
    // Only checked for being there, because the wording comes from the system and can differ
    // between machines.
    EXPECT_FALSE(job->errorMessage().isEmpty());
}

} // namespace
} // namespace vendrel
