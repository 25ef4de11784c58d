// Settings edited through the real category cards go, as the helper's
// settings of the session, in an open frame to the built vendrel-session:
// against OpenSSH's sshd on loopback (port, user, compression, remote
// command, environment, manually configured host keys with a fresh state
// folder) and over a socat pseudo-terminal pair as the serial line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/settings/category_editor.h"
#include "app/settings/file_field.h"
#include "app/settings/map_editor.h"
#include "app/settings/serial_port_field.h"
#include "app/settings/string_list_editor.h"
#include "app/settings/tests/editor_test_support.h"
#include "core/base/helper_lookup.h"
#include "core/client/session_process.h"
#include "core/client/tests/process_support.h"
#include "core/sessions/saved_session.h"
#include "core/sessions/session_store.h"
#include "protocol/settings_keywords.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }
// An unset variable reads as an empty string, which is what the skip check below relies on.
QString env(const char *name) { return qEnvironmentVariable(name); }

// A macro because GTEST_SKIP() returns from the function it stands in. Inside a helper function it
// would leave just the helper, and the test would go on.
#define NEEDS_SSHD()                                                                     \
    if (env("VN_SSHD_PORT").isEmpty())                                                   \
    GTEST_SKIP() << "runs inside the SSHD fixture"

// The cards a user goes through, all over one map.
struct Editing {
    Owner owner;
    std::unique_ptr<SettingsCategoryEditor> card;

    // Builds the new card over the same owner map and then drops the old one, so values typed
    // earlier stay while pointers to fields of the previous card are no longer valid. Look fields
    // up again after each call.
    SettingsCategoryEditor &open(const char *id) {
        card = std::make_unique<SettingsCategoryEditor>(category(id), owner.binding(), SettingsMap());
        card->resize(640, card->sizeHint().height());
        card->show();
        QApplication::setActiveWindow(card.get());
        QApplication::processEvents();
        return *card;
    }
    // Searches the card opened last. When the field is missing or of another type, the check fails
    // with the key's name and the result is null.
    template <typename T>
    T *field(const char *key) {
        QWidget *shown = card->field(s(key));
        auto *w = qobject_cast<T *>(shown);
        // A command field's line is inside its pill.
        if (!w && shown)
            w = shown->findChild<T *>();
        EXPECT_TRUE(w) << key;
        return w;
    }
    void type(QLineEdit *field, const QString &text) {
        ASSERT_TRUE(field);
        field->setFocus(Qt::OtherFocusReason);
        // Selecting everything makes the typed text replace the old value. An empty text sends no
        // keys and so leaves the old value in place.
        field->selectAll();
        // Real key events, because setText() would not emit textEdited() the way typing does.
        QTest::keyClicks(field, text);
    }
    void type(const char *key, const QString &text) { type(field<QLineEdit>(key), text); }
    void choose(const char *key, const QString &value) {
        QComboBox *box = field<QComboBox>(key);
        ASSERT_TRUE(box);
        // Looks for the stored value and not the visible label. findData() gives -1 when it is not
        // offered, which the next check stops on.
        const int index = box->findData(value);
        ASSERT_GE(index, 0);
        box->setCurrentIndex(index);
        // Changing the index in code does not emit activated(), so the user's choice is completed
        // by hand.
        emit box->activated(index);
    }

    // What goes to the helper: the effective settings, filtered.
    HelperSettings helperSettings() const {
        return SavedSession::helperSettings(SessionStore::effectiveSettings(DefaultSettings(), owner.map));
    }
};

// The helper drops unknown keys silently: each one sent must be a keyword
// of its table (or one a row's value is saved under, PingIntervalSecs).
void expectKnownKeywords(const HelperSettings &settings) {
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        EXPECT_TRUE(vn_is_helper_keyword(it.key().toStdString())) << it.key().toStdString();
    // An empty map would pass the loop without a single check, so it is refused here.
    EXPECT_FALSE(settings.isEmpty());
}

