/*
 * Runs a helper program as a child process and exchanges frames with it over its standard input
 * and output. Each send method encodes one frame and passes it to queueFrame; what the pipe does
 * not take is flushed when the write notifier fires. In the other direction onReadable feeds raw
 * bytes to the decoder and emits the events it returns. The end of output and the exit of the
 * process are learnt separately, through the pipe and the pidfd, so finished() and helperExited()
 * may come in either order. Descriptors are closed only after their notifiers are retired.
 */
#include "core/client/session_process.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include "core/base/helper_lookup.h"
#include "core/base/xdg_paths.h"
#include "core/client/child_reaper.h"
#include "core/client/frame_decoder.h"
#include "core/client/frame_encoder.h"
#include "core/client/frame_writer.h"
#include "core/client/helper_spawn.h"

namespace vendrel {

namespace {

// One read takes at most this much; one activation at most this many
// reads, so a fast helper cannot starve the rest of the event loop.
constexpr qsizetype kReadChunk = 256 * 1024;
// Together with kReadChunk this allows 1 MiB per activation; the notifier fires again for whatever
// is left in the pipe.
constexpr int kReadsPerActivation = 4;

// A plain cast would turn -1 into 4294967295; here it becomes 0, and values above 32 bits stop at
// the maximum.
std::uint32_t clampSize(qint64 v) {
    return static_cast<std::uint32_t>(std::clamp<qint64>(v, 0, 0xFFFFFFFFll));
}

// Drops a notifier safely even from inside its own activation: taken out
// of this object's children, it outlives a release from a slot until the
// event loop is back.
void retire(QSocketNotifier *&notifier) {
    if (notifier) {
        // Must run before the descriptor is closed, or the event loop would go on watching a
        // number that may soon belong to another file.
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->setParent(nullptr);
        notifier->deleteLater();
        // The callers' null checks rely on this, and a second retire() does nothing.
        notifier = nullptr;
    }
}

} // namespace

SessionProcess::Configuration SessionProcess::Configuration::forHelper(const char *program) {
    Configuration c;
    // Qualified because the plain name would find the member helperPath, not the function.
    c.helperPath = vendrel::helperPath(program);
    c.stateDirectory = helperStateDir();
    return c;
}

// Failure is a null process with a non-empty error. The folder is made before the fork, so when
// that fails no child exists.
SessionProcess::StartResult SessionProcess::start(const Configuration &configuration) {
    StartResult result;
    result.error = makePrivateFolder(configuration.stateDirectory);
    if (!result.error.isEmpty())
        return result;
    const QList<QByteArray> env =
        helperEnvironment(configuration.environment, QByteArrayLiteral("ZARVODIR"),
                          configuration.stateDirectory);
    const SpawnedChild child = spawnHelper(configuration.helperPath, env, &result.error);
    if (child.pid < 0)
        return result;
    // From here on the new object owns the child and its descriptors.
    result.process.reset(new SessionProcess(child.pid, child.stdinFd, child.stdoutFd, child.pidfd,
                                            configuration.killGrace));
    return result;
}

SessionProcess::SessionProcess(pid_t pid, int stdinFd, int stdoutFd, int pidfd,
                               std::chrono::milliseconds killGrace)
    : pid_(pid), stdoutFd_(stdoutFd), pidfd_(pidfd), killGrace_(killGrace),
      writer_(std::make_unique<FrameWriter>(stdinFd)), decoder_(std::make_unique<FrameDecoder>()),
      readBuffer_(new char[kReadChunk]) {
    // Reading is armed at once, but no event comes before control returns to the event loop, so
    // the caller of start() has time to connect its slots.
    readNotifier_ = new QSocketNotifier(stdoutFd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &SessionProcess::onReadable);
    writeNotifier_ = new QSocketNotifier(stdinFd, QSocketNotifier::Write, this);
    // An empty pipe is always writable, so this notifier is on only while bytes wait; otherwise it
    // would fire without pause.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &SessionProcess::onWritable);
    // A pidfd becomes readable when its process ends.
    if (pidfd_ >= 0) {
        exitNotifier_ = new QSocketNotifier(pidfd_, QSocketNotifier::Read, this);
        connect(exitNotifier_, &QSocketNotifier::activated, this, &SessionProcess::onChildExited);
    }
}

// Emits neither finished() nor helperExited(). A helper not yet reaped is handed to adoptChild
// together with its pidfd, which is why the pidfd is not closed here in that case.
SessionProcess::~SessionProcess() {
    retire(readNotifier_);
    retire(writeNotifier_);
    retire(exitNotifier_);
    // Closing its input first lets the helper end the session itself;
    // SIGTERM makes sure it does.
    writer_->close();
    if (stdoutFd_ >= 0)
        ::close(stdoutFd_);
    if (!reaped_) {
        signalChild(pid_, pidfd_, SIGTERM);
        adoptChild(pid_, pidfd_, killGrace_);
    } else if (pidfd_ >= 0) {
        ::close(pidfd_);
    }
}

// -- writing ----------------------------------------------------------------

void SessionProcess::queueFrame(QByteArray &&frame) {
    // Only the pending state leaves bytes for later; in any other state the notifier is not
    // touched. The caller learns nothing either way.
    if (writer_->append(std::move(frame)) == FrameWriter::State::pending)
        armWriteNotifier();
}

void SessionProcess::armWriteNotifier() {
    // A socket notifier may be switched only on its own thread, so a frame queued on another
    // thread takes the posted route below.
    if (QThread::currentThread() == thread()) {
        if (writeNotifier_ && writer_->isOpen())
            writeNotifier_->setEnabled(true);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checked again because the queue may have been flushed or closed before the call
            // arrives. With this object as context, Qt drops the call if the object is destroyed
            // first.
            if (writeNotifier_ && writer_->isOpen() && writer_->pendingBytes() > 0)
                writeNotifier_->setEnabled(true);
        },
        Qt::QueuedConnection);
}

