/*
 * Holds the table that gives each preference its stored type and fallback text, and finds a row by
 * exact key name.
 */
#include "core/settings/preference_keys.h"

#include <QLatin1String>

namespace vendrel {
namespace {

using T = PreferenceType;

// Each fallback must parse as its row's type under the strict reader in preferences.cpp: "15"
// gives the int 15, but "yes" in a Bool row would give readers an invalid value. Empty text works
// only for String, StringList, Bytes and Map rows.
constexpr PreferenceKey kCatalogue[] = {
    {prefs::kThemeMode, T::String, "system"},
    {prefs::kAppIcon, T::String, ""},
    {prefs::kAppleLanguages, T::StringList, ""},
    {prefs::kUpdatePolicy, T::String, "notify"},
    {prefs::kUpdateFrequency, T::String, "weekly"},
    {prefs::kLastUpdateCheckAt, T::Double, "0"},
    {prefs::kSnoozedUpdateVersion, T::String, ""},
    {prefs::kAppLockEnabled, T::Bool, "false"},
    {prefs::kAppLockLockOnLaunch, T::Bool, "true"},
    {prefs::kAppLockIdleMinutes, T::Int, "15"},
    {prefs::kSettingsNavCategory, T::String, ""},
    {prefs::kCollapsedSettingCategories, T::StringList, ""},
    {prefs::kKnownTags, T::StringList, ""},
    {prefs::kSnippets, T::Bytes, ""},
    {prefs::kSftpHistoryCollapsed, T::Bool, "false"},
    {prefs::kICloudSyncEnabled, T::Bool, "false"},
    {prefs::kICloudLastSyncAt, T::Double, "0"},
    {prefs::kICloudPrefsDirty, T::Map, ""},
    {prefs::kICloudPrefsChangedAt, T::Double, "0"},
    {prefs::kICloudZoneToken, T::Bytes, ""},
    {prefs::kICloudPendingSessionDeletions, T::StringList, ""},
    {prefs::kICloudPendingSessionDeletionTimes, T::Map, ""},
    {prefs::kICloudRestoreUsed, T::Bool, "false"},
    {prefs::kSyncServerURL, T::String, ""},
    {prefs::kSyncUser, T::String, ""},
};

} // namespace

std::span<const PreferenceKey> preferenceCatalogue() { return kCatalogue; }

// Scans the rows in order and compares case-sensitively, so "thememode" finds nothing. The result
// points into the constant table and stays valid for the life of the program.
const PreferenceKey *findPreference(QAnyStringView name) {
    for (const PreferenceKey &key : kCatalogue)
        if (QAnyStringView::equal(name, QLatin1String(key.name)))
            return &key;
    return nullptr;
}

} // namespace vendrel
