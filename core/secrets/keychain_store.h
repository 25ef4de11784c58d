// Saved passwords and key passphrases, kept in the desktop's Secret Service
// (GNOME Keyring, KWallet) through libsecret, never in a file of ours.
//
// Every item is of our own schema (kSchemaName) with two attributes,
// "service" = "Vendrel" and "account" = one of the account names below, the
// keys by which the rest of the application finds a secret. Results carry
// the status codes callers test for (0 success, kStatusItemNotFound, ...),
// whatever the Secret Service reported underneath.
//
// The functions here block on D-Bus (a read may wait while the service asks
// the user to unlock the keyring), so the application calls them on a
// worker thread: keychain_async.h runs them there and calls back on the
// caller's thread. Tests and worker threads call them directly.
#pragma once

#include <cstdint>
#include <optional>

#include <QMap>
#include <QString>
#include <QStringList>

#include "core/base/secret.h"

namespace vendrel {

struct PromptRequest; // core/client/session_types.h

namespace KeychainStore {

// The service attribute of every item we write or read.
inline constexpr char kService[] = "Vendrel";
// Our schema: searches match it, so items another program stored under
// the same attribute names are not ours.
inline constexpr char kSchemaName[] = "org.vendrel.Vendrel.Password";
// Items are labelled kLabelPrefix + account (no secret in a label).
inline constexpr char kLabelPrefix[] = "Vendrel: ";

// Status codes of failed calls.
inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusItemNotFound = -25300;
// The user dismissed the service's unlock prompt.
inline constexpr std::int32_t kStatusUserCanceled = -128;
// The keyring is locked and the service has no way to ask the user.
inline constexpr std::int32_t kStatusInteractionNotAllowed = -25308;
// Every other failure: no Secret Service on the session bus, a D-Bus or
// service error.
inline constexpr std::int32_t kStatusServiceFailure = -25291;

struct StoreError {
    enum class Kind { osStatus, malformed };
    Kind kind = Kind::osStatus;
    // For osStatus: the status of the failed call; 0 for malformed.
    std::int32_t status = 0;

    static StoreError osStatus(std::int32_t status) { return {Kind::osStatus, status}; }
    // A stored item's secret is missing or is not UTF-8.
    static StoreError malformed() { return {Kind::malformed, 0}; }

    friend bool operator==(const StoreError &, const StoreError &) = default;
};

// What read() gives: a secret, none (no item, the unlock prompt dismissed,
// or no way to ask), or an error.
struct ReadResult {
    std::optional<Secret> secret;
    std::optional<StoreError> error;

    bool ok() const { return !error.has_value(); }
};

// Account names, plain concatenation without escaping.
QString passwordAccount(const QString &protocol, const QString &user, const QString &host,
                        const QString &port);
QString passphraseAccount(const QString &keyFilePath);
QString proxyAccount(const QString &proxyHost, const QString &proxyPort);

// The account of the saved secret that could answer `prompt` in a session
// with `settings` (setting keyword to value), `user` the user name the
// caller knows of, if any; none when no saved secret fits. A prompt of the
// form "<user>@<host>'s password" names the host it is for: it gets an
// account only when that is the session's own server (LogHost when set,
// else HostName), so a jump host is never offered the main server's
// password.
std::optional<QString> account(const PromptRequest &prompt, const QMap<QString, QString> &settings,
                               const std::optional<QString> &user);

// Stores `secret` under `account`, replacing an item of that account;
// KeychainNotifier::didSave(account) follows on success. An osStatus
// error otherwise.
std::optional<StoreError> save(const QString &account, const Secret &secret);
// Whether an item of `account` exists. Reads no secret, never unlocks.
bool hasItem(const QString &account);
// The secret of `account`; may unlock the keyring, and the service may
// then ask the user. `reason` says why, for a service that can show it
// (the Secret Service has no such text; the device-owner check before a
// read is the caller's).
ReadResult read(const QString &account, const QString &reason = QString());
// The accounts of every item of ours, in the order the service lists them
// (no sorting, duplicates kept); empty on any failure, whose status goes
// to `status` when given (0 on success). Never unlocks.
QStringList allAccounts(std::int32_t *status = nullptr);
// Deletes the items of `account`: 0, kStatusItemNotFound when there was
// none, or the failure's status.
std::int32_t deleteItem(const QString &account);

} // namespace KeychainStore
} // namespace vendrel
