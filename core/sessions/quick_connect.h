// A connection target typed as one line: [ssh://][user@]host[:port].
#pragma once

#include <optional>

#include <QString>

#include "core/sessions/settings_map.h"

namespace vendrel {

struct QuickConnect {
    QString user;             // empty when the text named none
    QString host;             // never empty, no white space; without brackets
    std::optional<int> port;  // 1 to 65535
    bool forcesSSH = false;   // the text began with "ssh://" (any case)

    // Nothing when the text is no valid target. Any text is accepted as
    // input; tabs and Unicode spaces around it are trimmed, line breaks
    // are not (and so fail, as white space in the host).
    static std::optional<QuickConnect> parse(const QString &text);

    // HostName; UserName when there is a user; PortNumber when a port was
    // given; with ssh:// also Protocol "ssh" and PortNumber (the port or 22).
    SettingsMap settings() const;

    friend bool operator==(const QuickConnect &, const QuickConnect &) = default;
};

} // namespace vendrel
