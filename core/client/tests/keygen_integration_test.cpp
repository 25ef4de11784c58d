// Key jobs through SessionProcess with the real vendrel-keygen, checked
// against ssh-keygen: the public line and SHA256 fingerprint of the
// exported OpenSSH key, conversion of a passphrase-protected key.
#include <algorithm>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "core/client/tests/peers.h"
#include "tests/support/qt/test_tools.h"
#include "protocol/keyjob.h"

namespace vendrel {
namespace {

using test::Session;
using test::waitUntil;

using test::runTool;
using test::testSecret;
using test::ToolRun;

// Removes any older file first, so that the open creates a new one. The file is closed, and with
// that flushed, when `f` goes out of scope, so a caller can hand the path straight to another
// program.
QString writeKey(const QString &name, const QByteArray &text) {
    const QString path = test::testState() + QLatin1Char('/') + name;
    QFile::remove(path);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // Set before the text is written, and needed later: ssh-keygen refuses a private key file that
    // other users can read.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(text);
    return path;
}

QByteArray bytes(const Secret &s) { return QByteArray(s.view().data(), qsizetype(s.size())); }

// "type base64" of a public line, without its comment.
QByteArray keyPart(const QByteArray &line) {
    // trimmed() takes the line end off, so a line without a comment splits into just the type and
    // the base64 text.
    const QList<QByteArray> f = line.trimmed().split(' ');
    return f.size() >= 2 ? f[0] + ' ' + f[1] : QByteArray();
}

// Finds the word by its prefix, not its position, because `ssh-keygen -l` prints the bit count
// before the fingerprint. Without such a word the result is empty.
QByteArray sha256Field(const QByteArray &text) {
    for (const QByteArray &w : text.split(' '))
        if (w.startsWith("SHA256:"))
            return w.trimmed();
    return {};
}

// `file` must hold the private key of the same result `k`. `ssh-keygen -y` derives the public line
// from the private key, so a match shows that the two halves belong together.
void expectMatchesSshKeygen(const KeygenResult &k, const QString &file) {
    const ToolRun pub = runTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-f"), file});
    ASSERT_EQ(pub.code, 0);
    EXPECT_EQ(keyPart(pub.out), keyPart(k.publicLine.toUtf8()));
    const ToolRun fp = runTool(QStringLiteral("ssh-keygen"),
                       {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                        QStringLiteral("-f"), file});
    ASSERT_EQ(fp.code, 0);
    // Two texts without a fingerprint would both give an empty array and compare equal below.
    EXPECT_FALSE(sha256Field(fp.out).isEmpty());
    EXPECT_EQ(sha256Field(fp.out), sha256Field(k.fingerprint.toUtf8())) << fp.out.toStdString();
}

// Runs one job to the end of the stream; the result, or a failure.
struct Job {
    Session s{kKeygenHelper};

    // Waits up to 300000 ms, five minutes, then checks the order of the stream: hello first, one
    // result, and that one last. A job that fails in the helper also ends in a result event, so
    // the checks hold for it too.
    const KeygenResultEvent *finish() {
        EXPECT_TRUE(s.waitFinished(300000)) << s.log();
        EXPECT_TRUE(s.rec.events.front().is<HelloEvent>()) << s.log();
        auto results = s.rec.all<KeygenResultEvent>();
        EXPECT_EQ(results.size(), 1u) << s.log();
        // Nothing follows the result.
        EXPECT_TRUE(s.rec.events.back().is<KeygenResultEvent>()) << s.log();
        // `results` is local to this call, so the pointer is taken from the recorded events; use
        // it only while this Job lives.
        return results.empty() ? nullptr : s.rec.events.back().get<KeygenResultEvent>();
    }

