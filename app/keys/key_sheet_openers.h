// How the key sheets open the sheets of other parts of the key manager:
// the install sheet is registered here by the code that builds it, so the
// ready panel needs no link to it. The application registers
// InstallKeySheet (registerInstallKeySheet); where nothing is registered
// (tests that build a key sheet alone) each request is recorded instead.
#pragma once

#include <functional>
#include <optional>

#include <QList>

#include "app/keys/model/managed_key.h"
#include "core/sessions/saved_session.h"

class QWidget;

namespace vendrel {

struct InstallSheetRequest {
    QWidget *over = nullptr; // the sheet it opens on top of
    ManagedKey key;
    std::optional<SavedSession> initialTarget;
};

using InstallSheetOpener = std::function<void(const InstallSheetRequest &)>;

// Replaces the opener (an empty one brings recording back).
void setInstallSheetOpener(InstallSheetOpener opener);
void openInstallSheet(const InstallSheetRequest &request);
// The requests recorded while no opener was registered, oldest first.
const QList<InstallSheetRequest> &recordedInstallRequests();
void clearRecordedInstallRequests();

} // namespace vendrel