void SessionProcess::onWritable() {
    // Switches off both when all is written and when the writer can no longer write.
    if (writer_->flush() != FrameWriter::State::pending && writeNotifier_)
        writeNotifier_->setEnabled(false);
}

qsizetype SessionProcess::pendingWriteBytes() const { return writer_->pendingBytes(); }

void SessionProcess::send(QByteArrayView data) { queueFrame(SessionProtocol::inputFrame(data)); }

void SessionProcess::resize(qint64 columns, qint64 rows) {
    queueFrame(SessionProtocol::resizeFrame(clampSize(columns), clampSize(rows)));
}

// The request is a frame queued behind earlier input, and the helper's input stays open. Events go
// on until the helper closes its output.
void SessionProcess::close() { queueFrame(SessionProtocol::closeFrame()); }

// A signal needs no room in the pipe, so this works even while the helper has stopped reading.
// finished() still comes through the normal end of output.
void SessionProcess::terminate() { terminateChild(); }

void SessionProcess::sendOpen(const HelperSettings &settings) {
    queueFrame(SessionProtocol::settingsFrame(SessionProtocol::SettingsCommand::open, settings));
}

void SessionProcess::sendChangeSettings(const HelperSettings &settings) {
    queueFrame(SessionProtocol::settingsFrame(SessionProtocol::SettingsCommand::changeSettings,
                                              settings));
}

void SessionProcess::sendOpenSftp(const HelperSettings &settings) {
    queueFrame(
        SessionProtocol::settingsFrame(SessionProtocol::SettingsCommand::openSftp, settings));
}

// A missing list of answers is passed on as such, distinct from a present but empty one.
void SessionProcess::sendPromptReply(const PromptRequest &request,
                                     const std::optional<std::vector<Secret>> &answers) {
    queueFrame(SessionProtocol::promptReplyFrame(request, answers));
}

void SessionProcess::sendHostKeyReply(const HostKeyRequest &request, HostKeyDecision decision) {
    queueFrame(SessionProtocol::hostKeyReplyFrame(request, decision));
}

void SessionProcess::sendDialogReply(const DialogRequest &request, bool yes) {
    sendDialogReply(request.id, yes);
}

// For callers that kept only the id of the dialog.
void SessionProcess::sendDialogReply(std::uint32_t requestId, bool yes) {
    queueFrame(SessionProtocol::dialogReplyFrame(requestId, yes));
}

void SessionProcess::sendLogFileChoice(const DialogRequest &request, LogFileChoice choice) {
    sendLogFileChoice(request.id, choice);
}

void SessionProcess::sendLogFileChoice(std::uint32_t requestId, LogFileChoice choice) {
    queueFrame(SessionProtocol::logFileChoiceFrame(requestId, choice));
}

void SessionProcess::sendSpecial(const SessionSpecial &special) {
    queueFrame(SessionProtocol::specialFrame(special));
}

