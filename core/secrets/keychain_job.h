// One call of keychain_async.h in flight: made on the caller's thread, it
// signals from the worker when the result is in, so that Qt queues the
// callback to the caller's context and drops it if the context has gone.
#pragma once

#include <QObject>

namespace vendrel::KeychainStore {

class KeychainJob : public QObject {
    Q_OBJECT
signals:
    void finished();
};

} // namespace vendrel::KeychainStore
