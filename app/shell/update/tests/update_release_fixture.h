// The release side of the installer tests: the release key and a
// stranger's (tools/sign-update), a user-owned install tree, a release
// published on the local HTTPS server (make_archive.py, signed), and a
// checker over that tree with a recording quit.
#pragma once

#include "app/shell/update/tests/update_test_support.h"
#include "app/shell/update/update_checker.h"
#include "app/shell/update/update_install.h"
#include "app/shell/update/update_swap.h"
#include "core/settings/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vendrel::test {

// Spelled exactly as the name archiveUrl() appends to the base URL; a release published under
// another name would not be found by the download.
inline const QString kArchive = QStringLiteral("Vendrel-latest-linux-x86_64.tar.xz");
inline const QByteArray kOldProgram = "#!/bin/sh\necho old vendrel\n";

inline QString signTool() { return QStringLiteral(VN_SIGN_UPDATE); }

// The release key and a stranger's, made once.
struct Keys {
    QString dir, release, other, releasePublic;
};
// The static local runs the lambda on the first call and returns the same object afterwards, so
// the key publish() signs with and the key Installer is given belong to one pair for the whole
// process.
inline const Keys &keys() {
    static const Keys k = [] {
        Keys k;
        k.dir = stateDir() + QStringLiteral("/keys");
        QDir(k.dir).removeRecursively();
        QDir().mkpath(k.dir);
        k.release = k.dir + QStringLiteral("/release.pem");
        k.other = k.dir + QStringLiteral("/other.pem");
        // keygen prints the public key on standard output; trimming drops the line end before it
        // goes into the checker's configuration. The output for the other key is not kept, as that
        // key only serves as a signer.
        k.releasePublic = QString::fromLatin1(run(signTool(), {QStringLiteral("keygen"), k.release}).trimmed());
        run(signTool(), {QStringLiteral("keygen"), k.other});
        return k;
    }();
    return k;
}

// An installed tree <parent>/Vendrel/{bin/vendrel,libexec,share,manifest.json}.
inline QString makeInstall(const QString &parent) {
    const QString root = parent + QStringLiteral("/Vendrel");
    // Removes the parent and not only the tree, so staging folders left beside the tree by an
    // earlier run can't turn up in stagingLeft().
    QDir(parent).removeRecursively();
    for (const char *d : {"/bin", "/libexec/vendrel", "/share/vendrel"})
        QDir().mkpath(root + QLatin1String(d));
    writeFile(root + QStringLiteral("/bin/vendrel"), kOldProgram);
    // writeFile() creates the file without an execute bit, so the script could not be run before
    // this call.
    QFile::setPermissions(root + QStringLiteral("/bin/vendrel"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(root + QStringLiteral("/manifest.json"), R"({"appId":"vendrel","version":"1.3.9"})");
    return root;
}

// The pattern follows the folder template in UpdateInstall::start(). Those names begin with a dot,
// so without QDir::Hidden the list would come back empty even when a folder was left behind.
inline QStringList stagingLeft(const QString &parent) {
    return QDir(parent).entryList({QStringLiteral(".VendrelUpdate-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Answers inside requestQuit() itself, so the checker's reaction is complete when the call
// returns. With true the prepared swap stays pending and the checker stays busy; with false the
// swap is discarded and the checker goes idle.
struct QuitRecorder : UpdateQuitHost {
    bool answer = true;
    int asked = 0;
    void requestQuit(std::function<void(bool)> reply) override {
        ++asked;
        reply(answer);
    }
};

// The order of the members matters: root is built from parent, and the checker is declared after
// prefs, network and quit because it keeps pointers to them and must be destroyed first.
struct Installer {
    explicit Installer(const QString &name, QString key = keys().releasePublic)
        : parent(stateDir() + QStringLiteral("/install-") + name),
          root(makeInstall(parent)),
          prefs(stateDir() + QStringLiteral("/prefs-") + name + QStringLiteral(".conf")) {
        UpdateConfig c;
        c.baseUrl = QUrl(httpsUrl() + QStringLiteral("rel-") + name + QLatin1Char('/'));
        c.publicKey = std::move(key);
        c.currentVersion = QStringLiteral("1.3.9");
        c.install = InstallLocation::detect(root + QStringLiteral("/bin"));
        // A fixed clock makes the stored check time predictable: after a version file is read it
        // is 1000000.
        c.now = [] { return 1e6; };
        checker = std::make_unique<UpdateChecker>(&prefs, &network, c);
        checker->setQuitHost(&quit);
        QObject::connect(checker.get(), &UpdateChecker::installPhaseChanged, checker.get(),
                         [this] { phases.push_back(checker->installPhase()); });
    }
    // Runs install() to its end: a prepared swap, or an error.
    void install(const UpdateChecker::AvailableUpdate &update) {
        checker->install(update);
        // A refused install has already dropped busy, so the wait ends at once. A prepared one
        // stays busy, so the wait also ends when a swap is pending and the quit was requested,
        // which the checker's own timer does after 700 ms.
        ASSERT_TRUE(waitUntil([&] {
            return !checker->busy() || (PendingUpdateSwap::current && quit.asked > 0);
        }));
    }
    QString parent, root;
    Preferences prefs;
    TrustingNetwork network;
    QuitRecorder quit;
    std::unique_ptr<UpdateChecker> checker;
    std::vector<UpdateChecker::InstallPhase> phases;
};

// Serves a release under rel-<name>/: the archive (made with `appId`,
// `version` and `evil`), its signature by `signer`, and gives its offer.
inline UpdateChecker::AvailableUpdate publish(const QString &name, const QString &appId,
                                       const QString &version, const QString &evil = {},
                                       const QString &signer = keys().release,
                                       const QString &manifestVersion = {}) {
    // The same "rel-" folder that Installer puts in its base URL, so a release and an installer
    // given the same name find each other.
    const QString dir = httpsRoot() + QStringLiteral("/rel-") + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString archive = dir + QLatin1Char('/') + kArchive;
    QStringList args = {archive, QStringLiteral("--app-id"), appId, QStringLiteral("--version"), version};
    if (!evil.isEmpty())
        args << QStringLiteral("--evil") << evil;
    if (!manifestVersion.isEmpty())
        args << QStringLiteral("--manifest-version") << manifestVersion;
    run(QStringLiteral(VN_MAKE_ARCHIVE), args);
    // Signing reads the finished archive, so it has to follow make_archive.py; VERSION is read
    // only after both have run.
    run(signTool(), {QStringLiteral("sign"), QStringLiteral("--key"), signer, QStringLiteral("--version"),
                     version, archive});
    // The line holds the version and then the digest, separated by a space: "1.4.0 ab12…" gives
    // "1.4.0" as line[0] and the digest as line[1].
    const QStringList line = QString::fromUtf8(readFile(dir + QStringLiteral("/VERSION"))).trimmed().split(QLatin1Char(' '));
    return {*SemVer::parse(line[0]), line[0], line[1]};
}


} // namespace vendrel::test
