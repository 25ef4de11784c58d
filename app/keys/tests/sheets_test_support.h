// Shared by the key sheets' tests: a library in a fresh folder, waiting
// for a sheet's phase, the keyring as secret-tool sees it, the stand-in
// helper, pictures in both appearances.
#pragma once

#include <functional>
#include <ostream>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTest>

#include "app/keys/model/key_library.h"
#include "app/keys/model/keygen_service.h"
#include "app/keys/model/tests/key_fixtures.h"

class QWidget;

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace vendrel::test {

// Processes events until `done` holds or `ms` pass.
inline bool waitFor(const std::function<bool()> &done, int ms = 300000) {
    return QTest::qWaitFor(done, ms);
}

// The secret secret-tool finds for "passphrase:<path>" (empty: none).
QByteArray keyringPassphrase(const QString &keyPath);
// Returns once every keyring call made before it has reached the service
// (the keyring worker runs calls in order).
void waitForKeyringCalls();

// The stand-in helper in one of its modes; `dir` holds the files of a
// no-openssh result.
SessionProcess::Configuration standInHelper(const char *mode, const QString &dir = QString());

// ssh-keygen -y [-P passphrase] -f path: the public line, trimmed (empty
// when it failed).
QString sshPublicLine(const QString &path, const Secret &passphrase);
// The first two fields ("type base64") of a public line.
QString keyPart(const QString &publicLine);

// The application in the light or dark appearance while it lives.
class AppearanceScope {
public:
    explicit AppearanceScope(bool dark);
    ~AppearanceScope();
};

// Saves `widget` as <name>-light/-dark.png; false when nothing was drawn.
bool savePicture(QWidget &widget, const QString &name, bool dark);

// chattr +i on a path, undone when the guard goes (root ignores modes).
class Immutable {
public:
    explicit Immutable(QString path);
    ~Immutable();
    bool ok() const { return ok_; }

private:
    QString path_;
    bool ok_ = false;
};

} // namespace vendrel::test
