/*
 * Works out which stored secret fits a prompt, and reads or stores it through KeychainStore's
 * asynchronous calls. A fetch passes through an existence check, the gate and the read in that
 * order, and a failure at any of them ends in an empty answer. Nothing is remembered here; whether
 * the owner has already unlocked is the gate's state.
 */
#include "app/terminal/model/saved_secrets.h"

#include <QCoreApplication>
#include <QPointer>

#include "app/terminal/model/secret_gate.h"
#include "core/client/session_types.h"
#include "core/secrets/keychain_async.h"
#include "core/secrets/keychain_store.h"

namespace vendrel::SavedSecrets {

bool hasJumpHost(const Settings &settings) {
    // SSH proxies: port forwarding, a command or a subsystem on the hop.
    const QString method = settings.value(QStringLiteral("ProxyMethod"));
    // The setting is compared as text, so a map without ProxyMethod yields an empty string and
    // counts as no jump host.
    return method == QLatin1String("6") || method == QLatin1String("7") ||
           method == QLatin1String("8");
}

std::optional<QString> account(const PromptRequest &prompt, const Settings &settings,
                               const std::optional<QString> &user) {
    // Only server prompts are held back; with a jump host, other prompts still get their account
    // from KeychainStore.
    if (prompt.fromServer && hasJumpHost(settings))
        return std::nullopt;
    return KeychainStore::account(prompt, settings, user);
}

QString unlockReason(const PromptRequest &prompt, const Settings &settings) {
    // Either the prompt's name or the wording of its first field decides, ignoring case in the
    // latter. The empty check must come before front().
    const bool passphrase =
        prompt.name == QLatin1String("SSH key passphrase") ||
        (!prompt.fields.isEmpty() &&
         prompt.fields.front().prompt.toLower().contains(QLatin1String("passphrase")));
    if (passphrase)
        return QCoreApplication::translate("SavedSecrets", "Unlock your saved key passphrase");
    return QCoreApplication::translate("SavedSecrets", "Unlock your saved %1 password")
        .arg(settings.value(QStringLiteral("HostName")));
}

void fetch(const QString &account, const QString &reason, const QObject *context,
           std::function<void(std::optional<Secret>)> done, SecretGate *gate) {
    SecretGate *g = gate ? gate : &SecretGate::shared();
    // The gate knows nothing of context, which may be destroyed while the owner is being asked, so
    // its lifetime is tracked here. A null context would read as already gone, so callers must
    // pass a real one.
    QPointer<const QObject> guard(context);
    KeychainStore::hasItemAsync(account, context, [=](bool exists) {
        if (!exists) {
            done(std::nullopt);
            return;
        }
        g->unlock(reason, [=](bool unlocked) {
            if (!guard)
                return;
            if (!unlocked) {
                done(std::nullopt);
                return;
            }
            KeychainStore::readAsync(account, reason, guard.data(),
                                     [done](KeychainStore::ReadResult result) {
                                         // A read that succeeds without finding a secret, say
                                         // because the item was removed meanwhile, is answered
                                         // like a failed one.
                                         if (result.ok() && result.secret)
                                             done(std::move(result.secret));
                                         else
                                             done(std::nullopt);
                                     });
        });
    });
}

void save(const QString &account, const Secret &secret, const QObject *context,
          std::function<void(bool)> done) {
    KeychainStore::saveAsync(account, secret, context,
                             [done = std::move(done)](std::optional<KeychainStore::StoreError> e) {
                                 if (done)
                                     done(!e.has_value());
                             });
}

} // namespace vendrel::SavedSecrets
