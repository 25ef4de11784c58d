// The browser model with the built vendrel-session against OpenSSH's sshd
// on loopback (sftp_peers.py): the first listing, start failures, a server
// that dies under requests, disconnecting, host keys in a fresh state
// folder, and password prompts answered from gnome-keyring behind the
// secret gate over PAM (pam_wrapper).
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/auth/model/owner_authenticator.h"
#include "app/auth/model/pam_session.h"
#include "app/sftp/model/tests/sftp_sshd_peers.h"
#include "app/sftp/model/tests/sftp_test_support.h"
#include "app/terminal/model/secret_gate.h"
#include "core/client/session_process.h"
#include "core/secrets/keychain_store.h"
#include "tests/support/qt/test_tools.h"

namespace vendrel::test {
namespace {

using namespace Qt::StringLiterals;

// A process that has ended but was not waited for keeps its entry in /proc, so this also waits
// until it has been reaped.
bool processGone(pid_t pid) {
    return waitUntil([pid] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); });
}

// Drops "." and ".." and sorts, so that a listing can be compared with what QDir reads, whatever
// the order of either. Tests that care about the model's order must not use it.
QStringList names(const QList<SftpEntry> &entries) {
    QStringList out;
    for (const SftpEntry &e : entries)
        if (e.name != QLatin1String(".") && e.name != QLatin1String(".."))
            out << e.name;
    out.sort();
    return out;
}

// Compares the first listing with the folder on disk, which works because sshd runs on this
// machine. Then it checks that a second connect() changes nothing, and sends one request of each
// kind to see real results and a real error.
TEST(SftpModelSshd, ConnectsToTheHomeFolderListsItAndStartsNoSecondHelper) {
    NEED_SSHD();
    const Peers &p = PeersEnvironment::peers();
    SftpBrowserModel model(asRoot(p.sftpPort), QStringLiteral("root@127.0.0.1"));
    acceptHostKeys(model);
    QSignalSpy listed(&model, &SftpBrowserModel::entriesChanged);
    // The slot is connected before connect() is called, so the first phase it notes is
    // "connecting".
    QList<QString> phases;
    QObject::connect(&model, &TerminalSftpModel::phaseChanged, &model,
                     [&] { phases << model.phaseName(); });
    model.connect();
    ASSERT_TRUE(waitReady(model)) << model.phaseName().toStdString();
    EXPECT_EQ(phases.first(), QStringLiteral("connecting"));
    EXPECT_EQ(model.remotePath(), p.rootHome);
    EXPECT_EQ(model.homePath(), p.rootHome);
    EXPECT_FALSE(model.errorBanner().has_value());
    // The first listing is the home folder as the file system sees it.
    QDir home(p.rootHome);
    QStringList expected =
        home.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorted the same way as in names(), without which equal lists could compare unequal.
    expected.sort();
    EXPECT_EQ(names(model.entries()), expected);
    // A home folder may be empty, and then no change of the entries is asked for.
    if (!expected.isEmpty()) {
        EXPECT_GE(listed.count(), 1);
    }

    const pid_t pid = model.session()->pid();
    // A connect() on a model that is already connected must keep the helper it has; a new one
    // would have another pid.
    for (int i = 0; i < 2; ++i)
        model.connect();
    EXPECT_EQ(model.session()->pid(), pid);
    EXPECT_TRUE(model.phase().is(Kind::ready));

    // Requests of each kind against the real server.
    QTemporaryDir dir(QStringLiteral("/tmp/vendrel-sftp-XXXXXX"));
    // The outer optional tells that the callback ran, the inner one holds the error, so "done
    // without error" and "still waiting" stay apart.
    std::optional<std::optional<SftpOpError>> made, bad;
    model.run(SftpOp::mkdir, dir.filePath(QStringLiteral("new")), QString(),
              [&](std::optional<SftpOpError> e) { made = e; });
    model.run(SftpOp::rmdir, dir.filePath(QStringLiteral("missing")), QString(),
              [&](std::optional<SftpOpError> e) { bad = e; });
    std::optional<SftpOutcome<SftpAttrs>> st;
    // Sent without waiting for the mkdir before it, so it finds the folder only because requests
    // are carried out in the order they were sent.
    model.attrs(dir.filePath(QStringLiteral("new")), [&](auto o) { st = std::move(o); });
    ASSERT_TRUE(waitUntil([&] { return made && bad && st; }));
    EXPECT_FALSE(made->has_value());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("new"))).isDir());
    ASSERT_TRUE(bad->has_value());
    EXPECT_FALSE((*bad)->message.isEmpty());
    ASSERT_TRUE(st->ok());
    // The upper bits of a Unix mode give the file type, and 0x4000 is a directory. A folder with
    // mode 0755 is sent as 0x41ED, and masking it leaves 0x4000.
    EXPECT_EQ(*st->value->permissions & 0xF000u, 0x4000u);
    model.disconnect();
}

