// What the OpenSSH configuration reader asks of the file system, behind an
// interface so that tests can make a folder fail to list. Paths are
// absolute; symbolic links are followed as the system presents them.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace vendrel {

class SSHConfigFileSystem {
public:
    enum class Kind { missing, folder, other };

    virtual ~SSHConfigFileSystem() = default;

    // What is at `path` (after following links); `other` is anything that
    // is not a folder: a regular file, a FIFO, a device, a socket.
    virtual Kind kind(const QString &path) const = 0;
    // The names in `folder`, hidden ones included, without "." and "..";
    // nothing when it cannot be listed.
    virtual std::optional<QStringList> list(const QString &folder) const = 0;
    // The whole content as UTF-8 text; nothing unless `path` is a regular
    // file of at most kMaxFileBytes that is valid UTF-8.
    virtual std::optional<QString> readText(const QString &path) const = 0;
    // The user's home folder, where "~" points.
    virtual QString homePath() const = 0;

    // Far above any real configuration, and small enough that a stray
    // Include of a big file costs little.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
};

// The real file system; the home folder is $HOME (QDir::homePath()).
class LocalSSHConfigFileSystem : public SSHConfigFileSystem {
public:
    Kind kind(const QString &path) const override;
    std::optional<QStringList> list(const QString &folder) const override;
    std::optional<QString> readText(const QString &path) const override;
    QString homePath() const override;
};

} // namespace vendrel