void SessionProcess::sendSpecial(std::uint32_t code, std::int32_t argument) {
    queueFrame(SessionProtocol::specialFrame(code, argument));
}

void SessionProcess::sendSftpOp(std::uint32_t requestId, SftpOp op, const QString &path,
                                const QString &secondPath) {
    queueFrame(SessionProtocol::sftpOpFrame(requestId, op, path, secondPath));
}

void SessionProcess::sendSftpCancel(std::uint32_t requestId) {
    queueFrame(SessionProtocol::sftpCancelFrame(requestId));
}

void SessionProcess::sendKeygenGenerate(const QString &algorithm, std::uint32_t bits,
                                        const QString &comment, const Secret &passphrase,
                                        std::uint8_t formatVersion) {
    queueFrame(SessionProtocol::keygenGenerateFrame(algorithm, bits, comment, passphrase,
                                                    formatVersion));
}

void SessionProcess::sendKeygenConvert(QByteArrayView keyFile, const Secret &passphrase,
                                       std::uint8_t formatVersion) {
    queueFrame(SessionProtocol::keygenConvertFrame(keyFile, passphrase, formatVersion));
}

// -- reading ----------------------------------------------------------------

void SessionProcess::setReadingPaused(bool paused) {
    // Set from inside a slot, this stops onReadable before its next read, but events already
    // decoded from the current chunk are still delivered. While paused, the end of output goes
    // unnoticed too, so finished() waits.
    paused_ = paused;
    if (readNotifier_)
        readNotifier_->setEnabled(!paused && !finished_);
}

void SessionProcess::onReadable() {
    // A consumer may release this object from inside a slot.
    QPointer<SessionProcess> alive(this);
    for (int i = 0; i < kReadsPerActivation && !paused_; ++i) {
        const ssize_t n = ::read(stdoutFd_, readBuffer_.get(), std::size_t(kReadChunk));
        if (n < 0 && errno == EINTR)
            continue;
        // The pipe is empty for now; the notifier calls again when more arrives.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // End of output, or a read error that ends it just the same.
            endOfStream();
            return;
        }
        FrameDecoder::Result result = decoder_->feed(QByteArrayView(readBuffer_.get(), n));
        // Wiped before any slot runs, so the raw bytes are gone even if a slot releases this
        // object. Only the n bytes just read need it.
        secureWipe(readBuffer_.get(), std::size_t(n));
        if (result.error != DecodeError::none) {
            emit sessionEvent(FatalEvent{QCoreApplication::translate(
                "SessionProcess", "Malformed data from session helper")});
            if (!alive)
                return;
            // The stream is read on after the signal, because finished() is emitted only once the
            // end of output is reached.
            terminateChild();
            continue;
        }
        for (const SessionEvent &event : result.events) {
            emit sessionEvent(event);
            // The loop may go no further after a release: its condition reads the member paused_.
            // The events themselves are in a local and outlive the object.
            if (!alive)
                return;
        }
    }
}

void SessionProcess::endOfStream() {
    if (finished_)
        return;
    // Set before the signal so that finished() is emitted once at most.
    finished_ = true;
    retire(readNotifier_);
    ::close(stdoutFd_);
    // Cleared before the signal: a slot may destroy this object, and the destructor would
    // otherwise close the descriptor a second time.
    stdoutFd_ = -1;
    // Comes last, since no member may be touched after a slot has released the object.
    emit finished();
}

// -- the child's exit -------------------------------------------------------

void SessionProcess::onChildExited() {
    int status = 0;
    // WNOHANG keeps the GUI from blocking; 0 means the child is still running.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0)
        return; // spurious
    // From here the pid may be given to another process, so terminateChild and the destructor
    // check this flag before they signal.
    reaped_ = true;
    retire(exitNotifier_);
    ::close(pidfd_);
    pidfd_ = -1;
    // Nothing more can reach the helper: drop what is queued and close its
    // input, on this thread, with the write notifier off.
    retire(writeNotifier_);
    writer_->close();
    // Passes the raw wait status, to be read with WIFEXITED and its kin: exit code 3 arrives as
    // 768. Output may still be in the pipe, and reading goes on until it ends.
    emit helperExited(status);
}

// Only sends the signal and does not wait; the exit is noticed later by onChildExited.
void SessionProcess::terminateChild() {
    if (!reaped_)
        signalChild(pid_, pidfd_, SIGTERM);
}

} // namespace vendrel
