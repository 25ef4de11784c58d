// Saved passwords and passphrases as the terminal sessions (and the SFTP
// browser) use them: which saved secret could answer a prompt, and the
// lookup that never asks the owner in vain: is there an item (no secret
// read) → the secret gate → read. The Secret Service is only ever called
// off the GUI thread; answers come back on it.
#pragma once

#include <functional>
#include <optional>

#include <QMap>
#include <QObject>
#include <QString>

#include "core/base/secret.h"

namespace vendrel {

struct PromptRequest;
class SecretGate;

namespace SavedSecrets {

using Settings = QMap<QString, QString>;

// The account whose saved secret could answer `prompt` in a session with
// `settings`, `user` the name typed in this run: KeychainStore's account
// rules, and no server prompt of a session that goes through a jump host
// (the hop's own server prompts look just like the target's).
std::optional<QString> account(const PromptRequest &prompt, const Settings &settings,
                               const std::optional<QString> &user);

// Whether the session reaches its server through an SSH jump host.
bool hasJumpHost(const Settings &settings);

// The text the owner check shows before this prompt's secret is read.
QString unlockReason(const PromptRequest &prompt, const Settings &settings);

// The saved secret of `account`: none when there is no item (the gate is
// not asked then), the gate refused, or the read failed. `done` runs on
// `context`'s thread and not at all once `context` is gone.
void fetch(const QString &account, const QString &reason, const QObject *context,
           std::function<void(std::optional<Secret>)> done, SecretGate *gate = nullptr);

// Stores `secret` under `account`; `done(true)` on success.
void save(const QString &account, const Secret &secret, const QObject *context,
          std::function<void(bool)> done);

} // namespace SavedSecrets
} // namespace vendrel
