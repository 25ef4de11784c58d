// "installs.json": the install records as a compact JSON array, one object
// per record ("fingerprint", "sessionID" (upper-case UUID, left out when
// absent), "user", "host", "port", "installedAt" (seconds since 2001)).
#pragma once

#include <optional>

#include <QByteArray>
#include <QList>

#include "app/keys/model/managed_key.h"

namespace vendrel {

QByteArray encodeInstallRecords(const QList<KeyInstallRecord> &records);
// Nothing when the text is not such an array or any element lacks a
// required member or has one of the wrong type.
std::optional<QList<KeyInstallRecord>> decodeInstallRecords(const QByteArray &json);

} // namespace vendrel
