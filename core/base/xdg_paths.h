// Where the application keeps its files: XDG base directories, read from
// the environment at each call so that tests can point them elsewhere.
#pragma once

#include <QString>

namespace vendrel {

// $XDG_DATA_HOME/Vendrel (default ~/.local/share/Vendrel): sessions, keys,
// the helpers' state folder.
QString dataRoot();
// $XDG_DATA_HOME/Vendrel/zarvo: the helpers' ZARVODIR.
QString helperStateDir();
// $XDG_CONFIG_HOME/Vendrel (default ~/.config/Vendrel): the preferences.
QString configRoot();
// $XDG_CACHE_HOME/Vendrel (default ~/.cache/Vendrel).
QString cacheRoot();

// Makes `path` and any missing parents with mode 0700; an existing folder
// keeps its mode. Returns an empty string or the reason it failed.
QString makePrivateFolder(const QString &path);

} // namespace vendrel
