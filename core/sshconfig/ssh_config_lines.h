// The line syntax of OpenSSH client configurations: line breaks, "#"
// comments outside double quotes, "keyword value" or "keyword=value", a
// value wholly in double quotes losing them.
#pragma once

#include <QList>
#include <QStringView>

#include "core/sshconfig/ssh_config_mapping.h"

namespace vendrel {

// Every non-empty line of `text` as a directive, Host, Match and Include
// lines included, in order. Never fails; a line of any length or content
// gives some directive.
QList<SSHConfigDirective> readSSHConfigLines(QStringView text);

// Spaces of any width and tabs.
bool isSSHConfigBlank(QChar c);
QString trimSSHConfigBlanks(QStringView text);

} // namespace vendrel