// This sshd has no Subsystem line for SFTP, so the usual way to start the server fails. Reaching
// the home folder shows that the helper found the program by itself.
TEST(SftpModelSshd, WithoutASubsystemLineTheEnginesFallbackStillReachesSftpServer) {
    NEED_SSHD();
    // The test depends on the program being at this path, so it is skipped on systems that keep it
    // elsewhere.
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/sftp-server")))
        GTEST_SKIP() << "needs /usr/lib/sftp-server";
    const Peers &p = PeersEnvironment::peers();
    SftpBrowserModel model(asRoot(p.nosubPort), QStringLiteral("t"));
    acceptHostKeys(model);
    model.connect();
    EXPECT_TRUE(waitReady(model)) << model.phaseName().toStdString();
    EXPECT_EQ(model.homePath(), p.rootHome);
    model.disconnect();
}

// The first case fails before there is a connection, the second after login. Both must end as
// failed with a text the user can read. A closed port is described by the system, so there only an
// empty text counts as wrong.
TEST(SftpModelSshd, StartFailuresKeepTheHelpersText) {
    NEED_SSHD();
    const Peers &p = PeersEnvironment::peers();
    struct Case {
        const char *what;
        int port;
        QString text; // empty: any helper text
    } cases[] = {
        {"closed port", p.refusedPort, QString()},
        {"no SFTP server at all", p.nosftpPort,
         QStringLiteral("Server did not start the SFTP subsystem")},
    };
    for (const Case &c : cases) {
        SftpBrowserModel model(asRoot(c.port), QStringLiteral("t"));
        acceptHostKeys(model);
        model.connect();
        ASSERT_TRUE(waitUntil([&] { return model.phase().is(Kind::failed); }))
            << c.what << ": " << model.phaseName().toStdString();
        if (c.text.isEmpty())
            EXPECT_FALSE(model.phase().message.isEmpty()) << c.what;
        else
            EXPECT_EQ(model.phase().message, c.text) << c.what;
        std::optional<SftpOpError> e;
        model.run(SftpOp::mkdir, QStringLiteral("/x"), QString(),
                  [&](std::optional<SftpOpError> err) { e = err; });
        // The phase can turn to failed while the process is still on its way out, so its end is
        // waited for separately.
        ASSERT_TRUE(waitUntil([&] { return model.session()->isFinished(); })) << c.what;
        model.disconnect();
        // A failed phase is left for ended, just as a ready one is.
        EXPECT_TRUE(model.phase().is(Kind::ended)) << c.what;
    }
}

// The children of sshd's listener: one per connection.
QList<pid_t> childrenOf(qint64 pid) {
    // The kernel lists the pids in this file, separated by spaces. Both places marked %1 are
    // filled by the one arg(). If the file cannot be opened the list is empty, which the caller
    // must check for.
    QFile f(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<pid_t> out;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &w : f.readAll().split(' '))
            if (!w.trimmed().isEmpty())
                out << pid_t(w.trimmed().toInt());
    return out;
}

// Holds a transfer and a listing in flight, kills the server's side of the connection, and checks
// what is left: each callback ran once, no request or timer remains, the history row failed, and
// open edits are given up with a notice that tells where the copies are.
TEST(SftpModelSshd, AServerThatDiesFailsEveryRequestInFlightOnce) {
    NEED_SSHD();
    const Peers &p = PeersEnvironment::peers();
    QTemporaryDir dir(QStringLiteral("/tmp/vendrel-sftp-XXXXXX"));
    // A get of a FIFO nobody writes holds the server, and everything
    // queued behind it.
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // The third service is the folder for edited files; it lies in the temporary folder here and
    // is named in the notice checked below.
    SftpBrowserModel model(asRoot(p.sftpPort), QStringLiteral("t"),
                           {nullptr, nullptr, dir.filePath(QStringLiteral("edits"))});
    acceptHostKeys(model);
    model.connect();
    ASSERT_TRUE(waitReady(model)) << model.phaseName().toStdString();
    model.addEditSession(std::make_shared<RemoteEditSession>(
        QStringLiteral("/etc/hostname"), dir.filePath(QStringLiteral("edits/1/hostname")),
        SftpAttrs{}));

    model.appendHistory(
        SftpHistoryEntry::make(QStringLiteral("fifo"), SftpHistoryEntry::Op::download));
    // Needed by the transfer to find its row, so the row is added first.
    const QUuid row = model.history().last().id;
    int transferDone = 0, listDone = 0;
    QString transferError, listError;
    model.startTransfer(
        {SftpOp::get, fifo, dir.filePath(QStringLiteral("copy")), row, std::nullopt, std::nullopt},
        [&](std::optional<SftpOpError> e) {
            ++transferDone;
            transferError = e ? e->message : QString();
        });
    // This waits behind the blocked transfer, so both are certain to be unanswered when the server
    // dies.
    model.list(dir.path(), [&](SftpOutcome<QList<SftpEntry>> o) {
        ++listDone;
        listError = o.error.message;
    });
    QCoreApplication::processEvents();
    // The listener does not say which child serves this model, so all of them are killed. Any
    // other connection to the same sshd at that time would be lost as well.
    const QList<pid_t> children = childrenOf(p.sftpPid);
    ASSERT_FALSE(children.isEmpty());
    for (pid_t c : children)
        ::kill(c, SIGKILL);

    // Three things end on their own here and in no fixed order: the transfer, the listing and the
    // helper process.
    ASSERT_TRUE(
        waitUntil([&] { return transferDone && listDone && model.session()->isFinished(); }));
    ASSERT_TRUE(model.phase().is(Kind::failed)) << model.phaseName().toStdString();
    const QString text = model.phase().message;
    EXPECT_FALSE(text.isEmpty());
    // The helper's own text for each (it may answer a transfer itself
    // before it ends), never an empty one.
    EXPECT_FALSE(transferError.isEmpty());
    EXPECT_FALSE(listError.isEmpty());
    EXPECT_FALSE(model.history().last().isRunning());
    EXPECT_EQ(model.history().last().state.kind, SftpHistoryEntry::State::Kind::failed);
    EXPECT_EQ(model.requestsInFlight(), 0);
    EXPECT_EQ(model.timersArmed(), 0);
    // The edit session could no longer upload anything, so the model lets go of it; the local
    // copies are what the notice is about.
    EXPECT_TRUE(model.editSessions().isEmpty());
    EXPECT_EQ(model.editNotice(), QStringLiteral("Editing stopped — local copies kept in ") +
                                      dir.filePath(QStringLiteral("edits")));
    QCoreApplication::processEvents();
    // The events run above would have let a late reply or the helper's exit complete a request for
    // the second time.
    EXPECT_EQ(transferDone, 1);
    EXPECT_EQ(listDone, 1);
    // The notice stays until dismissed; a later banner does not replace it.
    model.setErrorBanner(std::nullopt);
    EXPECT_TRUE(model.editNotice().has_value());
    model.dismissEditNotice();
    EXPECT_FALSE(model.editNotice().has_value());
}

