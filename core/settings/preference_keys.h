// The application's preference keys: one row per key with its type and its
// value when nothing is stored. Adding a preference is one constant and one
// row of the catalogue (preference_keys.cpp).
#pragma once

#include <QAnyStringView>

#include <span>

namespace vendrel {

enum class PreferenceType {
    Bool,        // "true" / "false"
    Int,         // a decimal integer
    Double,      // a finite number; times are seconds since 1970-01-01 UTC
    String,
    StringList,
    Bytes,       // opaque bytes (encoded JSON documents, tokens)
    Map,         // a JSON object of key to value, read as a QVariantMap
};

struct PreferenceKey {
    const char *name;
    PreferenceType type;
    // The value when the key is absent or holds a value of another type, in
    // the stored text form ("true", "15", "system"); empty for empty.
    const char *fallback;
};

namespace prefs {
// Appearance, icon, language.
inline constexpr char kThemeMode[] = "themeMode";
inline constexpr char kAppIcon[] = "appIcon";
inline constexpr char kAppleLanguages[] = "AppleLanguages";
// Update checker.
inline constexpr char kUpdatePolicy[] = "updatePolicy";
inline constexpr char kUpdateFrequency[] = "updateFrequency";
inline constexpr char kLastUpdateCheckAt[] = "lastUpdateCheckAt";
inline constexpr char kSnoozedUpdateVersion[] = "snoozedUpdateVersion";
// Application lock.
inline constexpr char kAppLockEnabled[] = "AppLock.Enabled";
inline constexpr char kAppLockLockOnLaunch[] = "AppLock.LockOnLaunch";
inline constexpr char kAppLockIdleMinutes[] = "AppLock.IdleMinutes";
// Settings pages, library, snippets, SFTP.
inline constexpr char kSettingsNavCategory[] = "settingsNavCategory";
inline constexpr char kCollapsedSettingCategories[] = "collapsedSettingCategories";
inline constexpr char kKnownTags[] = "knownTags";
inline constexpr char kSnippets[] = "snippets";
inline constexpr char kSftpHistoryCollapsed[] = "sftpHistoryCollapsed";
// Cloud sync's own state.
inline constexpr char kICloudSyncEnabled[] = "iCloudSyncEnabled";
inline constexpr char kICloudLastSyncAt[] = "iCloudLastSyncAt";
inline constexpr char kICloudPrefsDirty[] = "iCloudPrefsDirty";
inline constexpr char kICloudPrefsChangedAt[] = "iCloudPrefsChangedAt";
inline constexpr char kICloudZoneToken[] = "iCloudZoneToken";
inline constexpr char kICloudPendingSessionDeletions[] = "iCloudPendingSessionDeletions";
// Each pending deletion's time (UUID text to seconds since 1970), beside the list.
inline constexpr char kICloudPendingSessionDeletionTimes[] = "iCloudPendingSessionDeletionTimes";
inline constexpr char kICloudRestoreUsed[] = "iCloudRestoreUsed";
// The user's sync server (a WebDAV URL) and user name; the password is in
// the keyring under "sync:" + the URL, never here.
inline constexpr char kSyncServerURL[] = "SyncServerURL";
inline constexpr char kSyncUser[] = "SyncUser";
} // namespace prefs

// Every key the application stores, in one table.
std::span<const PreferenceKey> preferenceCatalogue();
// The catalogue's row for `name`, or nullptr for a key it does not list.
const PreferenceKey *findPreference(QAnyStringView name);

} // namespace vendrel
