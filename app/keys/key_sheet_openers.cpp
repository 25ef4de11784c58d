/*
 * Routes a request to the registered opener, or appends it to a list while none is set; both live
 * in function-local statics, created on first use and shared by the whole program.
 */
#include "app/keys/key_sheet_openers.h"

namespace vendrel {
namespace {

InstallSheetOpener &opener() {
    static InstallSheetOpener o;
    return o;
}

QList<InstallSheetRequest> &recorded() {
    static QList<InstallSheetRequest> r;
    return r;
}

} // namespace

void setInstallSheetOpener(InstallSheetOpener o) { opener() = std::move(o); }

void openInstallSheet(const InstallSheetRequest &request) {
    if (opener())
        opener()(request);
    else
        recorded().append(request);
}

const QList<InstallSheetRequest> &recordedInstallRequests() { return recorded(); }

void clearRecordedInstallRequests() { recorded().clear(); }

} // namespace vendrel