// There are two ways to end a model, and they treat waiting requests differently. disconnect()
// fails them with "Connection closed", as the caller is still there. The destructor drops them
// without a call, as what their callbacks refer to may be gone too. Either way no helper process
// may be left over.
TEST(SftpModelSshd, DisconnectingOrDestroyingTheModelEndsItsHelper) {
    NEED_SSHD();
    const Peers &p = PeersEnvironment::peers();
    for (const bool destroy : {false, true}) {
        // On the heap, so that the test can destroy it in the middle of the loop and then look at
        // the process.
        auto model = std::make_unique<SftpBrowserModel>(asRoot(p.sftpPort), QStringLiteral("t"));
        acceptHostKeys(*model);
        model->connect();
        ASSERT_TRUE(waitReady(*model)) << model->phaseName().toStdString();
        // Taken now, because the session cannot be asked once the model is disconnected or gone.
        const pid_t pid = model->session()->pid();
        if (destroy) {
            // A request still waiting is never completed by a dead model.
            bool called = false;
            model->list(QStringLiteral("/"), [&](auto) { called = true; });
            model.reset();
            QCoreApplication::processEvents();
            EXPECT_FALSE(called);
        } else {
            std::optional<SftpOpError> e;
            model->list(QStringLiteral("/"), [&](auto o) { e = o.error; });
            // Runs the waiting callback before it returns, which is why the error is checked
            // without a wait.
            model->disconnect();
            EXPECT_TRUE(model->phase().is(Kind::ended));
            EXPECT_EQ(model->session(), nullptr);
            ASSERT_TRUE(e.has_value());
            EXPECT_EQ(e->message, QStringLiteral("Connection closed"));
        }
        EXPECT_TRUE(processGone(pid)) << (destroy ? "destroyed" : "disconnected");
    }
}

// With an empty data folder the host key is unknown, so it is asked for once. After it was
// accepted, a second helper must find it stored and connect without asking.
TEST(SftpModelSshd, AFreshStateFolderAsksTheHostKeyOnceAccepted) {
    NEED_SSHD();
    const Peers &p = PeersEnvironment::peers();
    QTemporaryDir data;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Has to be set before connect(), as the helper takes its environment over when it is started.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    SftpBrowserModel model(asRoot(p.sftpPort), QStringLiteral("t"));
    int asked = 0;
    QObject::connect(&model, &SftpBrowserModel::hostKeyChanged, &model, [&] {
        // The signal also comes when the question is withdrawn, and then there is no key to
        // answer.
        if (!model.hostKey())
            return;
        ++asked;
        model.answerHostKey(*model.hostKey(), HostKeyDecision::accept);
    });
    model.connect();
    EXPECT_TRUE(waitReady(model)) << model.phaseName().toStdString();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(QFileInfo::exists(data.filePath(QStringLiteral("Vendrel/zarvo"))));
    // Starts a new process, so the answer has to come from the file in the data folder and not
    // from the memory of the first helper.
    static_cast<TerminalSftpModel &>(model).reconnect();
    EXPECT_TRUE(waitReady(model)) << model.phaseName().toStdString();
    EXPECT_EQ(asked, 1);
    model.disconnect();
    // The variable belongs to the whole process and later tests read it too. The checks above are
    // EXPECT and not ASSERT, so this line is reached even when one of them fails.
    qputenv("XDG_DATA_HOME", saved);
}

// -- password prompts from gnome-keyring behind the gate --------------------------------

