#include "core/sessions/quick_connect.h"

#include "core/base/command_line_target.h"

namespace vendrel {

// The quick-connect field and the command line's target read one syntax;
// the reader lives in core/base so that the command line needs nothing above
// it.
std::optional<QuickConnect> QuickConnect::parse(const QString &input) {
    const std::optional<CommandLineTarget> target = parseCommandLineTarget(input);
    if (!target)
        return std::nullopt;
    QuickConnect result;
    result.user = target->user;
    result.host = target->host;
    result.port = target->port;
    result.forcesSSH = target->forcesSSH;
    return result;
}

SettingsMap QuickConnect::settings() const {
    CommandLineTarget target;
    target.user = user;
    target.host = host;
    target.port = port;
    target.forcesSSH = forcesSSH;
    return target.settings();
}

} // namespace vendrel
