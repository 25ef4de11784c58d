// One Vendrel per user: the first start listens on a local socket
// ($XDG_RUNTIME_DIR/vendrel/instance, else /tmp/vendrel-<uid>/instance, in
// a folder of the user's own with mode 0700); a later start hands its
// arguments and working folder over and exits 0, and the first raises its
// window and runs the command line. A lock file in the same folder keeps
// two simultaneous starts from both becoming the first; a socket nobody
// listens on is replaced. A first instance that does not answer within
// 5 s makes the later start fail with "Vendrel is already running but not
// responding".
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace vendrel {

// The folder the socket lives in, created 0700 when missing; empty with
// `error` set when it is not a private folder of this user.
QString instanceFolder(QString *error = nullptr);

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Role {
        first,    // listening; this process is the application
        handedOver, // the running one took the arguments: exit 0
        failed,   // exit 1; message() says why
    };

    static constexpr int kAnswerTimeoutMs = 5000;

    // `folder` empty: instanceFolder().
    explicit SingleInstance(QString folder = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the first instance or hands `arguments` and
    // `workingDirectory` to it. Blocks for at most the lock and the answer
    // time, before any window exists.
    Role start(const QStringList &arguments, const QString &workingDirectory);
    QString message() const { return message_; }
    QString socketPath() const { return socketPath_; }

    // Stops listening and removes the socket (before a re-exec).
    void stop();

signals:
    // A later start's command line, on the GUI thread.
    void received(const QStringList &arguments, const QString &workingDirectory);

private:
    void accept();

    QString folder_;
    QString socketPath_;
    QString message_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace vendrel
