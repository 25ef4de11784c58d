/*
 * Gives the change-settings sheet a factory that builds a SessionSettingsPanel over the sheet's
 * own settings, with an empty map as what they inherit.
 */
#include "app/settings/settings_registration.h"

#include "app/settings/session_settings_panel.h"
#include "app/terminal/change_settings_sheet.h"

namespace vendrel {

void registerSettingsEditor() {
    registerChangeSettingsEditor([](const ChangeSettingsEditorContext &context, QWidget *parent) -> QWidget * {
        const Binding<ChangeSettingsEditorContext::Settings> settings = context.settings;
        // The binding is captured by value because the panel keeps writing through it after this
        // factory has returned.
        SettingsMapBinding overrides{settings.get, [settings](const SettingsMap &map) { settings.set(map); }};
        return new SessionSettingsPanel(context.category, std::move(overrides), SettingsMap(), {}, parent);
    });
}

} // namespace vendrel
