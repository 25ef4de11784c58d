#include "core/secrets/keychain_notifier.h"

#include <QCoreApplication>
#include <QThread>

namespace vendrel {

KeychainNotifier::KeychainNotifier() {
    setObjectName(QLatin1String(kName));
    // Receivers' connection types follow their own thread, not the first
    // caller's: the notifier belongs to the main thread.
    if (QCoreApplication *app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

KeychainNotifier *KeychainNotifier::instance() {
    // Never destroyed: saves on workers may still finish while the
    // application object goes away.
    static KeychainNotifier *const notifier = new KeychainNotifier;
    return notifier;
}

void KeychainNotifier::notifySaved(const QString &account) { emit didSave(account); }

} // namespace vendrel
