/*
 * Brings each way of quitting to quitNow(), which ends the event loop with status 0. requestQuit()
 * queues its callback in waiting_ and either goes ahead by the rule or opens a box; the decision
 * reaches answered(), which tells the queued callers and then quits. Signals take a detour: the
 * handler only writes a byte to a socket pair shared at file level, and a notifier in the running
 * loop reads it and quits. The two free functions at the end belong after the loop, once the
 * connections have been torn down.
 */
#include "app/shell/quit_handling.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include "app/shell/app_lock.h"
#include "app/shell/update/update_swap.h"
#include "app/terminal/connections.h"
#include "core/client/child_reaper.h"
#include "core/client/session_process.h"

namespace vendrel {

namespace {

QuitHandling *g_shared = nullptr;
// The handler writes to [1] and the notifier reads from [0]. They are globals because a signal
// handler gets no context pointer; -1 means that no pair is open.
int g_signalFds[2] = {-1, -1};

extern "C" void onQuitSignal(int) {
    // The signal may land between a failed system call and the code that reads its errno, so
    // write() must not leave its own value there.
    const int saved = errno;
    const char byte = 1;
    // Nothing else is safe here; the loop reads the byte.
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitHandling::QuitHandling(QObject *parent) : QuitHandling(Options{}, parent) {}

QuitHandling::QuitHandling(Options options, QObject *parent) : QObject(parent), options_(std::move(options)) {
    // Only a missing callback is filled in. The default looks at the pending swap on each call, so
    // one prepared after construction still counts.
    if (!options_.swapPending)
        options_.swapPending = [] { return PendingUpdateSwap::current.has_value(); };
    g_shared = this;
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The session manager has to be answered before the signal returns, hence the direct
        // connection.
        connect(gui, &QGuiApplication::commitDataRequest, this, &QuitHandling::commitData,
                Qt::DirectConnection);
        // Nothing to save per session: the stores write as they change.
        connect(gui, &QGuiApplication::saveStateRequest, this, [](QSessionManager &) {},
                Qt::DirectConnection);
    }
}

QuitHandling::~QuitHandling() {
    if (g_shared == this)
        g_shared = nullptr;
    // The default actions come back before the descriptors close; otherwise a late signal would
    // write to a closed or reused number.
    if (signalNotifier_) {
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            std::signal(sig, SIG_DFL);
        ::close(g_signalFds[0]);
        ::close(g_signalFds[1]);
        g_signalFds[0] = g_signalFds[1] = -1;
    }
}

QuitHandling *QuitHandling::shared() { return g_shared; }

int QuitHandling::openConnectionCount() {
    Connections *connections = Connections::shared();
    return connections ? int(connections->items().size()) : 0;
}

bool QuitHandling::quitsWithoutAsking() const {
    if (options_.swapPending())
        return true;
    if (!Connections::shared())
        return true;
    if (openConnectionCount() == 0)
        return true;
    if (AppLock *lock = AppLock::shared(); lock && lock->quitsWithoutAsking())
        return true;
    return false;
}

void QuitHandling::requestQuit(std::function<void(bool quitting)> answer) {
    // waiting_ was emptied when the quit was decided, so a callback added now would not be called
    // by that decision; it is answered here instead.
    if (quitting_) {
        if (answer)
            answer(true);
        return;
    }
    if (answer)
        waiting_.append(std::move(answer));
    if (alert_) {
        alert_->raise();
        alert_->activateWindow();
        return;
    }
    if (quitsWithoutAsking()) {
        answered(true);
        return;
    }
    const int count = openConnectionCount();
    QWidget *parent = alertParent_ && alertParent_->isVisible() ? alertParent_.data()
                                                                 : QApplication::activeWindow();
    auto *box = new QMessageBox(parent);
    // Deletion clears the QPointer alert_, so a later request builds a new box instead of raising
    // this one.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Vendrel"));
    box->setText(QCoreApplication::translate("Shell", "Quit Vendrel?"));
    box->setInformativeText(
        QCoreApplication::translate("Shell", "%n connection(s) will be disconnected.", nullptr, count));
    QPushButton *quit = box->addButton(QCoreApplication::translate("Shell", "Quit"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QCoreApplication::translate("Shell", "Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(quit);
    box->setEscapeButton(cancel);
    // With no visible alert parent and no active window there is nothing to be modal to, so the
    // box blocks the whole application.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // Escape and closing the box also arrive here. Only a click on Quit gives true.
    connect(box, &QMessageBox::finished, this, [this, box, quit] { answered(box->clickedButton() == quit); });
    alert_ = box;
    box->open();
    emit alertShown();
}

// quitting_ is set before the callbacks run, so one that calls requestQuit() again hears true at
// once. Taking the list out first keeps such calls from changing it during the loop and ensures
// that no caller is told twice.
void QuitHandling::answered(bool quit) {
    if (quit)
        quitting_ = true;
    const auto waiting = std::exchange(waiting_, {});
    for (const auto &answer : waiting)
        answer(quit);
    if (quit)
        quitNow();
}

// The flag becomes relaunchAtExit_ only inside the callback, after the decision. If a plain quit
// question is already open, this request joins it: "Quit" then also relaunches, while Cancel
// clears the flag.
void QuitHandling::restartNow(std::function<void(bool quitting)> answer) {
    relaunchOnQuit_ = true;
    requestQuit([this, answer = std::move(answer)](bool quitting) {
        if (quitting && relaunchOnQuit_)
            relaunchAtExit_ = true;
        relaunchOnQuit_ = false;
        if (answer)
            answer(quitting);
    });
}

void QuitHandling::quitNow() {
    quitting_ = true;
    if (alert_) {
        // Without the disconnect, closing the box would run answered(false) and tell the waiting
        // callers that the quit was cancelled.
        alert_->disconnect(this);
        alert_->close();
    }
    const auto waiting = std::exchange(waiting_, {});
    for (const auto &answer : waiting)
        answer(true);
    QCoreApplication::exit(0);
}

bool catchQuitSignals() {
    if (g_signalFds[0] >= 0)
        return true;
    // Non-blocking matters at both ends: the handler must not hang on a full socket, and the drain
    // loop needs read() to fail once it is empty. Close-on-exec keeps the pair out of a relaunched
    // program.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalFds) != 0) {
        qWarning("vendrel: no quit signal handling: %s", std::strerror(errno));
        g_signalFds[0] = g_signalFds[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
    return true;
}

void QuitHandling::installSignalHandlers() {
    if (signalNotifier_ || !catchQuitSignals())
        return;
    // A signal caught before now left its byte in the socket: the notifier
    // fires on the loop's first round, and the quit goes ahead then.
    signalNotifier_ = new QSocketNotifier(g_signalFds[0], QSocketNotifier::Read, this);
    connect(signalNotifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Several signals make one quit: with 20 bytes waiting, the reads return 16, then 4, then
        // -1, which ends the loop.
        while (::read(g_signalFds[0], buffer, sizeof buffer) > 0) {
        }
        quitNow();
    });
}

void QuitHandling::commitData(QSessionManager &manager) {
    // The desktop session is ending. When the rule would ask, the logout
    // is cancelled and the question shown; "Quit" then ends the
    // application, and the user logs out again.
    if (quitsWithoutAsking()) {
        quitNow();
        return;
    }
    // If the session manager forbids interaction the question cannot be shown, so the application
    // quits despite open connections.
    if (!manager.allowsInteraction()) {
        quitNow();
        return;
    }
    manager.cancel();
    // Gives back the interaction that allowsInteraction() obtained; the question opened next does
    // not block this handler.
    manager.release();
    requestQuit();
}

void reapHelpersAtExit() {
    // The extra second leaves time for a helper killed at the end of its grace period to be
    // reaped. With a grace of 3 s the wait would last about 4 s at most, checked every 20 ms.
    const auto limit = SessionProcess::Configuration().killGrace + std::chrono::seconds(1);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (adoptedChildCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        const timespec step{0, 20 * 1000 * 1000};
        ::nanosleep(&step, nullptr);
    }
}

void execAfterTeardown(const QByteArray &program, bool relaunch) {
    // A prepared swap takes precedence over a relaunch: even when it returns, the old program is
    // not executed.
    if (PendingUpdateSwap::current) {
        runPendingUpdateSwapAtExit();
        return;
    }
    if (!relaunch)
        return;
    char *const argv[] = {const_cast<char *>(program.constData()), nullptr};
    ::execv(program.constData(), argv);
    qWarning("Relaunch failed: %s", std::strerror(errno));
}

} // namespace vendrel
