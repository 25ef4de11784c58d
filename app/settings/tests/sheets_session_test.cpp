// The maps the sheets and the file field edit, sent as the helper's
// settings to the built vendrel-session: OpenSSH's sshd on loopback with
// its debug log as witness (a chosen OpenSSH key and a managed key log in;
// AES-GCM moved to the top is what both ends use; a server offering only
// 3DES raises the weak-cipher question under the default order and none
// once 3DES stands above the marker), local and dynamic forwardings
// fetching from a python3 http.server through curl, and a changed palette
// slot drawn by a local-shell pane.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QDateTime>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "app/keys/model/key_library.h"
#include "app/keys/model/tests/key_fixtures.h"
#include "app/settings/category_editor.h"
#include "app/settings/file_field.h"
#include "app/settings/palette_editor.h"
#include "app/settings/port_fwd_editor.h"
#include "app/settings/pref_list_editor.h"
#include "app/settings/tests/editor_test_support.h"
#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/terminal_widget.h"
#include "app/terminal/terminal_widget_port.h"
#include "core/base/helper_lookup.h"
#include "core/client/session_process.h"
#include "core/client/tests/process_support.h"
#include "core/sessions/saved_session.h"
#include "core/sessions/session_store.h"
#include "protocol/settings_keywords.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }
// The remote shell works out the sum, so a run that gets that far prints done-42. The command text
// itself, which may turn up in a log or an echo, does not contain that string and cannot satisfy a
// wait for it.
const char *kCommand = "echo done-$((6*7))";

// sshd with its own configuration and debug log (sshd_variant.py).
struct VariantSshd {
    QProcess proc;
    int port = 0;
    QString skip;

    // Writes one authorized key per line, starts the script with the extra configuration and that
    // file, and reads its first answer: a JSON line with a port or a reason to skip. An answer
    // with neither, or no answer at all, leaves port at 0 and skip empty and fails the
    // expectation.
    VariantSshd(const QString &extra, const QStringList &publicLines) {
        QFile auth(dir.filePath(s("authorized")));
        EXPECT_TRUE(auth.open(QIODevice::WriteOnly));
        auth.write(publicLines.join(u'\n').toUtf8() + "\n");
        auth.close();
        proc.start(s("/usr/bin/python3"), {s(VN_SOURCE_DIR "/app/settings/tests/sshd_variant.py"), extra,
                                           auth.fileName()});
        const QJsonObject first = next();
        port = first.value(s("port")).toInt();
        skip = first.value(s("skip")).toString();
        EXPECT_TRUE(port > 0 || !skip.isEmpty()) << QJsonDocument(first).toJson().toStdString();
    }
    ~VariantSshd() {
        proc.closeWriteChannel();
        if (!proc.waitForFinished(30000))
            proc.kill();
    }
    // Waits up to a minute for a whole line or the end of the script. A timeout, or a line that is
    // not JSON, gives an empty object, from which callers read 0 and empty strings.
    QJsonObject next() {
        waitUntil([&] { return proc.canReadLine() || proc.state() == QProcess::NotRunning; }, 60000);
        return QJsonDocument::fromJson(proc.readLine()).object();
    }
    // One request, one reply line: the two are paired by their order alone, so nothing else may
    // read from the script in between.
    QString log() {
        proc.write("log\n");
        return next().value(s("log")).toString();
    }
    // The log once a line matching `pattern` is in it (sshd writes some
    // lines after our side has gone).
    QString logWith(const QRegularExpression &pattern) {
        return logUntil([&](const QString &text) { return pattern.match(text).hasMatch(); });
    }
    // Asks for the log again and again until the predicate accepts it or 30 seconds are over. The
    // last text comes back in either case, so callers still have to check what is in it.
    QString logUntil(const std::function<bool(const QString &)> &done) {
        QString text;
        waitUntil([&] {
            text = log();
            return done(text);
        }, 30000);
        return text;
    }