// The ssh session typed into the cards, with `hostKey` as the one manually
// configured host key.
void editSshSession(Editing &e, const QString &hostKey) {
    e.open("session");
    e.type("HostName", env("VN_SSHD_HOST"));
    e.type("PortNumber", env("VN_SSHD_PORT"));
    e.type("UserName", env("VN_SSHD_USER"));
    e.open("auth");
    e.field<FileField>("PublicKeyFile")->acceptFile(env("VN_SSHD_NATIVE_KEY"));
    e.open("ssh");
    e.field<QCheckBox>("Compression")->click();
    // SSH_CONNECTION ends with the server's port, and "##* " cuts everything up to the last space,
    // which leaves that port. The shell computes done-$((6*7)) to done-42, so finding "done-42"
    // proves that the command ran and was not merely echoed.
    e.type("RemoteCommand", s("printenv VN_TEST_ENV_A VN_TEST_ENV_B; echo port=${SSH_CONNECTION##* } "
                              "user=$(id -un); echo done-$((6*7))"));
    e.open("data");
    auto *map = e.field<MapEditor>("Environment");
    map->addButton()->click();
    e.type(map->keyField(0), s("VN_TEST_ENV_A"));
    // The comma and the equals sign also separate entries in the stored text, so this value tests
    // the escaping.
    e.type(map->valueField(0), s("one,two=3"));
    map->addButton()->click();
    e.type(map->keyField(1), s("VN_TEST_ENV_B"));
    // A single backslash once C++ has read the literal. It is the escape character of the stored
    // text and has to survive too.
    e.type(map->valueField(1), s("back\\slash"));
    e.open("hostkeys");
    auto *keys = e.field<StringListEditor>("SSHManualHostKeys");
    keys->addButton()->click();
    e.type(keys->field(0), hostKey);
}

// The state folder is declared before the process, so it is removed after the process object is
// gone. The event handler captures this, so a run must stay where it was built.
struct HelperRun {
    QTemporaryDir state; // a fresh ZARVODIR: no stored host key
    std::unique_ptr<SessionProcess> process;
    Recorder rec;
    int hostKeyQuestions = 0;

    explicit HelperRun(const HelperSettings &settings) {
        auto config = SessionProcess::Configuration::forHelper(kSessionHelper);
        config.stateDirectory = state.filePath(s("zarvo"));
        auto r = SessionProcess::start(config);
        EXPECT_TRUE(r.process) << r.error.toStdString();
        process = std::move(r.process);
        // A failed start leaves process null, and the tests check for that before they use the
        // run.
        if (!process)
            return;
        // The recorder and the handler are connected before the open frame is sent, so no event
        // that answers it can be missed.
        rec.attach(process.get());
        QObject::connect(process.get(), &SessionBackend::sessionEvent, process.get(), [this](const SessionEvent &e) {
            if (const auto *h = e.get<HostKeyEvent>()) {
                ++hostKeyQuestions;
                // A question is counted and answered with abort at once, so an unexpected one ends
                // the session instead of leaving it waiting for a user.
                process->sendHostKeyReply(h->request, HostKeyDecision::abort);
            }
        });
        process->sendOpen(settings);
    }
    QStringList log() const {
        QStringList lines;
        for (const auto &l : rec.all<EventLogEvent>())
            lines.append(l.line);
        return lines;
    }
    // The first fatal message, or an empty string when there was none, so isEmpty() also serves as
    // the test for "no failure yet".
    QString fatal() const {
        const auto all = rec.all<FatalEvent>();
        return all.empty() ? QString() : all.front().message;
    }
};

} // namespace

TEST(SettingsSession, EditedSshSettingsReachSshd) {
    NEEDS_SSHD();
    Editing e;
    editSshSession(e, env("VN_SSHD_FINGERPRINT"));
    // Without the C++ escapes the text reads VN_TEST_ENV_A=one\,two\=3,VN_TEST_ENV_B=back\\slash.
    // The one comma without a backslash separates the two entries.
    EXPECT_EQ(e.owner.map.value(s("Environment")), s("VN_TEST_ENV_A=one\\,two\\=3,VN_TEST_ENV_B=back\\\\slash"));
    // The list is stored in the same name=value form as the map, with nothing after the equals
    // sign.
    EXPECT_EQ(e.owner.map.value(s("SSHManualHostKeys")), env("VN_SSHD_FINGERPRINT") + s("="));
    EXPECT_EQ(e.owner.map.value(s("Compression")), s("1"));

    const HelperSettings settings = e.helperSettings();
    expectKnownKeywords(settings);
    HelperRun run(settings);
    ASSERT_TRUE(run.process);
    const QByteArray done = "done-42";
    // The end of the session also stops the wait, so a refused connection shows its log at once
    // instead of running into the timeout. The marker is therefore checked again below.
    ASSERT_TRUE(waitUntil([&] { return run.rec.output().contains(done) || run.rec.finishedCount > 0; }))
        << run.log().join(u'\n').toStdString();
    const QByteArray out = run.rec.output();
    ASSERT_TRUE(out.contains(done)) << out.toStdString() << run.fatal().toStdString();
    // printenv shows the value without backslashes, so the escaping was undone on its way to the
    // server.
    EXPECT_TRUE(out.contains("one,two=3")) << out.toStdString();
    EXPECT_TRUE(out.contains("back\\slash")) << out.toStdString();
    EXPECT_TRUE(out.contains("port=" + env("VN_SSHD_PORT").toUtf8())) << out.toStdString();
    EXPECT_TRUE(out.contains("user=" + env("VN_SSHD_USER").toUtf8())) << out.toStdString();
    // The state folder is new and knows no host, so the absence of a question comes from the
    // configured fingerprint.
    EXPECT_EQ(run.hostKeyQuestions, 0);
    bool compression = false;
    // Both words have to be on one log line; a line that mentions compression without zlib does
    // not count.
    for (const QString &line : run.log())
        compression |= line.contains(s("compression"), Qt::CaseInsensitive) && line.contains(s("zlib"));
    EXPECT_TRUE(compression) << run.log().join(u'\n').toStdString();
}