// The device owner proving themselves to real PAM (pam_wrapper's "vendrel"
// service), answering each prompt with the right or a wrong password.
class PamOwner final : public OwnerAuthenticator {
public:
    // Asks PAM itself, so the gate sees the same answer here as it would with a real owner.
    bool canEvaluate() const override { return PamSession::canStart(); }
    // Returns at once and calls done later, when PAM has finished. The session therefore has to
    // outlive this call, and live_ keeps it.
    void authenticate(const QString &reason, std::function<void(bool)> done) override {
        ++asked;
        reasons << reason;
        auto session = std::make_shared<PamSession>();
        // The slot takes a plain pointer. A shared one would be held by the session's own
        // connection and keep the session alive for ever. Using the session as context as well
        // ends the connection together with it.
        QObject::connect(session.get(), &PamSession::prompts, session.get(),
                         [this, s = session.get()](std::uint64_t, const QList<PamPrompt> &ps) {
                             std::vector<Secret> answers;
                             // One answer for each prompt, as PAM may ask for more than one thing
                             // in a round.
                             for (qsizetype i = 0; i < ps.size(); ++i)
                                 answers.push_back(testSecret(right ? "pam-user" : "pam-wrong"));
                             s->answer(std::move(answers));
                         });
        QObject::connect(session.get(), &PamSession::finished, session.get(),
                         [done](std::uint64_t, bool ok, const QString &) { done(ok); });
        // Started only after both connections are made, so no prompt or result can be missed.
        session->start();
        // Kept until the next attempt or the end, never freed in its own signal.
        live_ = std::move(session);
    }
    // Set by the test before the gate asks; false makes every answer wrong, and PAM then reports a
    // failure.
    bool right = true;
    int asked = 0;
    QStringList reasons;

private:
    std::shared_ptr<PamSession> live_;
};

// Each case saves a password or none, connects, and counts how often the user saw a sheet and how
// often the owner was asked. The owner is asked only if there is something to unlock, so "no saved
// item" counts 0. A wrong saved password is tried once and then followed by a sheet: one of each.
TEST(SftpModelSshd, PasswordPromptsFromTheKeyringBehindTheGate) {
    NEED_USER();
    const Peers &p = PeersEnvironment::peers();
    // Made from the right password by adding to it, so it cannot be equal to it whatever the peers
    // use.
    const Secret wrong("not-" + std::string(p.password.view()));
    struct Case {
        const char *what;
        bool keyboardInteractive;
        std::optional<Secret> saved;
        bool gateOpens;
        int sheets;     // prompts the user saw
        int ownerAsked; // device-owner checks
    } cases[] = {
        {"saved password", false, p.password, true, 0, 1},
        {"saved password, keyboard-interactive through PAM", true, p.password, true, 0, 1},
        {"wrong saved password", false, wrong, true, 1, 1},
        {"no saved item", false, std::nullopt, true, 1, 0},
        {"gate refused", false, p.password, false, 1, 1},
    };
    for (const Case &c : cases) {
        const int port = c.keyboardInteractive ? p.pamPort : p.sftpPort;
        HelperSettings settings = settingsFor(port, p.user);
        // Leaves only the password method, so that this case does not reach the server through
        // keyboard-interactive, which has its own case.
        if (!c.keyboardInteractive)
            settings.insert(QStringLiteral("AuthKI"), QStringLiteral("0"));
        // Must be spelled the way the model names it, with user, host and port. The port differs
        // between the two servers, so each has its own item.
        const QString account =
            QStringLiteral("password:ssh:%1@127.0.0.1:%2").arg(p.user).arg(port);
        // An item left by an earlier case or an aborted run would turn "no saved item" into
        // something else.
        KeychainStore::deleteItem(account);
        if (c.saved) {
            // save() returns an error if there was one, so an empty result means that it worked.
            ASSERT_FALSE(KeychainStore::save(account, *c.saved).has_value()) << c.what;
        }

        // New for each case, so that the owner's count starts at 0. The model is declared after
        // both and so is destroyed first, while its secrets still point at the gate.
        SecretGate gate;
        PamOwner owner;
        owner.right = c.gateOpens;
        gate.setAuthenticator(&owner);
        SftpBrowserModel model(settings, QStringLiteral("t"),
                               {nullptr, std::make_shared<GatedSavedSecrets>(&gate), QString()});
        acceptHostKeys(model);
        int sheets = 0;
        QObject::connect(&model, &SftpBrowserModel::promptChanged, &model, [&] {
            // The signal comes again when the sheet closes; counting that too would double the
            // number.
            if (!model.prompt())
                return;
            ++sheets;
            EXPECT_TRUE(model.promptIsSaveable(*model.prompt())) << c.what;
            std::vector<Secret> answers;
            // The sheet gets the right password, so every case ends connected, and the numbers
            // alone tell how it got there.
            answers.push_back(p.password);
            model.answerPrompt(*model.prompt(), std::move(answers), false);
        });
        model.connect();
        EXPECT_TRUE(waitReady(model)) << c.what << ": " << model.phaseName().toStdString();
        EXPECT_EQ(model.homePath(), p.userHome) << c.what;
        EXPECT_EQ(sheets, c.sheets) << c.what;
        EXPECT_EQ(owner.asked, c.ownerAsked) << c.what;
        if (owner.asked) {
            EXPECT_EQ(owner.reasons.first(), QStringLiteral("Unlock your saved 127.0.0.1 password"))
                << c.what;
        }
        model.disconnect();
        // The keyring outlives the test, so the item must not be left in it.
        KeychainStore::deleteItem(account);
    }
}

