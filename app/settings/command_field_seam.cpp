/*
 * Decides which settings are edited as commands and makes the field for them. An installed factory
 * takes precedence over the terminal's field; it is kept in a function-local static, so it applies
 * process-wide to later calls of make() and leaves existing fields alone.
 */
#include "app/settings/command_field_seam.h"

#include "app/terminal/command_input.h"

namespace vendrel {
namespace {
CommandFieldFactory &installed() {
    static CommandFieldFactory factory;
    return factory;
}
} // namespace

namespace commandfield {

bool isCommandKey(const QString &key) {
    return key == QLatin1String("RemoteCommand") || key == QLatin1String("ProxyTelnetCommand") ||
           key == QLatin1String("Vendrel.StartupCommand");
}

void setFactory(CommandFieldFactory factory) { installed() = std::move(factory); }

BoundField make(StringBinding value, QWidget *parent) {
    if (installed())
        return installed()(std::move(value), parent);
    auto *field = new CommandField(std::move(value), parent);
    return {field, [field] { field->refresh(); }};
}

} // namespace commandfield

} // namespace vendrel
