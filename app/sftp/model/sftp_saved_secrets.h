// What the browser needs of saved secrets, as a seam tests can fill: the
// application's one lookup (app/terminal's SavedSecrets: an item exists →
// the secret gate → the read) and its save. Both answer on the context's
// thread, and not at all once the context is gone.
#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "core/base/secret.h"

namespace vendrel {

class SecretGate;

class SftpSavedSecrets {
public:
    virtual ~SftpSavedSecrets() = default;
    // The saved secret of `account`, or none (no item, the gate refused,
    // the read failed). `reason` is what the gate shows.
    virtual void fetch(const QString &account, const QString &reason, const QObject *context,
                       std::function<void(std::optional<Secret>)> done) = 0;
    // Whether the secret was stored.
    virtual void save(const QString &account, const Secret &secret, const QObject *context,
                      std::function<void(bool)> done) = 0;
};

// SavedSecrets over a gate (null: the application's shared one).
class GatedSavedSecrets final : public SftpSavedSecrets {
public:
    explicit GatedSavedSecrets(SecretGate *gate = nullptr) : gate_(gate) {}
    void fetch(const QString &account, const QString &reason, const QObject *context,
               std::function<void(std::optional<Secret>)> done) override;
    void save(const QString &account, const Secret &secret, const QObject *context,
              std::function<void(bool)> done) override;

private:
    SecretGate *gate_;
};

} // namespace vendrel
