// The application icon the user picks: four images of our own, icon02
// being the one the package installs. The desktop shows an application's
// icon from its desktop entry, so a choice other than icon02 writes a
// user override of the installed entry ($XDG_DATA_HOME/applications)
// whose Icon= names the image, marked as ours; icon02 removes that
// override again, and never a file the user wrote. The running windows
// take the image at once.
#pragma once

#include <optional>

#include <QIcon>
#include <QString>
#include <QStringList>

namespace vendrel {

class Preferences;

enum class AppIconChoice { icon01, icon02, icon03, icon04 };

inline constexpr AppIconChoice kAllAppIcons[] = {AppIconChoice::icon01, AppIconChoice::icon02,
                                                 AppIconChoice::icon03, AppIconChoice::icon04};

QString appIconRaw(AppIconChoice choice);
std::optional<AppIconChoice> appIconFromRaw(const QString &raw);
// "appIcon"; icon02 when absent or unknown.
AppIconChoice currentAppIcon(const Preferences &preferences);
QString saveAppIcon(Preferences &preferences, AppIconChoice choice);
// "Matrix", "Monitor", "Outline", "Peek", translated.
QString appIconDisplayName(AppIconChoice choice);
// The image (SVG) of a choice, from the program's resources.
QString appIconResource(AppIconChoice choice);
QIcon appIconImage(AppIconChoice choice);

// Where the override goes and where the installed entry is looked for.
struct DesktopEntryPaths {
    QString userEntry;         // $XDG_DATA_HOME/applications/vendrel.desktop
    QString imageFolder;       // $XDG_DATA_HOME/Vendrel/app-icons
    QStringList installedEntries; // candidates, first existing wins

    static DesktopEntryPaths fromEnvironment();
};

// The key that marks an override as ours.
inline constexpr char kDesktopOverrideMarker[] = "X-Vendrel-AppIcon";

// Shows `choice` as the application's icon: the desktop entry override
// (logging "App icon change failed for " and the entry's path when it
// cannot be written or removed, and going on) and the windows' icon.
// Returns whether the desktop side succeeded.
bool applyAppIcon(AppIconChoice choice, const DesktopEntryPaths &paths = DesktopEntryPaths::fromEnvironment());

} // namespace vendrel
