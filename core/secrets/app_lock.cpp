#include "core/secrets/app_lock.h"

#include "core/settings/preferences.h"

#include <algorithm>

namespace vendrel {

AppLockSettings AppLockStore::load() const {
    // Preferences reads a value that is not of the key's type as absent,
    // which gives the catalogue's default: false, true and 15.
    AppLockSettings s;
    s.enabled = preferences_.boolValue(prefs::kAppLockEnabled);
    s.lockOnLaunch = preferences_.boolValue(prefs::kAppLockLockOnLaunch);
    const int idle = preferences_.intValue(prefs::kAppLockIdleMinutes);
    const auto &choices = AppLockSettings::idleChoices;
    s.idleMinutes = std::find(choices.begin(), choices.end(), idle) != choices.end()
                        ? idle
                        : AppLockSettings{}.idleMinutes;
    return s;
}

QString AppLockStore::save(const AppLockSettings &settings) {
    QString error = preferences_.setBool(prefs::kAppLockEnabled, settings.enabled);
    const QString second = preferences_.setBool(prefs::kAppLockLockOnLaunch, settings.lockOnLaunch);
    const QString third = preferences_.setInt(prefs::kAppLockIdleMinutes, settings.idleMinutes);
    if (error.isEmpty())
        error = second;
    if (error.isEmpty())
        error = third;
    return error;
}

} // namespace vendrel
