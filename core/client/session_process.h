// One helper program (vendrel-session or vendrel-keygen) run as a child
// process and spoken to in frames over its standard input and output.
//
// Output is read by a notifier on the owner's thread, a bounded amount per
// activation, and decoded there; every frame becomes one sessionEvent()
// (runs of output within one read are joined), and finished() follows the
// end of the helper's output, whatever ended it. Frames to the helper are
// built on the caller's thread and appended whole, in call order, to one
// buffer that a write notifier drains; so senders may be called from any
// thread, never block, and never report failure (frames for a helper that
// has gone are dropped). The application ignores SIGPIPE. The object
// itself belongs to the thread that made it: other threads may send while
// the owner keeps it alive, and only the owner releases it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <sys/types.h>

#include <QByteArrayView>
#include <QMap>
#include <QString>

#include "core/base/secret.h"
#include "core/client/session_backend.h"
#include "core/client/session_types.h"

class QSocketNotifier;

namespace vendrel {

class FrameDecoder;
class FrameWriter;

class SessionProcess final : public SessionBackend {
    Q_OBJECT

public:
    struct Configuration {
        // The helper program to start.
        QString helperPath;
        // The helpers' state folder, made (0700) if missing and handed to
        // the child as ZARVODIR.
        QString stateDirectory;
        // Added to the child's environment, replacing inherited values.
        QMap<QString, QString> environment;
        // How long a released child may take to end after SIGTERM before
        // it is killed.
        std::chrono::milliseconds killGrace{5000};

        // `program` (kSessionHelper or kKeygenHelper) from the helper
        // folder, with the application's state folder.
        static Configuration forHelper(const char *program);
    };

    struct StartResult {
        std::unique_ptr<SessionProcess> process; // null on failure
        QString error;                           // the system's reason
    };

    // Makes the state folder, then starts the helper. The helper's hello
    // frame is not awaited: commands may be sent at once.
    static StartResult start(const Configuration &configuration);

    // A child still running is sent SIGTERM and left to the process-wide
    // reaper; frames still queued are dropped.
    ~SessionProcess() override;

    // SessionBackend
    void send(QByteArrayView data) override;
    void resize(qint64 columns, qint64 rows) override;
    void close() override;
    void terminate() override;

    void sendOpen(const HelperSettings &settings);
    void sendChangeSettings(const HelperSettings &settings);
    void sendOpenSftp(const HelperSettings &settings);
    // No answers: the user cancelled.
    void sendPromptReply(const PromptRequest &request,
                         const std::optional<std::vector<Secret>> &answers);
    void sendHostKeyReply(const HostKeyRequest &request, HostKeyDecision decision);
    void sendDialogReply(const DialogRequest &request, bool yes);
    void sendDialogReply(std::uint32_t requestId, bool yes);
    void sendLogFileChoice(const DialogRequest &request, LogFileChoice choice);
    void sendLogFileChoice(std::uint32_t requestId, LogFileChoice choice);
    void sendSpecial(const SessionSpecial &special);
    void sendSpecial(std::uint32_t code, std::int32_t argument);
    void sendSftpOp(std::uint32_t requestId, SftpOp op, const QString &path,
                    const QString &secondPath = QString());
    void sendSftpCancel(std::uint32_t requestId);
    void sendKeygenGenerate(const QString &algorithm, std::uint32_t bits, const QString &comment,
                            const Secret &passphrase, std::uint8_t formatVersion);
    void sendKeygenConvert(QByteArrayView keyFile, const Secret &passphrase,
                           std::uint8_t formatVersion);

    // A consumer that cannot keep up pauses reading; the helper then sees
    // a full pipe and holds back in turn. Events of a read already made are
    // still delivered.
    void setReadingPaused(bool paused);
    bool isReadingPaused() const { return paused_; }

    pid_t pid() const { return pid_; }
    // The child has not yet been seen to exit.
    bool isRunning() const { return !reaped_; }
    // The end of the stream has been signalled.
    bool isFinished() const { return finished_; }
    // Frame bytes queued and not yet taken by the pipe.
    qsizetype pendingWriteBytes() const;

signals:
    // The child has exited (a waitpid status). Output already in the pipe
    // still arrives; finished() comes at its end.
    void helperExited(int waitStatus);

private:
    SessionProcess(pid_t pid, int stdinFd, int stdoutFd, int pidfd,
                   std::chrono::milliseconds killGrace);

    void queueFrame(QByteArray &&frame);
    void armWriteNotifier();
    void onReadable();
    void onWritable();
    void onChildExited();
    void endOfStream();
    void terminateChild();

    pid_t pid_;
    int stdoutFd_;
    int pidfd_;
    std::chrono::milliseconds killGrace_;
    std::unique_ptr<FrameWriter> writer_;
    QSocketNotifier *readNotifier_ = nullptr;
    QSocketNotifier *writeNotifier_ = nullptr;
    QSocketNotifier *exitNotifier_ = nullptr;
    std::unique_ptr<FrameDecoder> decoder_;
    std::unique_ptr<char[]> readBuffer_;
    bool paused_ = false;
    bool finished_ = false;
    bool reaped_ = false;
};

} // namespace vendrel