    QTemporaryDir dir;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself. The semicolon comes from the place of use.
#define NEEDS(server)                                                                                              \
    if (!(server).skip.isEmpty())                                                                                  \
    GTEST_SKIP() << (server).skip.toStdString()

QString user() { return qEnvironmentVariable("USER", s("root")); }

// ssh-keygen's login key in `dir`; its public line.
QString loginKey(const QString &path) {
    QProcess p;
    p.start(s("ssh-keygen"), {s("-q"), s("-t"), s("ed25519"), s("-N"), QString(), s("-C"), s("sheets-test"),
                              s("-f"), path});
    EXPECT_TRUE(p.waitForFinished(60000));
    QFile pub(path + s(".pub"));
    EXPECT_TRUE(pub.open(QIODevice::ReadOnly));
    return QString::fromUtf8(pub.readAll()).trimmed();
}

// The cards a user goes through, all over one map.
struct Editing {
    Owner owner;
    // Declared after owner and so destroyed before it: the card is built on a binding taken from
    // owner.
    std::unique_ptr<QWidget> window;
    SettingsCategoryEditor *card = nullptr;

    // Replaces the window, and with it the former card and its fields, so pointers into an earlier
    // card are dead after this call. The values stay in owner.map, which is how a test goes from
    // card to card and ends with one map.
    SettingsCategoryEditor &open(const char *id) {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        card = new SettingsCategoryEditor(category(id), owner.binding(), SettingsMap(), window.get());
        layout->addWidget(card);
        window->resize(640, card->sizeHint().height() + 20);
        window->show();
        QApplication::setActiveWindow(window.get());
        QApplication::processEvents();
        return *card;
    }
    template <typename T>
    T *field(const char *key) {
        auto *w = qobject_cast<T *>(card->field(s(key)));
        EXPECT_TRUE(w) << key;
        return w;
    }
    // Types as a user does, through focus and key clicks, so the editor's own handling writes the
    // map. A field that is not a line edit itself is searched for one inside it. The old text is
    // selected first, so the typed text replaces it.
    void type(const char *key, const QString &text) {
        auto *line = qobject_cast<QLineEdit *>(card->field(s(key)));
        if (!line && card->field(s(key)))
            line = card->field(s(key))->findChild<QLineEdit *>();
        ASSERT_TRUE(line) << key;
        line->setFocus(Qt::OtherFocusReason);
        line->selectAll();
        QTest::keyClicks(line, text);
    }
    // Fills in host, port and user, then the command on the ssh card. That card is the open one
    // afterwards, so callers open the one they want next. An empty command leaves the remote
    // command alone and the session card open.
    void session(int port, const QString &command = s(kCommand)) {
        open("session");
        type("HostName", s("127.0.0.1"));
        type("PortNumber", QString::number(port));
        type("UserName", user());
        if (!command.isEmpty()) {
            open("ssh");
            type("RemoteCommand", command);
        }
    }
    HelperSettings helperSettings() const {
        return SavedSession::helperSettings(SessionStore::effectiveSettings(DefaultSettings(), owner.map));
    }
};

// Every keyword sent is one the helper reads.
void expectKnownKeywords(const HelperSettings &settings) {
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        EXPECT_TRUE(vn_is_helper_keyword(it.key().toStdString())) << it.key().toStdString();
    // With no settings at all the loop above would pass without checking anything.
    EXPECT_FALSE(settings.isEmpty());
}

// Starts the built helper on the given settings, answers what it asks and records its events.
// state is declared before process and so removed after it: the folder is there for as long as the
// process object. A constructor cannot use ASSERT, so a failed start leaves process null and the
// tests check that first.
struct HelperRun {
    QTemporaryDir state;
    std::unique_ptr<SessionProcess> process;
    Recorder rec;
    QList<DialogRequest> dialogs;

