// The process-wide notice that a secret was saved ("Vendrel.KeychainDidSave"):
// one object, living on the application's main thread, whose didSave signal
// follows every successful KeychainStore::save, whichever thread saved.
// Receivers on another thread than the saver's get it queued.
#pragma once

#include <QObject>
#include <QString>

namespace vendrel {

class KeychainNotifier : public QObject {
    Q_OBJECT
public:
    // The notice's name, also the object's objectName.
    static constexpr char kName[] = "Vendrel.KeychainDidSave";

    // The one notifier, made on first use (on the main thread's side even
    // when first used from a worker).
    static KeychainNotifier *instance();

    // Emits didSave(account); called by KeychainStore::save.
    void notifySaved(const QString &account);

signals:
    void didSave(const QString &account);

private:
    KeychainNotifier();
};

} // namespace vendrel
