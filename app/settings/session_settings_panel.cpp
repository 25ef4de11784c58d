/*
 * Joins a navigation sidebar to the category editors over one settings map that the caller owns.
 * The navigation asks the factory lambda for a page when the selected entry changes; edits on a
 * category page go through a wrapped binding to the owner, and the entries are then worked out
 * again from the protocol. Pages are replaced as the selection moves, so values such as inherited_
 * and installTarget_ are kept here and handed to each new editor.
 */
#include "app/settings/session_settings_panel.h"

#include <QVBoxLayout>

#include "app/settings/category_editor.h"
#include "app/settings/settings_nav_layout.h"
#include "core/settings/preference_keys.h"

namespace vendrel {

SessionSettingsPanel::SessionSettingsPanel(Preferences &preferences, SettingsMapBinding overrides,
                                           SettingsMap inherited, QList<CallerPage> callerPages, QWidget *parent)
    : SessionSettingsPanel(SettingsNavLayout::preferenceSelection(
                               preferences, QString::fromLatin1(prefs::kSettingsNavCategory)),
                           std::move(overrides), std::move(inherited), std::move(callerPages), parent) {
    // nav_ exists once the delegated constructor has finished, so following the preference is set
    // up here.
    nav_->followPreference(preferences, QString::fromLatin1(prefs::kSettingsNavCategory));
}

SessionSettingsPanel::SessionSettingsPanel(StringBinding selection, SettingsMapBinding overrides,
                                           SettingsMap inherited, QList<CallerPage> callerPages, QWidget *parent)
    : QWidget(parent), overrides_(std::move(overrides)), inherited_(std::move(inherited)),
      callerPages_(std::move(callerPages)) {
    // Every write goes on to the owner, then the entries follow the protocol.
    const SettingsMapBinding through{overrides_.get, [this](const SettingsMap &map) {
                                         // The owner is written first because updateItems() reads
                                         // the protocol back from the map. It may also replace the
                                         // page that made this write, which the navigation deletes
                                         // one event-loop turn later.
                                         overrides_.set(map);
                                         updateItems();
                                     }};
    nav_ = new SettingsNavLayout(
        std::move(selection),
        [this, through](const SettingsNavItem &item) -> QWidget * {
            // Caller pages are searched first, so one sharing an id with a category wins. A page
            // without a make function gives null, which shows as an empty page.
            for (const CallerPage &page : callerPages_)
                if (page.item.id == item.id)
                    return page.make ? page.make() : nullptr;
            for (const SettingCategory &category : SettingCategory::all()) {
                if (category.id == item.id) {
                    // The editor is made without a parent; the navigation puts it in the page's
                    // layout, which gives it one.
                    auto *editor = new SettingsCategoryEditor(category, through, inherited_);
                    editor->setInstallTarget(installTarget_);
                    connect(editor, &SettingsCategoryEditor::edited, this, &SessionSettingsPanel::edited);
                    return editor;
                }
            }
            return nullptr;
        },
        this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nav_);
    // The entries are set after nav_ is assigned, since updateItems() works through that pointer.
    updateItems();
}

QString SessionSettingsPanel::protocol() const {
    const SettingsMap map = overrides_.get();
    // An override that is present wins even if its text is empty; without one the inherited value
    // counts, then "ssh". The map is a local so the iterator stays valid.
    if (auto it = map.constFind(QStringLiteral("Protocol")); it != map.cend())
        return *it;
    return inherited_.value(QStringLiteral("Protocol"), QStringLiteral("ssh"));
}

void SessionSettingsPanel::updateItems() {
    QList<SettingsNavItem> items;
    for (const CallerPage &page : callerPages_)
        items.append(page.item);
    // hidden_ filters the categories but not the caller's pages above.
    for (const SettingsNavItem &item : SettingsNavItem::items(protocol()))
        if (!hidden_.contains(item.id))
            items.append(item);
    nav_->setItems(items);
}

void SessionSettingsPanel::setHiddenCategories(QStringList ids) {
    hidden_ = std::move(ids);
    updateItems();
}

SettingsCategoryEditor *SessionSettingsPanel::editor() const {
    return qobject_cast<SettingsCategoryEditor *>(nav_->content());
}

void SessionSettingsPanel::setInherited(SettingsMap inherited) {
    inherited_ = std::move(inherited);
    // The current editor is updated before updateItems(), which can replace it if the inherited
    // protocol changed.
    if (SettingsCategoryEditor *e = editor())
        e->setInherited(inherited_);
    updateItems();
}

void SessionSettingsPanel::setInstallTarget(std::optional<SavedSession> target) {
    installTarget_ = std::move(target);
    if (SettingsCategoryEditor *e = editor())
        e->setInstallTarget(installTarget_);
}

void SessionSettingsPanel::refresh() {
    // Here the entries come first, so that editor() finds the page that remains after any switch.
    updateItems();
    if (SettingsCategoryEditor *e = editor())
        e->refresh();
}

SessionSettingsPanelFactory sessionSettingsPanelFactory(Preferences &preferences) {
    // The factory keeps a pointer, so the preferences must outlive it and the panels it makes.
    Preferences *prefs = &preferences;
    return [prefs](SettingsMapBinding overrides, SettingsMap inherited, QWidget *parent) -> QWidget * {
        return new SessionSettingsPanel(*prefs, std::move(overrides), std::move(inherited), {}, parent);
    };
}

} // namespace vendrel
