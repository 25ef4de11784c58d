// Shared by the key manager's server tests: the peer (key_server_peers.py:
// a throwaway user and sshd with StrictModes yes and the user's own
// ~/.ssh/authorized_keys), the user's files as root lays them out, the
// shells there are, key lines from ssh-keygen and a hidden command run
// through the built vendrel-session.
#pragma once

#include <functional>
#include <optional>
#include <ostream>

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "app/terminal/connections.h"
#include "app/terminal/model/connection_library.h"

// Readable values in failures.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os) {
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace vendrel::test {

struct ServerPeer {
    QString skip; // why the tests cannot run (empty: they can)
    int port = 0;
    int weakPort = 0; // sshd with only 3des-cbc
    QString user, home;
    uid_t uid = 0;
    gid_t gid = 0;
};
// Started once per test binary.
const ServerPeer &serverPeer();

// The shells of the table that are installed (dash, bash, tcsh, fish), as
// absolute paths; the missing ones by name in `missing`.
QStringList tableShells(QStringList *missing = nullptr);
// Sets the user's login shell (usermod -s); false when that failed.
bool setLoginShell(const QString &shell);

// Files of the user, laid out by root: owned by the user unless `asRoot`.
bool writeFileAs(const QString &path, const QByteArray &bytes, mode_t mode, bool asRoot = false);
bool makeDirAs(const QString &path, mode_t mode, bool asRoot = false);
// Removes the user's ~/.ssh (whatever is in it) and ~/keys.real.
void clearSshFolder();
std::optional<QByteArray> readBytes(const QString &path);
// Permission bits, or -1 when the path does not exist (lstat).
int modeOf(const QString &path);
uid_t ownerOf(const QString &path);
// Entries of a folder, hidden ones too.
QStringList entriesOf(const QString &folder);
// Files directly in /tmp owned by `uid`.
QStringList tmpFilesOf(uid_t uid);

// A new Ed25519 key by ssh-keygen in `folder` (no passphrase): the private
// file, and its public line "ssh-ed25519 <base64> <comment>".
struct SshKey {
    QString path;
    QString type, base64;
};
SshKey sshKeygen(const QString &folder, const QString &name);

// What a connection library gives the registry: the session's own settings.
class PlainLibrary final : public ConnectionLibrary {
public:
    SettingsMap effectiveSettings(const SavedSession &session) const override { return session.settings; }
    const DefaultSettings &defaults() const override { return defaults_; }

private:
    DefaultSettings defaults_;
};

// The peer's user over password login (the password answered from the
// test secrets, the host key accepted).
SavedSession peerSession(const QString &name = QStringLiteral("peer"));

// One hidden run through the registry, waited for; answers the password
// prompt and the host key itself.
struct RunOutcome {
    bool completed = false;
    bool success = false;
    QString message;
    std::optional<QString> hit;
    bool sawMarker = false;
    int prompts = 0;
};
// Without `answerPassword` a prompt is cancelled and counted.
RunOutcome runHidden(Connections &registry, const SavedSession &session, const QString &command,
                     const QString &marker, bool answerPassword = true);

} // namespace vendrel::test
