/*
 * Decides at start-up whether this process becomes the listening instance or passes its command
 * line to one that is running. start() works under a lock file: it first tries to connect, sends
 * one framed message and waits for the short answer, and listens itself only if nobody accepts. In
 * the listening process accept() collects each message, answers it and emits received(). Both
 * sides depend on the layout that encodeMessage() writes, so the two must change together.
 */
#include "app/shell/single_instance.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

namespace vendrel {

namespace {

constexpr quint32 kMagic = 0x564e4931; // "VNI1"
constexpr quint32 kMaxMessage = 1 << 20;
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// A folder of this user's, not a link, mode 0700 (made so when we created it).
bool privateFolder(const QString &path, bool create, QString *error) {
    // lstat() describes a link itself, not its target, so a link to a folder fails the S_ISDIR
    // test below.
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        // Another start may make it between our look and our mkdir; what it
        // made is then checked like any folder found.
        const bool made = create && (::mkdir(native.constData(), 0700) == 0 || errno == EEXIST);
        // The second lstat() also fills st for the checks that follow.
        if (!made || ::lstat(native.constData(), &st) != 0) {
            if (error)
                *error = QStringLiteral("cannot create %1").arg(path);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder of this user").arg(path);
        return false;
    }
    // A folder found with mode 0755, say, is tightened to 0700; only a failing chmod() rejects it.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
        if (error)
            *error = QStringLiteral("%1 is not private").arg(path);
        return false;
    }
    return true;
}

// The body is built first because its size goes into the header: magic and length, four bytes
// each, then the body. A 60-byte body makes a 68-byte message.
QByteArray encodeMessage(const QStringList &arguments, const QString &workingDirectory) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out << workingDirectory << arguments;
    QByteArray framed;
    QDataStream head(&framed, QIODevice::WriteOnly);
    head << kMagic << quint32(body.size());
    return framed + body;
}

} // namespace

QString instanceFolder(QString *error) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    // Once the runtime folder qualifies, a failure inside it gives an empty result; /tmp is used
    // only when the variable is unset, relative or not a folder of this user.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) &&
        ::stat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::getuid()) {
        const QString folder = runtime + QStringLiteral("/vendrel");
        if (privateFolder(folder, true, error))
            return folder;
        return {};
    }
    const QString folder = QStringLiteral("/tmp/vendrel-%1").arg(::getuid());
    if (privateFolder(folder, true, error))
        return folder;
    return {};
}

SingleInstance::SingleInstance(QString folder, QObject *parent) : QObject(parent), folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() { stop(); }

SingleInstance::Role SingleInstance::start(const QStringList &arguments, const QString &workingDirectory) {
    if (folder_.isEmpty()) {
        QString why;
        folder_ = instanceFolder(&why);
        if (folder_.isEmpty()) {
            // Without a private folder no other start can find us; run alone.
            qWarning("vendrel: no single-instance socket: %s", qPrintable(why));
            return Role::first;
        }
    }
    socketPath_ = folder_ + QStringLiteral("/instance");

    // Held until this start listens or has handed over, so two starts at
    // once never both listen.
    QLockFile lock(folder_ + QStringLiteral("/instance.lock"));
    lock.setStaleLockTime(30000);
    // The holder may itself spend 5 s connecting and 5 s waiting for an answer, so this waits 10
    // s. The stale time of 30 s lies well above that. Each return below releases the lock through
    // its destructor.
    if (!lock.tryLock(2 * kAnswerTimeoutMs)) {
        message_ = QCoreApplication::translate("Shell", "Vendrel is already running but not responding");
        return Role::failed;
    }

    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (socket.waitForConnected(kAnswerTimeoutMs)) {
        // One deadline covers sending and receiving together, so a slow peer cannot restart the 5
        // s with each piece.
        const QDeadlineTimer deadline(kAnswerTimeoutMs);
        socket.write(encodeMessage(arguments, workingDirectory));
        QByteArray answer;
        while (!deadline.hasExpired() && answer.size() < kAnswer.size()) {
            // This loop moves the data through blocking waits and does not rely on a running event
            // loop. The answer may arrive in pieces, so they are gathered until three bytes are
            // there.
            if (socket.bytesToWrite() > 0)
                socket.waitForBytesWritten(int(deadline.remainingTime()));
            if (socket.waitForReadyRead(int(deadline.remainingTime())))
                answer += socket.readAll();
            else if (socket.state() != QLocalSocket::ConnectedState)
                break;
        }
        if (answer.startsWith(kAnswer))
            return Role::handedOver;
        message_ = QCoreApplication::translate("Shell", "Vendrel is already running but not responding");
        return Role::failed;
    }

    // Nobody listens: a socket left by a crash is replaced.
    QLocalServer::removeServer(socketPath_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        qWarning("vendrel: cannot listen on %s: %s", qPrintable(socketPath_),
                 qPrintable(server_->errorString()));
        // Failing to listen does not stop the application: it runs as first without a server, and
        // later starts cannot reach it.
        server_.reset();
        return Role::first;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Role::first;
}

void SingleInstance::accept() {
    // One newConnection signal may stand for several clients, so the queue is emptied.
    while (QLocalSocket *socket = server_ ? server_->nextPendingConnection() : nullptr) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A message can be spread over several readyRead signals. The lambda shares ownership of
        // the buffer, which lives as long as the connection does.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() < 8)
                return;
            QDataStream head(*buffer);
            quint32 magic = 0, length = 0;
            head >> magic >> length;
            // The length is checked before it is used: at most 1048576, it cannot overflow in 8 +
            // length, and a larger announcement is dropped without waiting for its body.
            if (magic != kMagic || length > kMaxMessage) {
                socket->abort();
                return;
            }
            if (quint32(buffer->size()) < 8 + length)
                return;
            QDataStream body(buffer->mid(8, length));
            QString workingDirectory;
            QStringList arguments;
            body >> workingDirectory >> arguments;
            if (body.status() != QDataStream::Ok) {
                socket->abort();
                return;
            }
            // The answer goes out before received() is emitted, so the other process need not wait
            // for whatever the receivers do.
            socket->write(kAnswer);
            socket->flush();
            socket->disconnectFromServer();
            emit received(arguments, workingDirectory);
        });
    }
}

// Can be called repeatedly: after the first call, or when listening never began, there is no
// server and nothing happens. The destructor relies on this.
void SingleInstance::stop() {
    if (!server_)
        return;
    server_->close(); // removes the socket file
    server_.reset();
}

} // namespace vendrel
