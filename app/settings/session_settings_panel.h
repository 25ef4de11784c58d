// The session settings as their editors show them everywhere: the
// navigation over the categories that apply to the session's protocol,
// each page a category card, all over one settings map its caller owns.
// The saved-session page, the default-settings page and a terminal
// window's change-settings sheet each make one through makeSessionSettingsPanel().
#pragma once

#include <functional>
#include <optional>

#include <QWidget>

#include "app/common/settings_blocks.h"
#include "app/settings/model/category_editor_model.h"
#include "app/settings/model/settings_nav.h"
#include "core/sessions/saved_session.h"

namespace vendrel {

class Preferences;
class SettingsNavLayout;
class SettingsCategoryEditor;

class SessionSettingsPanel : public QWidget {
    Q_OBJECT
public:
    // Entries of the caller's own before the categories (the settings
    // window's "general", say), with their pages.
    struct CallerPage {
        SettingsNavItem item;
        std::function<QWidget *()> make;
    };

    // `selection`: the selected category's id as the caller keeps it
    // (everywhere the "settingsNavCategory" preference).
    SessionSettingsPanel(StringBinding selection, SettingsMapBinding overrides, SettingsMap inherited,
                         QList<CallerPage> callerPages = {}, QWidget *parent = nullptr);
    // Over the "settingsNavCategory" preference, followed when another page
    // changes it.
    SessionSettingsPanel(Preferences &preferences, SettingsMapBinding overrides, SettingsMap inherited,
                         QList<CallerPage> callerPages = {}, QWidget *parent = nullptr);

    SettingsNavLayout *navigation() const { return nav_; }
    // The category card on the page now; null for a caller's page.
    SettingsCategoryEditor *editor() const;
    void setInherited(SettingsMap inherited);
    // Categories left out of the navigation (the session page shows
    // "session" on its own General page).
    void setHiddenCategories(QStringList ids);
    // The saved session the key menu offers to install a key on (the
    // session page's own session; none for the defaults and a window).
    void setInstallTarget(std::optional<SavedSession> target);
    // Reads the map again after a change made elsewhere.
    void refresh();

signals:
    void edited(const QString &key);

private:
    QString protocol() const;
    void updateItems();

    SettingsMapBinding overrides_;
    SettingsMap inherited_;
    QList<CallerPage> callerPages_;
    QStringList hidden_;
    SettingsNavLayout *nav_;
    std::optional<SavedSession> installTarget_;
};

// What a host of the editor hands over: the map it owns and what it
// inherits. The preferences are the application's one object.
using SessionSettingsPanelFactory =
    std::function<QWidget *(SettingsMapBinding overrides, SettingsMap inherited, QWidget *parent)>;

// A factory over the application's preferences, for the hosts that
// register the editor at start-up.
SessionSettingsPanelFactory sessionSettingsPanelFactory(Preferences &preferences);

} // namespace vendrel