// The other direction: the user types a password and asks to save it. It must end up in the
// keyring under the same account name from which a later connection would read it.
TEST(SftpModelSshd, ATypedPasswordIsSavedUnderTheSessionsAccount) {
    NEED_USER();
    const Peers &p = PeersEnvironment::peers();
    HelperSettings settings = settingsFor(p.sftpPort, p.user);
    settings.insert(QStringLiteral("AuthKI"), QStringLiteral("0"));
    const QString account =
        QStringLiteral("password:ssh:%1@127.0.0.1:%2").arg(p.user).arg(p.sftpPort);
    // With no item to fill the prompt from, the sheet is certain to open.
    KeychainStore::deleteItem(account);
    SecretGate gate;
    SftpBrowserModel model(settings, QStringLiteral("t"),
                           {nullptr, std::make_shared<GatedSavedSecrets>(&gate), QString()});
    acceptHostKeys(model);
    QObject::connect(&model, &SftpBrowserModel::promptChanged, &model, [&] {
        if (!model.prompt())
            return;
        std::vector<Secret> answers;
        answers.push_back(p.password);
        // The last argument asks for the password to be saved; in the test above it is false.
        model.answerPrompt(*model.prompt(), std::move(answers), true);
    });
    model.connect();
    ASSERT_TRUE(waitReady(model)) << model.phaseName().toStdString();
    ASSERT_TRUE(waitUntil([&] { return KeychainStore::hasItem(account); }));
    const KeychainStore::ReadResult read = KeychainStore::read(account);
    ASSERT_TRUE(read.secret.has_value());
    // EXPECT_TRUE on the comparison reports only that the two differ. EXPECT_EQ would print both
    // values, and these are passwords.
    EXPECT_TRUE(*read.secret == p.password);
    model.disconnect();
    KeychainStore::deleteItem(account);
}

} // namespace
} // namespace vendrel::test

// -- remote navigation and operations, effects checked on the disk --------------------

