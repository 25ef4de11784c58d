// A small HTTP/1.1 server on loopback for replies no real WebDAV server
// gives: HTML where XML belongs, cut documents, huge bodies, throttling,
// silence. One handler decides each reply.
#pragma once

#include <functional>

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace vendrel::test {

struct StubRequest {
    QByteArray method;
    QByteArray path;
    QByteArray head;
    QByteArray body;
};

struct StubReply {
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 fillTo = 0;   // > body size: the body is padded with spaces up to this many bytes, sent as asked for
    bool silent = false;  // never answer
};

inline const QByteArray kNoLength = "X-Stub-No-Length";

class StubHttpServer : public QObject {
public:
    explicit StubHttpServer(std::function<StubReply(const StubRequest &)> handler)
        : handler_(std::move(handler)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection())
                serve(socket);
        });
    }
    QUrl url(const QString &path = QStringLiteral("/dav/")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
    }
    QList<StubRequest> requests;

private:
    void serve(QTcpSocket *socket) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                qsizetype length = 0;
                for (const QByteArray &line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                if (buffer->size() < end + 4 + length)
                    return;
                StubRequest request;
                request.head = head;
                const QList<QByteArray> first = head.left(head.indexOf('\r')).split(' ');
                request.method = first.value(0);
                request.path = first.value(1);
                request.body = buffer->mid(end + 4, length);
                buffer->remove(0, end + 4 + length);
                requests.append(request);
                answer(socket, handler_(request));
            }
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void answer(QTcpSocket *socket, const StubReply &reply) {
        if (reply.silent)
            return;
        const qint64 total = std::max<qint64>(reply.fillTo, reply.body.size());
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Stub\r\n";
        // The header kNoLength: a body without a length, ended by closing
        // the connection, so the reader cannot see its size in advance.
        bool noLength = false;
        for (const auto &[name, value] : reply.headers) {
            if (name == kNoLength)
                noLength = true;
            else
                out += name + ": " + value + "\r\n";
        }
        if (noLength)
            out += "Connection: close\r\n\r\n" + reply.body;
        else
            out += "Content-Length: " + QByteArray::number(total) + "\r\n\r\n" + reply.body;
        socket->write(out);
        auto left = std::make_shared<qint64>(total - reply.body.size());
        auto refill = [socket, left, noLength] {
            // Keep a bounded amount queued, so a huge body never sits in memory here.
            while (*left > 0 && socket->bytesToWrite() < (1 << 20)) {
                const qint64 n = std::min<qint64>(*left, 256 * 1024);
                socket->write(QByteArray(n, ' '));
                *left -= n;
            }
            if (*left == 0 && noLength && socket->bytesToWrite() == 0)
                socket->disconnectFromHost();
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
        refill();
    }

    std::function<StubReply(const StubRequest &)> handler_;
    QTcpServer server_;
};

} // namespace vendrel::test
