// Forwarded ports as the settings editor edits them, and their text form in
// the PortForwardings setting: one ZarvoMap item per forwarding, the key
// being the address family ("", "4" or "6"), the kind letter and the
// source, the value the destination (empty for a dynamic forwarding), as
// in "4L8080=192.0.2.5:80,D1080=".
#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringView>

namespace vendrel {

struct PortForwarding {
    enum class Kind { local, remote, dynamic };

    // "4" IPv4 only, "6" IPv6 only, "" either.
    QString addressFamily;
    Kind kind = Kind::local;
    // A port, or a bind address, ":" and a port.
    QString source;
    // Host, ":" and port; empty for a dynamic forwarding.
    QString destination;

    // The item key it is written under: family, kind letter, source.
    QString id() const;

    // "L", "R" or "D"; kindFromLetter() gives nothing for any other text.
    static QString letter(Kind kind);
    static std::optional<Kind> kindFromLetter(QStringView letter);

    // A port (1 to 65535, optional sign), or a non-empty bind address, ":"
    // and such a port (split at the last ":", so ::1:8080 binds ::1).
    static bool isValidSource(QStringView text);
    // A non-empty host, ":" and a port, split at the last ":".
    static bool isValidDestination(QStringView text);
    // A complete row: a valid source, and a valid destination unless dynamic.
    static bool isValid(const PortForwarding &forwarding);

    friend bool operator==(const PortForwarding &, const PortForwarding &) = default;
};

namespace PortForwardingsCodec {

// The PortForwardings text; a dynamic forwarding's destination is not
// written, the family is written unchecked.
QString encode(const QList<PortForwarding> &forwardings);

// Never fails: items that do not read as forwardings are left out; ports
// and addresses are not checked (that is the validators' job).
QList<PortForwarding> decode(QStringView text);

} // namespace PortForwardingsCodec
} // namespace vendrel