TEST(SettingsSession, AWrongManualHostKeyFails) {
    NEEDS_SSHD();
    Editing e;
    editSshSession(e, s("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"));
    const HelperSettings settings = e.helperSettings();
    expectKnownKeywords(settings);
    HelperRun run(settings);
    ASSERT_TRUE(run.process);
    ASSERT_TRUE(waitUntil([&] { return !run.fatal().isEmpty() || run.rec.finishedCount > 0; }));
    EXPECT_TRUE(run.fatal().contains(s("Host key not in manually configured list"))) << run.fatal().toStdString();
    // The session has to fail before the remote command runs.
    EXPECT_FALSE(run.rec.output().contains("done-42"));
    // A key that does not match ends the session and does not fall back to asking the user.
    EXPECT_EQ(run.hostKeyQuestions, 0);
}

TEST(SettingsSession, TypedSerialLineCarriesBytes) {
    QTemporaryDir dir;
    const QString ours = dir.filePath(s("line")), theirs = dir.filePath(s("peer"));
    QProcess socat;
    // socat joins two pseudo-terminals and links them under the given paths. Raw mode without echo
    // passes the bytes on unchanged and sends none back to their writer.
    socat.start(s("socat"), {s("pty,raw,echo=0,link=") + ours, s("pty,raw,echo=0,link=") + theirs});
    ASSERT_TRUE(socat.waitForStarted(10000)) << "socat";
    // A started process has not yet made its links, so the test waits for both before it opens
    // one.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ours) && QFile::exists(theirs); }, 10000));

    Editing e;
    e.open("session");
    e.choose("Protocol", s("serial"));
    EXPECT_EQ(e.card->field(s("UserName")) != nullptr, true); // network rows stay for serial
    e.open("serial");
    e.type(e.field<SerialPortField>("SerialLine")->field(), ours);
    EXPECT_EQ(e.owner.map.value(s("SerialLine")), ours);
    const HelperSettings settings = e.helperSettings();
    expectKnownKeywords(settings);
    EXPECT_EQ(settings.value(s("Protocol")), s("serial"));

    // O_NONBLOCK lets the polling read below return at once when there is nothing to read.
    // O_NOCTTY keeps the line from becoming the controlling terminal, and O_CLOEXEC keeps the
    // descriptor out of the helper started next.
    const int peer = ::open(theirs.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(peer, 0);
    HelperRun run(settings);
    ASSERT_TRUE(run.process);
    // Bytes written before the helper opens its end may be dropped by the
    // pty pair, so the peer says its line until it arrives.
    QTimer say;
    QObject::connect(&say, &QTimer::timeout, [peer] { (void)!::write(peer, "from-peer\n", 10); });
    say.start(100);
    ASSERT_TRUE(waitUntil([&] { return run.rec.output().contains("from-peer") || run.rec.finishedCount > 0; }))
        << run.log().join(u'\n').toStdString();
    say.stop();
    // The wait above also ends when the session finishes, so the arrival of the bytes needs its
    // own check.
    ASSERT_TRUE(run.rec.output().contains("from-peer")) << run.fatal().toStdString();
    run.process->send("to-peer\n");
    QByteArray got;
    ASSERT_TRUE(waitUntil([&] {
        char buf[256];
        const ssize_t n = ::read(peer, buf, sizeof buf);
        // A read without data gives -1 and adds nothing. The pieces are collected across the polls
        // because "to-peer" may arrive in parts.
        if (n > 0)
            got.append(buf, n);
        return got.contains("to-peer");
    }));
    ::close(peer);
    // The helper goes before socat, so its line does not disappear while it still uses it.
    run.process.reset();
    socat.terminate();
    socat.waitForFinished(10000);
}