    std::vector<std::uint32_t> progress() const {
        std::vector<std::uint32_t> out;
        for (const auto &p : s.rec.all<KeygenProgressEvent>())
            out.push_back(p.percent);
        return out;
    }
};

// Nothing independent is left to check the keys against without the tool, so the tests skip
// instead of failing.
bool haveSshKeygen() { return !QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty(); }

TEST(KeygenJob, Rsa2048WithProgress) {
    if (!haveSshKeygen())
        GTEST_SKIP() << "needs ssh-keygen";
    Job job;
    // The empty Secret leaves the key without a passphrase, so ssh-keygen can read the exported
    // file later without asking for one.
    job.s->sendKeygenGenerate(QString::fromLatin1(VN_KEYJOB_ALG_RSA.data()), 2048,
                              QStringLiteral("rsa@vendrel"), Secret(), VN_KEYJOB_FORMAT_V3);
    const KeygenResultEvent *r = job.finish();
    ASSERT_TRUE(r && r->result) << job.s.log();
    EXPECT_TRUE(r->error.isEmpty());
    const auto p = job.progress();
    ASSERT_FALSE(p.empty());
    // Equal neighbours pass, as in 10, 10, 20; a step back such as 20, 10 does not.
    EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
    EXPECT_EQ(p.back(), VN_KEYJOB_MAX_PERCENT);
    EXPECT_TRUE(r->result->publicLine.startsWith(QStringLiteral("ssh-rsa ")));
    EXPECT_TRUE(r->result->publicLine.endsWith(QStringLiteral(" rsa@vendrel")));
    EXPECT_EQ(r->result->keyDescription, QStringLiteral("RSA"));
    EXPECT_FALSE(r->result->zvk.isEmpty());
    EXPECT_FALSE(r->result->rfc4716.isEmpty());
    expectMatchesSshKeygen(*r->result, writeKey(QStringLiteral("rsa.openssh"),
                                                bytes(r->result->openSSHPrivate)));
}

TEST(KeygenJob, Ed25519AndBadRequest) {
    if (!haveSshKeygen())
        GTEST_SKIP() << "needs ssh-keygen";
    {
        Job job;
        // The comment is empty here, and the public line must then end with the default one.
        job.s->sendKeygenGenerate(QString::fromLatin1(VN_KEYJOB_ALG_ED25519.data()), 256,
                                  QString(), Secret(), VN_KEYJOB_FORMAT_V3);
        const KeygenResultEvent *r = job.finish();
        ASSERT_TRUE(r && r->result) << job.s.log();
        // Unlike the RSA job above, this one must report no progress at all.
        EXPECT_TRUE(job.progress().empty());
        EXPECT_TRUE(r->result->publicLine.startsWith(QStringLiteral("ssh-ed25519 ")));
        EXPECT_TRUE(r->result->publicLine.endsWith(
            QString::fromLatin1(VN_KEYJOB_DEFAULT_COMMENT.data())));
        expectMatchesSshKeygen(*r->result, writeKey(QStringLiteral("ed25519.openssh"),
                                                    bytes(r->result->openSSHPrivate)));
    }
    {
        Job job;
        // An unknown algorithm must come back as a result event with an error text and no key, not
        // as a stream that breaks off.
        job.s->sendKeygenGenerate(QStringLiteral("no-such-algorithm"), 256, QString(), Secret(),
                                  VN_KEYJOB_FORMAT_V3);
        const KeygenResultEvent *r = job.finish();
        ASSERT_TRUE(r) << job.s.log();
        EXPECT_FALSE(r->result);
        EXPECT_FALSE(r->error.isEmpty());
    }
}

TEST(KeygenJob, ConvertsAPassphraseProtectedOpenSshKey) {
    if (!haveSshKeygen())
        GTEST_SKIP() << "needs ssh-keygen";
    const Secret pass = testSecret("keygen");
    ASSERT_FALSE(pass.isEmpty());
    const QString file = test::testState() + QStringLiteral("/protected.openssh");
    // ssh-keygen asks before it overwrites a key, so one left by an earlier run has to go first.
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".pub"));
    QString pw = pass.toString();
    const ToolRun made = runTool(QStringLiteral("ssh-keygen"),
                         {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                          QStringLiteral("-C"), QStringLiteral("converted"), QStringLiteral("-N"),
                          pw, QStringLiteral("-f"), file});
    // Comes before the check of the exit code, which would leave the test at once on a failure.
    wipe(pw);
    ASSERT_EQ(made.code, 0);
    QFile keyFile(file), pubFile(file + QStringLiteral(".pub"));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && pubFile.open(QIODevice::ReadOnly));
    QByteArray keyText = keyFile.readAll();
    const QByteArray pubLine = pubFile.readAll().trimmed();

    // Each pass needs a new Job, because finish() runs the session to its end.
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "right passphrase" : "wrong passphrase");
        Job job;
        job.s->sendKeygenConvert(keyText, right ? pass : Secret("not it"), VN_KEYJOB_FORMAT_V3);
        const KeygenResultEvent *r = job.finish();
        ASSERT_TRUE(r) << job.s.log();
        if (right) {
            ASSERT_TRUE(r->result) << r->error.toStdString();
            // The whole line is compared, comment included. In a protected OpenSSH key the comment
            // lies in the encrypted part, so "converted" can appear only after a correct
            // decryption.
            EXPECT_EQ(r->result->publicLine.toUtf8(), pubLine);
            EXPECT_EQ(r->result->keyDescription, QStringLiteral("Ed25519"));
        } else {
            EXPECT_FALSE(r->result);
            // Compared with the exact constant, so that another failure, such as an unreadable
            // key, does not pass for a wrong passphrase.
            EXPECT_EQ(r->error.toStdString(), std::string(VN_KEYJOB_WRONG_PASSPHRASE));
        }
    }
    wipe(keyText);
}

} // namespace
} // namespace vendrel
