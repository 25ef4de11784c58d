// What a running session offers the terminal that drives it: a stream of
// events and four operations. None of the operations blocks, waits for the
// other side or reports failure.
#pragma once

#include <QByteArrayView>
#include <QObject>

#include "core/client/session_event.h"

namespace vendrel {

class SessionBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~SessionBackend() override = default;

    // Bytes of user input.
    virtual void send(QByteArrayView data) = 0;
    // The terminal size; negative values are taken as 0.
    virtual void resize(qint64 columns, qint64 rows) = 0;
    // Ends the session politely.
    virtual void close() = 0;
    // Ends the session at once.
    virtual void terminate() = 0;

signals:
    // Every event, in order, on the thread that owns the backend.
    void sessionEvent(const vendrel::SessionEvent &event);
    // The end of the stream: no event follows.
    void finished();
};

} // namespace vendrel
