/*
 * Gives each sync error code its sentence for the user and builds the "[code] text" form. make()
 * stores the sentence from defaultText() in the error, and lastErrorText() later puts the number
 * in front of whatever text is stored. The translation therefore happens when the error is made,
 * and a later change of language does not alter it.
 */
#include "app/sync/model/sync_error.h"

#include <QCoreApplication>

namespace vendrel {

QString SyncError::defaultText(SyncErrorCode code) {
    switch (code) {
    case SyncErrorCode::NetworkUnavailable:
        return QCoreApplication::translate("SyncError", "The sync server cannot be reached: no network.");
    case SyncErrorCode::NetworkFailure:
        return QCoreApplication::translate("SyncError", "The connection to the sync server failed.");
    case SyncErrorCode::ServiceUnavailable:
        return QCoreApplication::translate("SyncError", "The sync server is unavailable right now.");
    case SyncErrorCode::RequestRateLimited:
        return QCoreApplication::translate("SyncError", "The sync server asks to slow down.");
    case SyncErrorCode::NotAuthenticated:
        return QCoreApplication::translate("SyncError", "The sync server did not accept the user name or password.");
    case SyncErrorCode::PermissionFailure:
        return QCoreApplication::translate("SyncError", "The sync server denied access.");
    case SyncErrorCode::UnknownItem:
        return QCoreApplication::translate("SyncError", "The record does not exist on the sync server.");
    case SyncErrorCode::ServerRecordChanged:
        return QCoreApplication::translate("SyncError", "The record was changed on the sync server by another computer.");
    case SyncErrorCode::ChangeTokenExpired:
        return QCoreApplication::translate("SyncError", "The saved sync position cannot be read.");
    case SyncErrorCode::ZoneBusy:
        return QCoreApplication::translate("SyncError", "The sync folder on the server is locked.");
    case SyncErrorCode::QuotaExceeded:
        return QCoreApplication::translate("SyncError", "The sync server has no space left.");
    case SyncErrorCode::ZoneNotFound:
        return QCoreApplication::translate("SyncError", "The sync folder on the server is missing.");
    case SyncErrorCode::ZoneDeleted:
        return QCoreApplication::translate("SyncError", "The sync folder on the server was removed.");
    // Shares the final return with values outside the enum. There is no default label, so
    // compilers can warn about a new code that has no text here.
    case SyncErrorCode::InternalError:
        break;
    }
    return QCoreApplication::translate("SyncError", "The sync server sent a reply that cannot be read.");
}

SyncError SyncError::make(SyncErrorCode code, std::optional<double> retryAfter) {
    // retryAfter is passed on as given; when it has a value, SyncEngine::retryDelay() puts it
    // before the code.
    return {code, defaultText(code), retryAfter};
}

QString SyncError::lastErrorText() const {
    // The text goes in with the last arg(), so a "%1" inside it is not replaced. NetworkFailure
    // gives "[4] The connection to the sync server failed."
    return QStringLiteral("[%1] %2").arg(number()).arg(text);
}

} // namespace vendrel
