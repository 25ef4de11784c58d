// SSHConfigImport: the user's OpenSSH client configuration, with the files
// its Include lines name, read into one proposed saved session per
// concrete host alias. Reads, never writes, never fails: every problem is
// in a list of the result.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "core/sshconfig/ssh_config_file_system.h"

namespace vendrel {

struct SSHConfigEntry {
    QString alias;                   // the concrete pattern of the Host line
    QMap<QString, QString> settings; // session-helper keywords; always a HostName
    QStringList unsupported;         // what was not carried over
    friend bool operator==(const SSHConfigEntry &, const SSHConfigEntry &) = default;
};

// All lists in the order the reader met their items.
struct SSHConfigParseResult {
    // One per appearance of a concrete alias in a Host line.
    QList<SSHConfigEntry> entries;
    // Host patterns with "*" or "?" or a leading "!", repeats included.
    QStringList defaultedFrom;
    // The criteria of every Match line; Match blocks are never applied.
    QStringList matchBlocks;
    // Every file an Include matched, read or not.
    QStringList includedFiles;
    // Include arguments that matched nothing (as written), matched files
    // that could not be read or lay too deep, an unreadable top file.
    QStringList failedIncludes;
    // Directives before the first Host or Match line.
    int globalDefaults = 0;
    friend bool operator==(const SSHConfigParseResult &, const SSHConfigParseResult &) = default;
};

namespace SSHConfigImport {

// Included files are read down to this depth; deeper ones are listed in
// both includedFiles and failedIncludes.
inline constexpr int kMaxIncludeDepth = 3;

// The configuration file at `path`; its relative Includes resolve against
// its own folder.
SSHConfigParseResult parseFile(const QString &path, const SSHConfigFileSystem &fs);
SSHConfigParseResult parseFile(const QString &path);

// The configuration `text`; its relative Includes resolve against the
// home folder.
SSHConfigParseResult parseText(const QString &text, const SSHConfigFileSystem &fs);
SSHConfigParseResult parseText(const QString &text);

// ".ssh/config" in the home folder of `fs`.
QString userConfigPath(const SSHConfigFileSystem &fs);

} // namespace SSHConfigImport
} // namespace vendrel
