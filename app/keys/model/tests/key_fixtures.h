// Shared pieces of the key model's tests: running tools (ssh-keygen, the
// key helper through KeygenService), the run's test passphrases, files in
// the test's own state folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/keys/model/keygen_service.h"
#include "core/base/secret.h"
#include "tests/support/qt/test_tools.h"

namespace vendrel::test {

bool haveSshKeygen();

// A fresh folder under the test's state folder (emptied when it exists).
QString freshFolder(const QString &name);
QByteArray readAll(const QString &path);
void writeFile(const QString &path, const QByteArray &data);
// `stat -c %a`.
QString modeOf(const QString &path);

// ssh-keygen -t type [-b bits] -C comment -N passphrase -f path; the .pub
// beside it. False when it failed.
bool sshKeygen(const QString &path, const QString &type, int bits, const QString &comment,
               const Secret &passphrase);
// The SHA256 field of `ssh-keygen -l -E sha256 -f path`.
QString sshFingerprint(const QString &path);

// Waits (with a deadline) for the job to finish.
bool waitFinished(KeygenJob *job, int ms = 300000);
// Runs a generate job to the end; its result, or an empty one on failure
// (with a test failure).
KeygenResult generateKey(KeygenService::Variant variant, const QString &comment,
                         const Secret &passphrase, std::uint8_t formatVersion);

inline QByteArray bytes(const Secret &s) { return QByteArray(s.view().data(), qsizetype(s.size())); }

} // namespace vendrel::test
