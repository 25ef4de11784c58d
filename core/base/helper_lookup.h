// Finding the helper programs, vendrel-session and vendrel-keygen.
#pragma once

#include <QString>

namespace vendrel {

inline constexpr const char kSessionHelper[] = "vendrel-session";
inline constexpr const char kKeygenHelper[] = "vendrel-keygen";

// The folder the helpers are taken from: $VENDREL_HELPER_DIR when set (a
// relative one from the current folder);
// otherwise the executable's own folder when the helpers sit beside it (a
// build tree, where every program lands in bin/); otherwise
// ../libexec/vendrel relative to the executable (an installed copy).
// `executableDir` defaults to the running program's folder.
QString helperDir(const QString &executableDir = QString());

// The full path of one helper in helperDir().
QString helperPath(const char *program, const QString &executableDir = QString());

} // namespace vendrel
