// The command line's target, [ssh://][user@]host[:port], read by the same
// rules as the library window's quick-connect field. Kept here, below the
// saved-session code, so that the command line needs nothing above
// core/base.
#pragma once

#include <optional>

#include <QMap>
#include <QString>

namespace vendrel {

struct CommandLineTarget {
    QString user;           // empty when the text named none
    QString host;           // never empty, no white space; brackets removed
    std::optional<int> port; // 1 to 65535 when given
    bool forcesSSH = false; // the text began with "ssh://"

    // HostName; UserName and PortNumber when given; with "ssh://" also
    // Protocol "ssh" and PortNumber ("22" without a port).
    QMap<QString, QString> settings() const;
};

// Nothing when the text is no valid target.
std::optional<CommandLineTarget> parseCommandLineTarget(const QString &text);

} // namespace vendrel
