/*
 * Turns a session phase into short text: the bare word for its kind, with the message in brackets
 * added only for a failed phase.
 */
#include "app/sftp/model/sftp_browser_types.h"

namespace vendrel {

const char *sftpPhaseKindName(SftpPhase::Kind kind) {
    switch (kind) {
    case SftpPhase::Kind::idle:
        return "idle";
    case SftpPhase::Kind::connecting:
        return "connecting";
    case SftpPhase::Kind::ready:
        return "ready";
    case SftpPhase::Kind::ended:
        return "ended";
    case SftpPhase::Kind::failed:
        return "failed";
    }
    // Reached only by a value outside the enumerators. Without a default label, compilers can warn
    // when a new kind lacks its case.
    return "?";
}

QString SftpPhase::name() const {
    const QString base = QString::fromLatin1(sftpPhaseKindName(kind));
    if (kind != Kind::failed)
        return base;
    return base + QLatin1Char('(') + message + QLatin1Char(')');
}

} // namespace vendrel
