// KeychainStore's calls off the calling thread: each runs the blocking call
// on the keychain worker (one thread, so calls run in the order they were
// made) and then calls `done` on `context`'s thread, the GUI thread for the
// application. `done` is dropped when `context` is destroyed first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

#include "core/secrets/keychain_store.h"

namespace vendrel::KeychainStore {

void saveAsync(const QString &account, const Secret &secret, const QObject *context,
               std::function<void(std::optional<StoreError>)> done);
void hasItemAsync(const QString &account, const QObject *context, std::function<void(bool)> done);
void readAsync(const QString &account, const QString &reason, const QObject *context,
               std::function<void(ReadResult)> done);
void allAccountsAsync(const QObject *context, std::function<void(QStringList)> done);
// With the listing's status (0, or why the list is empty).
void listAccountsAsync(const QObject *context, std::function<void(QStringList, std::int32_t)> done);
void deleteItemAsync(const QString &account, const QObject *context,
                     std::function<void(std::int32_t)> done);

} // namespace vendrel::KeychainStore
