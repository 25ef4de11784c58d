// One shell command run on a saved session's server over a connection of
// its own: the session's helper settings with the command as
// "RemoteCommand" and no terminal ("NoPTY"). The command is a /bin/sh
// script; sshd hands it to the account's login shell, so it is wrapped in
// a form that sh, bash, zsh, fish, csh and tcsh all pass on to /bin/sh
// unchanged.
#pragma once

#include <QString>

#include "core/sessions/settings_map.h"

namespace vendrel::CommandRun {

// `script` for /bin/sh whatever the login shell: the script's bytes as
// printf octal escapes inside one pair of single quotes, with no quote,
// backslash pair, "!" or "$" left for the login shell to read.
QString portableCommand(const QString &script);

// `helperSettings` with RemoteCommand = portableCommand(script) and
// NoPTY = "1".
SettingsMap settings(SettingsMap helperSettings, const QString &script);

} // namespace vendrel::CommandRun