namespace vendrel::test {
namespace {

// Connects a model to the real server and works in a temporary folder that both sides see, so each
// effect can be checked on the disk. A test first puts its files in place, then calls connectAs()
// and open(), and runs each operation through await(). The model is made only in connectAs(), so
// nothing else may be called before it.
struct Remote : ::testing::Test {
    std::unique_ptr<SftpBrowserModel> model;
    QTemporaryDir dir{QStringLiteral("/tmp/vendrel-remote-XXXXXX")};
    QString at(const QString &name) const { return dir.filePath(name); }
    QString at(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    void connectAs(HelperSettings settings) {
        model = std::make_unique<SftpBrowserModel>(settings, QStringLiteral("t"));
        acceptHostKeys(*model);
        // Answers password prompts with the test user's password and does not save it. The signal
        // also comes with no prompt set, when one is closed.
        QObject::connect(model.get(), &SftpBrowserModel::promptChanged, model.get(), [this] {
            if (!model->prompt())
                return;
            std::vector<Secret> answers;
            answers.push_back(PeersEnvironment::peers().password);
            model->answerPrompt(*model->prompt(), std::move(answers), false);
        });
        model->connect();
        ASSERT_TRUE(waitReady(*model)) << model->phaseName().toStdString();
    }
    // Runs an operation that takes a finished callback and waits for it and
    // for the refresh it may have started.
    template <typename F> bool await(F start) {
        // Lives on the stack of this call and is written by the callback, so start must not be
        // given anything that calls back after the wait is over.
        bool finished = false;
        start([&finished] { finished = true; });
        // The operation comes first: asking for loading() earlier could see false before the
        // refresh has even begun. If the first wait runs out of time, the second is not tried.
        return waitUntil([&] { return finished; }) && waitUntil([&] { return !model->loading(); });
    }
    bool open(const QString &path) {
        return await([&](auto f) { model->openRemoteFolder(path, f); });
    }
    // Points into the model's list, or is null if the name is not shown. An operation that lists
    // the folder again replaces the list, so copy the entry before starting one and keep no
    // pointer across it.
    const SftpEntry *entry(const QString &name) const {
        for (const SftpEntry &e : model->entries())
            if (e.name == name)
                return &e;
        return nullptr;
    }
    // In the order of the model and with "..", so that comparing it checks the sorting as well.
    QStringList shown() const {
        QStringList out;
        for (const SftpEntry &e : model->entries())
            out << e.name;
        return out;
    }
};

// Goes through new folder, new file and rename, each once with success and, where a name is taken
// or not valid, with a refusal. The disk is checked after each step and the history in one go at
// the end.
TEST_F(Remote, NewRenameAndDeleteChangeTheDisk) {
    NEED_SSHD();
    connectAs(asRoot(PeersEnvironment::peers().sftpPort));
    ASSERT_TRUE(open(dir.path()));
    EXPECT_EQ(model->remotePath(), dir.path());

    ASSERT_TRUE(await([&](auto f) { model->makeRemoteFolder(QStringLiteral("new folder"), f); }));
    EXPECT_TRUE(QFileInfo(at("new folder")).isDir());
    // The leading dash is deliberate: it must be taken as a name and not as an option.
    ASSERT_TRUE(await([&](auto f) { model->createRemoteFile(QStringLiteral("-f"), f); }));
    EXPECT_TRUE(QFileInfo(at("-f")).isFile());
    // The second attempt must be refused and not empty the file that is there.
    ASSERT_TRUE(await([&](auto f) { model->createRemoteFile(QStringLiteral("-f"), f); }));
    EXPECT_EQ(model->errorBanner(), QStringLiteral("-f already exists"));
    // A slash would lead into another folder, "." and ".." name existing ones, and an empty name
    // is none at all. These are refused before there is a history row, so the list at the end has
    // nothing for them.
    for (const QString &bad : {QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("."),
                              QString()}) {
        ASSERT_TRUE(await([&](auto f) { model->makeRemoteFolder(bad, f); }));
        EXPECT_EQ(model->errorBanner(), bad + QStringLiteral(" is not a valid file name"));
    }
    ASSERT_TRUE(open(dir.path()));
    // Folders come before files: by name alone, "-f" would be ahead of "new folder".
    EXPECT_EQ(shown(), (QStringList{u".."_s, u"new folder"_s, u"-f"_s}));

    // Rename never replaces: the target is stat'ed first.
    QFile other(at("other"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("keep");
    other.close();
    // The file was made behind the model's back, so the folder has to be read again to show it.
    ASSERT_TRUE(open(dir.path()));
    ASSERT_TRUE(entry(QStringLiteral("-f")));
    // A copy, as it is used for two renames and the list it came from may be replaced after the
    // first.
    const SftpEntry dashF = *entry(QStringLiteral("-f"));
    ASSERT_TRUE(await([&](auto f) { model->renameRemote(dashF, QStringLiteral("other"), f); }));
    EXPECT_EQ(model->errorBanner(), QStringLiteral("other already exists"));
    // Still the four bytes of "keep", so the refused rename did not touch the target.
    EXPECT_EQ(QFileInfo(at("other")).size(), 4);
    EXPECT_TRUE(QFileInfo::exists(at("-f")));
    // A newline is allowed in a Unix file name and must come through in both directions unchanged.
    ASSERT_TRUE(await([&](auto f) { model->renameRemote(dashF, QStringLiteral("with\nnewline"), f); }));
    EXPECT_TRUE(QFileInfo::exists(at("with\nnewline")));
    EXPECT_FALSE(QFileInfo::exists(at("-f")));
    ASSERT_TRUE(entry(QStringLiteral("with\nnewline")));

    using K = SftpHistoryEntry::State::Kind;
    using Op = SftpHistoryEntry::Op;
    struct Row {
        Op op;
        QString name, detail;
        K kind;
        QString error;
    };
    // The detail is the full path for a new item but only the new name for a rename. Refusals
    // because the name exists do get a row, marked failed, with the same text as the banner.
    const QList<Row> want{
        {Op::mkdirRemote, u"new folder"_s, at("new folder"), K::done, {}},
        {Op::createRemote, u"-f"_s, at("-f"), K::done, {}},
        {Op::createRemote, u"-f"_s, at("-f"), K::failed, u"-f already exists"_s},
        {Op::renameRemote, u"-f"_s, u"other"_s, K::failed, u"other already exists"_s},
        {Op::renameRemote, u"-f"_s, u"with\nnewline"_s, K::done, {}},
    };
    ASSERT_EQ(model->history().size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        const SftpHistoryEntry &h = model->history()[i];
        EXPECT_EQ(h.op, want[i].op) << i;
        EXPECT_EQ(h.name, want[i].name) << i;
        EXPECT_EQ(h.detail, want[i].detail) << i;
        EXPECT_EQ(h.state.kind, want[i].kind) << i;
        EXPECT_EQ(h.state.error, want[i].error) << i;
    }
}

// Deleting has to remove a link itself and not what it points to. One link lies deep inside a tree
// and one is selected directly, and both lead to a folder outside whose file must survive.
TEST_F(Remote, DeletingATreeNeverFollowsItsLinks) {
    NEED_SSHD();
    QTemporaryDir outside(QStringLiteral("/tmp/vendrel-outside-XXXXXX"));
    QFile kept(outside.filePath(QStringLiteral("kept")));
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    QDir().mkpath(at("tree/sub/deeper"));
    // The temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(at("tree/sub/deeper/x")).open(QIODevice::WriteOnly);
    QFile(at("tree/file one")).open(QIODevice::WriteOnly);
    QFile::link(outside.path(), at("tree/sub/to-outside"));
    QFile::link(outside.path(), at("folder-link"));
    QFile plain(at("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("12345");
    plain.close();
    connectAs(asRoot(PeersEnvironment::peers().sftpPort));
    ASSERT_TRUE(open(dir.path()));
    ASSERT_TRUE(entry(QStringLiteral("tree")) && entry(QStringLiteral("folder-link")) &&
                entry(QStringLiteral("plain")));
    // By name, folder-link would be ahead of tree. It comes after it because a link is not sorted
    // in with the folders, even if it leads to one.
    EXPECT_EQ(shown(), (QStringList{u".."_s, u"tree"_s, u"folder-link"_s, u"plain"_s}));

    // The middle entry is one no server name may be: skipped, no row.
    SftpEntry unsafe;
    unsafe.name = QStringLiteral("a/b");
    // Copies of the entries, since the list they come from changes as the deletion goes on.
    const QList<SftpEntry> selected{*entry(QStringLiteral("tree")), unsafe,
                                    *entry(QStringLiteral("folder-link")),
                                    *entry(QStringLiteral("plain"))};
    ASSERT_TRUE(await([&](auto f) { model->deleteRemote(selected, f); }));
    EXPECT_FALSE(QFileInfo::exists(at("tree")));
    // Asks about the link itself; exists() would follow it and answer for the folder outside.
    EXPECT_FALSE(QFileInfo(at("folder-link")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(at("plain")));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("kept"))));
    EXPECT_EQ(shown(), QStringList{u".."_s});
    // Three rows for four selected entries: the one with a slash in its name left none.
    ASSERT_EQ(model->history().size(), 3);
    const QStringList rows{model->history()[0].name, model->history()[1].name,
                           model->history()[2].name};
    EXPECT_EQ(rows, (QStringList{u"tree"_s, u"folder-link"_s, u"plain"_s}));
    EXPECT_EQ(model->history()[0].total, 0u);
    EXPECT_EQ(model->history()[2].total, 5u);
    for (const SftpHistoryEntry &h : model->history())
        EXPECT_EQ(h.state.kind, SftpHistoryEntry::State::Kind::done) << h.name.toStdString();
}

// Three kinds of input in one connection: a large folder, names that are hard to pass on, and
// paths as a user would type them.
TEST_F(Remote, ListingsNamesAndTypedPaths) {
    NEED_SSHD();
    const Peers &p = PeersEnvironment::peers();
    QDir().mkpath(at("big"));
    // Far more than fits into one reply of a server, so the listing has to be put together from
    // many.
    for (int i = 0; i < 10000; ++i)
        QFile(at(QStringLiteral("big/f%1").arg(i))).open(QIODevice::WriteOnly);
    QDir().mkpath(at("names/~x"));
    for (const char *n : {"with space", "new\nline", "-dash"})
        QFile(at(QStringLiteral("names/") + QString::fromUtf8(n))).open(QIODevice::WriteOnly);
    // Built as bytes, because 0xff is not valid in UTF-8 and a QString could not carry it to the
    // disk unchanged.
    const QByteArray invalid = QFile::encodeName(at("names")) + "/bad\xff";
    ::close(::open(invalid.constData(), O_CREAT | O_WRONLY, 0644));
    // Made inside the home folder, as the "~/" case below needs a path that really exists there.
    QTemporaryDir inHome(p.rootHome + QStringLiteral("/vendrel-typed-XXXXXX"));
    connectAs(asRoot(p.sftpPort));

    ASSERT_TRUE(open(at("big")));
    EXPECT_EQ(model->entries().size(), 10001); // and ".."

    ASSERT_TRUE(open(at("names")));
    QStringList got = shown();
    // Found by its first letters, since what follows them is no longer what is on the disk.
    const QString bad = [&] {
        for (const QString &n : got)
            if (n.startsWith(QLatin1String("bad")))
                return n;
        return QString();
    }();
    EXPECT_TRUE(got.contains(QStringLiteral("with space")));
    EXPECT_TRUE(got.contains(QStringLiteral("new\nline")));
    EXPECT_TRUE(got.contains(QStringLiteral("-dash")));
    ASSERT_FALSE(bad.isEmpty()) << got.join(QLatin1Char('|')).toStdString();
    // The byte that could not be decoded is shown as U+FFFD. Encoding that name again gives other
    // bytes than the ones on the disk, so it no longer leads back to the file.
    EXPECT_TRUE(bad.contains(QChar(QChar::ReplacementCharacter)));
    // A repaired name would address another item: refused, nothing sent.
    ASSERT_TRUE(await([&](auto f) { model->deleteRemote({*entry(bad)}, f); }));
    // Checked with the original bytes, the one form that surely names this file.
    EXPECT_EQ(::access(invalid.constData(), F_OK), 0);
    EXPECT_TRUE(model->history().isEmpty());
    ASSERT_TRUE(await([&](auto f) { model->renameRemote(*entry(bad), QStringLiteral("good"), f); }));
    EXPECT_EQ(model->errorBanner(), bad + QStringLiteral(": unsafe file name from server — skipped"));
    EXPECT_TRUE(model->history().isEmpty());

    // Typed paths.
    const QList<SftpEntry> before = model->entries();
    ASSERT_TRUE(await([&](auto f) { model->goToRemotePath(QStringLiteral(" \n"), f); }));
    // Nothing but blanks is taken as no input, so the folder stays as it was.
    EXPECT_EQ(model->remotePath(), at("names"));
    ASSERT_TRUE(await([&](auto f) { model->goToRemotePath(QStringLiteral("~x"), f); }));
    // Only "~" alone or followed by a slash means the home folder; "~x" is an ordinary name in the
    // current one.
    EXPECT_EQ(model->remotePath(), at("names/~x"));
    const QString typed = QFileInfo(inHome.path()).fileName();
    // The blanks around the path are cut off before "~/" is looked at; with the leading one left
    // in place it would be read as a relative name.
    ASSERT_TRUE(await([&](auto f) { model->goToRemotePath(u" ~/"_s + typed + u" \n"_s, f); }));
    EXPECT_EQ(model->remotePath(), p.rootHome + QLatin1Char('/') + typed);
    ASSERT_TRUE(await([&](auto f) { model->goToRemotePath(QStringLiteral("~"), f); }));
    EXPECT_EQ(model->remotePath(), p.rootHome);

    // A failed listing keeps what is shown.
    ASSERT_TRUE(open(at("names")));
    ASSERT_TRUE(await([&](auto f) { model->goToRemotePath(at("no-such"), f); }));
    // Path and entries must change together and only on success, or the pane would show one folder
    // under the name of another.
    EXPECT_EQ(model->remotePath(), at("names"));
    EXPECT_EQ(model->entries(), before);
    EXPECT_FALSE(model->loading());
    ASSERT_TRUE(model->errorBanner().has_value());
    EXPECT_FALSE(model->errorBanner()->isEmpty());

    // At the root the server's ".." is still listed first.
    ASSERT_TRUE(open(QStringLiteral("/")));
    ASSERT_FALSE(model->entries().isEmpty());
    EXPECT_EQ(model->entries().first().name, QStringLiteral(".."));
    // There is nothing above the root, so going up from it stays there.
    EXPECT_EQ(model->resolveRemotePath(QStringLiteral("..")), QStringLiteral("/"));
}

// A scripted server behind sshd's Subsystem line sends ".", "..", "", "/",
// "a/b", a NUL name and one that is not UTF-8, from the root.
TEST_F(Remote, OddServerNamesLeaveOnlyDotDotAndTheMarkedOne) {
    NEED_SSHD();
    connectAs(asRoot(PeersEnvironment::peers().badnamesPort));
    // The scripted server starts in the root, so its odd names are what the very first listing
    // brings.
    EXPECT_EQ(model->remotePath(), u"/"_s);
    const QString bad = u"bad"_s + QChar(QChar::ReplacementCharacter) + u"name"_s;
    // What the model drops is "." and the names that are empty or contain a slash or a NUL.
    // Control characters such as a carriage return or an escape are valid in a name and are kept
    // as they came.
    const QStringList want{u".."_s, bad, u"cr\rlf\nesc\x1b"_s, u"plain"_s};
    EXPECT_EQ(shown(), want);
    // Going up from the root lists the root again and must give the same result.
    ASSERT_TRUE(await([&](auto f) { model->openRemoteFolder(model->resolveRemotePath(u".."_s), f); }));
    EXPECT_EQ(model->remotePath(), u"/"_s);
    EXPECT_EQ(shown(), want);
    ASSERT_TRUE(await([&](auto f) { model->deleteRemote({*entry(bad)}, f); }));
    // The marked name is shown but cannot be acted on, so no row is made for it.
    EXPECT_TRUE(model->history().isEmpty());
}

// As the unprivileged test user: a root-owned 0700 folder inside a tree
// fails that entry with the server's text; the next one is still deleted.
TEST_F(Remote, AnUnremovableChildFailsItsEntryOnly) {
    NEED_USER();
    const Peers &p = PeersEnvironment::peers();
    // The numeric ids are needed for chown below; a null result means that the account does not
    // exist on this system.
    const passwd *pw = ::getpwnam(p.user.toUtf8().constData());
    ASSERT_TRUE(pw);
    QTemporaryDir mine(p.userHome + QStringLiteral("/vendrel-del-XXXXXX"));
    const QString base = mine.path();
    QDir().mkpath(base + QStringLiteral("/first/locked"));
    QFile(base + QStringLiteral("/first/locked/inner")).open(QIODevice::WriteOnly);
    QFile(base + QStringLiteral("/second")).open(QIODevice::WriteOnly);
    // These three are given to the test user, while "locked" and the file in it stay with the
    // owner who made them. The user may therefore remove "second" from the base folder but cannot
    // look into "locked".
    for (const QString &path : {base, base + QStringLiteral("/first"), base + QStringLiteral("/second")})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), pw->pw_uid, pw->pw_gid), 0);
    ::chmod(QFile::encodeName(base + QStringLiteral("/first/locked")).constData(), 0700);
    HelperSettings settings = settingsFor(p.sftpPort, p.user);
    // Leaves the password method, whose prompt connectAs() answers.
    settings.insert(QStringLiteral("AuthKI"), QStringLiteral("0"));
    connectAs(settings);
    ASSERT_TRUE(open(base));
    ASSERT_TRUE(entry(QStringLiteral("first")) && entry(QStringLiteral("second")));
    const QList<SftpEntry> selected{*entry(QStringLiteral("first")), *entry(QStringLiteral("second"))};
    ASSERT_TRUE(await([&](auto f) { model->deleteRemote(selected, f); }));
    EXPECT_TRUE(QFileInfo::exists(base + QStringLiteral("/first/locked/inner")));
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral("/second")));
    ASSERT_EQ(model->history().size(), 2);
    EXPECT_EQ(model->history()[0].state.kind, SftpHistoryEntry::State::Kind::failed);
    // The first letter is left out so that the check does not depend on whether the server writes
    // it as a capital.
    EXPECT_TRUE(model->history()[0].state.error.contains(QLatin1String("ermission denied")))
        << model->history()[0].state.error.toStdString();
    EXPECT_EQ(model->history()[1].state.kind, SftpHistoryEntry::State::Kind::done);
    // The refresh after the deletion shows what is true on the disk: the failed folder is still
    // there and the deleted file is gone.
    EXPECT_EQ(shown(), (QStringList{u".."_s, u"first"_s}));
}

} // namespace
} // namespace vendrel::test