    explicit HelperRun(const HelperSettings &settings) {
        expectKnownKeywords(settings);
        auto config = SessionProcess::Configuration::forHelper(kSessionHelper);
        // A folder of its own for each run keeps what one run stores there from reaching the next.
        config.stateDirectory = state.filePath(s("zarvo"));
        auto r = SessionProcess::start(config);
        EXPECT_TRUE(r.process) << r.error.toStdString();
        process = std::move(r.process);
        if (!process)
            return;
        rec.attach(process.get());
        QObject::connect(process.get(), &SessionBackend::sessionEvent, process.get(), [this](const SessionEvent &e) {
            if (const auto *h = e.get<HostKeyEvent>())
                process->sendHostKeyReply(h->request, HostKeyDecision::connectOnce);
            if (const auto *d = e.get<DialogEvent>()) {
                dialogs.append(d->request);
                // A question is recorded and then answered with no. A test that expects none
                // checks for an empty list, and one that expects a question can rely on it being
                // turned down.
                process->sendDialogReply(d->request, false);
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
    QString why() const {
        QString out = log().join(u'\n');
        for (const auto &f : rec.all<FatalEvent>())
            out += s("\nfatal: ") + f.message;
        return out;
    }
    // The wait also ends when the session finishes, so a failed login does not use up the minute.
    // The output is therefore looked at once more to tell the two endings apart.
    bool waitForOutput(const QByteArray &text) {
        return waitUntil([&] { return rec.output().contains(text) || rec.finishedCount > 0; }, 60000) &&
               rec.output().contains(text);
    }
    bool logHas(const QString &start) const {
        for (const QString &l : log())
            if (l.startsWith(start))
                return true;
        return false;
    }
};

} // namespace

TEST(SheetsSession, ChosenAndManagedKeysLogIn) {
    QTemporaryDir dir;
    const QString openssh = dir.filePath(s("id_ed25519"));
    const QString opensshPublic = loginKey(openssh);
    KeyLibrary library(freshFolder(s("managed")), nullptr);
    // The library comes from a global hook, and this one returns the address of a local object.
    // The end of the test takes the hook back before the library goes.
    keyfield::setLibraryProvider([&] { return &library; });
    auto saved = library.saveNew(generateKey(KeygenService::Variant::ed25519, s("managed"), Secret(), 3),
                                 KeyStoreFormat::zvk, s("managed"));
    ASSERT_TRUE(saved.key) << saved.error.toStdString();
    VariantSshd sshd(QString(), {opensshPublic, saved.key->publicLine});
    NEEDS(sshd);

    for (bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "managed key" : "chosen OpenSSH key");
        Editing e;
        e.session(sshd.port);
        e.open("auth");
        auto *field = e.field<FileField>("PublicKeyFile");
        ASSERT_TRUE(field);
        if (managed) {
            // A native key file passes the private-key check too.
            field->acceptFile(saved.key->path);
            EXPECT_EQ(e.owner.map.value(s("PublicKeyFile")), saved.key->path);
            // Emptied first, so the check after the menu action shows that the action wrote the
            // path and not the acceptFile above.
            field->removeButton()->click();
            field->fillKeyMenu();
            for (QAction *a : field->keyMenu()->actions())
                if (a->objectName() == s("use"))
                    a->trigger();
            EXPECT_EQ(e.owner.map.value(s("PublicKeyFile")), saved.key->path);
        } else {
            field->acceptFile(openssh + s(".pub")); // refused: the public half
            EXPECT_FALSE(e.owner.map.contains(s("PublicKeyFile")));
            field->acceptFile(openssh);
            EXPECT_EQ(e.owner.map.value(s("PublicKeyFile")), openssh);
        }
        HelperRun run(e.helperSettings());
        ASSERT_TRUE(run.process);
        EXPECT_TRUE(run.waitForOutput("done-42")) << run.why().toStdString();
    }
    keyfield::setLibraryProvider({});
    // The wait is content with two or more logins, the check after it with exactly two: one per
    // round, and an extra one would fail.
    const QString log = sshd.logUntil([](const QString &t) { return t.count(s("Accepted publickey for ")) >= 2; });
    EXPECT_EQ(log.count(s("Accepted publickey for ")), 2) << log.toStdString();
}

TEST(SheetsSession, AesGcmMovedToTheTopIsNegotiated) {
    QTemporaryDir dir;
    const QString key = dir.filePath(s("id"));
    VariantSshd sshd(QString(), {loginKey(key)});
    NEEDS(sshd);
    Editing e;
    e.session(sshd.port);
    e.open("auth");
    e.field<FileField>("PublicKeyFile")->acceptFile(key);
    e.open("cipher");
    auto *row = e.field<PrefListButton>("Cipher");
    ASSERT_TRUE(row);
    row->editButton()->click();
    QApplication::processEvents();
    PrefListSheet *sheet = row->sheet();
    ASSERT_TRUE(sheet);
    sheet->list()->setFocus();
    // Row 2 is aesgcm in the default order aes, chacha20, aesgcm, WARN. The first Alt+Up brings it
    // to row 1 and the second to row 0, which works because the current row moves along with the
    // entry.
    sheet->list()->setCurrentRow(2);
    QTest::keyClick(sheet->list(), Qt::Key_Up, Qt::AltModifier);
    QTest::keyClick(sheet->list(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(e.owner.map.value(s("Cipher")), s("aesgcm,aes,chacha20,WARN,3des,des,blowfish,arcfour"));

    HelperRun run(e.helperSettings());
    ASSERT_TRUE(run.process);
    ASSERT_TRUE(run.waitForOutput("done-42")) << run.why().toStdString();
    // The helper's AES-GCM, and sshd agreeing on the same key size.
    QString bits;
    // The key size is taken from the helper's own line and then looked for in sshd's. If the
    // helper says AES-256, bits is 256 and sshd's line must name aes256-gcm, so the test holds for
    // whichever size is chosen.
    const QRegularExpression ours(s("^Initialised AES-(\\d+) GCM .*outbound encryption$"));
    for (const QString &l : run.log())
        if (const auto m = ours.match(l); m.hasMatch())
            bits = m.captured(1);
    ASSERT_FALSE(bits.isEmpty()) << run.why().toStdString();
    const QString log = sshd.logWith(QRegularExpression(s("kex: client->server cipher: ")));
    EXPECT_TRUE(log.contains(s("kex: client->server cipher: aes") + bits + s("-gcm@openssh.com"))) << log.toStdString();
    EXPECT_TRUE(run.dialogs.isEmpty());
}

TEST(SheetsSession, TripleDesAboveTheMarkerNeedsNoQuestion) {
    QTemporaryDir dir;
    const QString key = dir.filePath(s("id"));
    // With one cipher on offer, 3DES is used wherever it stands in the order; the place of the
    // marker decides whether the helper asks.
    VariantSshd sshd(s("Ciphers 3des-cbc"), {loginKey(key)});
    NEEDS(sshd);
    for (bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "3des above the marker" : "default order");
        Editing e;
        e.session(sshd.port);
        e.open("auth");
        e.field<FileField>("PublicKeyFile")->acceptFile(key);
        if (moved) {
            e.open("cipher");
            auto *row = e.field<PrefListButton>("Cipher");
            row->editButton()->click();
            QApplication::processEvents();
            PrefListSheet *sheet = row->sheet();
            ASSERT_TRUE(sheet);
            ASSERT_EQ(sheet->order().indexOf(s("3des")), 4);
            // Dragged onto the marker's row, upper half: placed before it.
            const QRect marker = sheet->list()->visualItemRect(sheet->list()->item(3));
            // One pixel below the top of row 3 lies in its upper half, which gives offset 3.
            // Moving entry 4 there puts 3des at 3 and pushes WARN to 4, as the expected string
            // shows.
            const int to = sheet->list()->dropOffset(QPoint(marker.center().x(), marker.top() + 1));
            sheet->move({4}, to);
            EXPECT_EQ(e.owner.map.value(s("Cipher")), s("aes,chacha20,aesgcm,3des,WARN,des,blowfish,arcfour"));
        }
        HelperRun run(e.helperSettings());
        ASSERT_TRUE(run.process);
        if (!moved) {
            ASSERT_TRUE(waitUntil([&] { return !run.dialogs.isEmpty() || run.rec.finishedCount > 0; }, 60000))
                << run.why().toStdString();
            ASSERT_EQ(run.dialogs.size(), 1) << run.why().toStdString();
            EXPECT_EQ(run.dialogs[0].kind, DialogRequest::Kind::weakCrypto);
            QString text;
            for (const DialogTextItem &item : run.dialogs[0].text)
                text += item.text + u'\n';
            EXPECT_TRUE(text.contains(s("is 3des-cbc, which is below the configured warning threshold")))
                << text.toStdString();
            // HelperRun has said no to the question, so the session must end without running the
            // command.
            EXPECT_FALSE(run.waitForOutput("done-42"));
        } else {
            ASSERT_TRUE(run.waitForOutput("done-42")) << run.why().toStdString();
            EXPECT_TRUE(run.dialogs.isEmpty());
            EXPECT_TRUE(run.logHas(s("Initialised triple-DES CBC outbound encryption"))) << run.why().toStdString();
        }
    }
    // The key exchange comes before the login, so once the login is in sshd's log the line with
    // the cipher is there too.
    const QString log = sshd.logWith(QRegularExpression(s("Accepted publickey")));
    EXPECT_TRUE(log.contains(s("kex: client->server cipher: 3des-cbc"))) << log.toStdString();
}

namespace {

// python3's http.server on 127.0.0.1, port 0, serving one file.
struct HttpServer {
    QTemporaryDir root;
    QProcess proc;
    int port = 0;
    QByteArray body = QByteArray("forwarded-") + QByteArray::number(QDateTime::currentMSecsSinceEpoch());
    HttpServer() {
        QFile f(root.filePath(s("file.txt")));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
        f.close();
        proc.setWorkingDirectory(root.path());
        proc.setProcessChannelMode(QProcess::MergedChannels);
        // -u turns off Python's buffering; the line with the port would otherwise stay in the
        // buffer, as the output is a pipe. Port 0 lets the system choose, and that line is how the
        // test learns the choice.
        proc.start(s("/usr/bin/python3"), {s("-u"), s("-m"), s("http.server"), s("--bind"), s("127.0.0.1"), s("0")});
        QByteArray out;
        const QRegularExpression re(s("port (\\d+)"));
        waitUntil([&] {
            out += proc.readAll();
            return re.match(QString::fromUtf8(out)).hasMatch() || proc.state() == QProcess::NotRunning;
        }, 30000);
        port = re.match(QString::fromUtf8(out)).captured(1).toInt();
        EXPECT_GT(port, 0) << out.toStdString();
    }
    ~HttpServer() {
        proc.terminate();
        if (!proc.waitForFinished(10000))
            proc.kill();
    }
};

// curl's output, or nothing when it failed; events keep flowing meanwhile.
std::optional<QByteArray> curl(const QStringList &args) {
    QProcess p;
    p.start(s("curl"), QStringList{s("-sS"), s("--max-time"), s("10")} + args);
    waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

int unusedPort() {
    // Goes to the helper, which reports when it was taken meanwhile; the
    // test then tries another one.
    QTcpServer probe;
    // Port 0 makes the system pick a free port. The probe closes at the end of the function, which
    // frees the port for the helper.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

TEST(SheetsSession, LocalAndDynamicForwardingsCarryTraffic) {
    if (QStandardPaths::findExecutable(s("curl")).isEmpty())
        GTEST_SKIP() << "needs curl";
    QTemporaryDir dir;
    const QString key = dir.filePath(s("id"));
    VariantSshd sshd(QString(), {loginKey(key)});
    NEEDS(sshd);
    HttpServer http;
    ASSERT_GT(http.port, 0);
    const QString url = s("http://127.0.0.1:%1/file.txt").arg(http.port);

    for (int round = 0; round < 5; ++round) {
        const int local = unusedPort(), socks = unusedPort();
        Editing e;
        // The command keeps the session, and with it the forwardings, open while curl is fetching.
        e.session(sshd.port, s("sleep 120"));
        e.open("auth");
        e.field<FileField>("PublicKeyFile")->acceptFile(key);
        e.open("tunnels");
        auto *row = e.field<PortFwdButton>("PortForwardings");
        ASSERT_TRUE(row);
        row->editButton()->click();
        QApplication::processEvents();
        PortFwdSheet *sheet = row->sheet();
        ASSERT_TRUE(sheet);
        QTest::keyClicks(sheet->sourceField(), QString::number(local));
        QTest::keyClicks(sheet->destinationField(), s("127.0.0.1:%1").arg(http.port));
        sheet->addButton()->click();
        sheet->typeButton(PortForwarding::Kind::dynamic)->click();
        QTest::keyClicks(sheet->sourceField(), QString::number(socks));
        sheet->addButton()->click();
        EXPECT_EQ(e.owner.map.value(s("PortForwardings")),
                  s("L%1=127.0.0.1:%2,D%3=").arg(local).arg(http.port).arg(socks));
        EXPECT_EQ(row->summary()->text(), s("2 configured"));

        HelperRun run(e.helperSettings());
        ASSERT_TRUE(run.process);
        const QString up1 = s("Local port %1 forwarding to 127.0.0.1:%2").arg(local).arg(http.port);
        const QString up2 = s("Local port %1 SOCKS dynamic forwarding").arg(socks);
        auto failed = [&] {
            for (const QString &l : run.log())
                if (l.startsWith(s("Local ")) && l.contains(s(" failed: ")))
                    return true;
            return false;
        };
        // Three ways out: both listeners are up, one is reported as failed, or the session has
        // ended. The lines below sort them: a failed port starts another round with new ports, an
        // ended session fails the test.
        ASSERT_TRUE(waitUntil([&] { return (run.logHas(up1) && run.logHas(up2)) || failed() ||
                                           run.rec.finishedCount > 0; }, 60000))
            << run.why().toStdString();
        if (failed())
            continue; // a port was taken meanwhile: another round
        ASSERT_TRUE(run.logHas(up1) && run.logHas(up2)) << run.why().toStdString();
        std::optional<QByteArray> got;
        waitUntil([&] { return (got = curl({s("http://127.0.0.1:%1/file.txt").arg(local)})).has_value(); }, 30000);
        EXPECT_EQ(got.value_or("(failed)"), http.body);
        got.reset();
        waitUntil([&] { return (got = curl({s("--socks5-hostname"), s("127.0.0.1:%1").arg(socks), url})).has_value(); },
                  30000);
        EXPECT_EQ(got.value_or("(failed)"), http.body);
        return;
    }
    FAIL() << "no free ports in five rounds";
}

TEST(SheetsSession, PaletteSlotReachesALocalShellPane) {
    Editing e;
    e.open("colours");
    auto *row = e.field<PaletteButton>("Colour");
    ASSERT_TRUE(row);
    row->editButton()->click();
    PaletteSheet *sheet = row->sheet();
    ASSERT_TRUE(sheet);
    sheet->well(7)->click();
    ASSERT_TRUE(sheet->well(7)->dialog());
    // The map is checked while the dialog is still open: a colour counts as soon as it is the
    // current one, with no OK needed.
    sheet->well(7)->dialog()->setCurrentColor(QColor(17, 201, 99));
    EXPECT_EQ(e.owner.map.value(s("Colour7")), s("17,201,99"));
    sheet->well(7)->dialog()->close();
    sheet->close();

    SettingsMap settings = SessionStore::effectiveSettings(DefaultSettings(), e.owner.map);
    settings.insert(s("Protocol"), s("local"));
    settings.insert(s("Vendrel.Shell"), s("/bin/sh"));
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Declared after window and so destroyed first. It leaves its parent then, and the window does
    // not try to delete an object on the stack.
    TerminalWidget widget;
    TerminalWidgetPort port(&widget);
    layout->addWidget(&widget);
    window.resize(480, 200);
    window.show();
    TerminalController controller(ConnectionRequest{QUuid::createUuid(), std::nullopt, s("pane"), settings}, &port);
    widget.setCallbacks(controller.viewCallbacks());
    controller.start();
    // The shell gets the escapes as text and printf turns them into bytes: red on, two full blocks
    // (U+2588, in octal 342 226 210), reset. Full blocks fill their cells, so there are pixels of
    // the plain foreground colour to find.
    controller.sendText(s("printf 'x\\033[31m\\342\\226\\210\\342\\226\\210\\033[0m\\n'"), true);
    bool drawn = false;
    waitUntil([&] {
        // A grab taken before the output is drawn would show an older frame, so no pixel is
        // compared until nothing is pending.
        if (widget.hasPendingOutput() || widget.framePending())
            return false;
        const QImage image = widget.viewport()->grab().toImage();
        // Both loops stop at the first match. The mask drops alpha, and 0x11C963 is 17, 201, 99 in
        // hexadecimal, the colour set in the dialog.
        for (int y = 0; y < image.height() && !drawn; y++)
            for (int x = 0; x < image.width() && !drawn; x++)
                drawn = (image.pixel(x, y) & 0xFFFFFF) == 0x11C963;
        return drawn;
    }, 30000);
    EXPECT_TRUE(drawn) << "slot 7 in the pane";
    saveWidgetPicture(widget, s("palette-local-shell"));
    controller.disconnect();
}
