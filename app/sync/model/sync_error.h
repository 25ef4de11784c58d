// The failure of a sync request: a numeric code from the one table the
// engine decides retries by, a text for the user, and the server's
// Retry-After when it gave one.
#pragma once

#include <optional>

#include <QString>

namespace vendrel {

enum class SyncErrorCode : int {
    InternalError = 1,       // an unreadable reply, a refused configuration
    NetworkUnavailable = 3,  // no network, the host name did not resolve
    NetworkFailure = 4,      // refused, reset, timed out
    ServiceUnavailable = 6,  // 503
    RequestRateLimited = 7,  // 429
    NotAuthenticated = 9,    // 401
    PermissionFailure = 10,  // 403
    UnknownItem = 11,        // 404 on a record
    ServerRecordChanged = 14,  // 412: another machine wrote the record first
    ChangeTokenExpired = 21,   // a token we cannot read
    ZoneBusy = 23,             // 423
    QuotaExceeded = 25,        // 507
    ZoneNotFound = 26,         // the collection is gone
    ZoneDeleted = 28,          // the collection was removed by the user
};

struct SyncError {
    SyncErrorCode code = SyncErrorCode::InternalError;
    QString text;
    std::optional<double> retryAfter;  // seconds

    // The error with its code's own text.
    static SyncError make(SyncErrorCode code, std::optional<double> retryAfter = std::nullopt);
    static SyncError make(SyncErrorCode code, const QString &text) { return {code, text, std::nullopt}; }
    // The code's own text, translated.
    static QString defaultText(SyncErrorCode code);

    int number() const { return int(code); }
    // "[code] text", the form the engine publishes.
    QString lastErrorText() const;

    friend bool operator==(const SyncError &, const SyncError &) = default;
};

} // namespace vendrel
