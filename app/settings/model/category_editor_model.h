// The logic of one category's card in the settings editor, without
// widgets: which settings show for the session's protocol, how they are
// grouped into the card's rows, what each one shows, and how a value is
// written into the caller's overrides so that only what differs from the
// inherited value is kept.
//
// The model keeps no copy of the settings: every call reads the overrides
// through the caller's binding and the inherited map afresh, and every
// write hands the whole changed map back through the binding.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>

#include "core/sessions/settings_map.h"
#include "core/settings/setting_catalogue.h"

namespace vendrel {

// The caller's settings map, read and written whole.
struct SettingsMapBinding {
    std::function<SettingsMap()> get;
    std::function<void(const SettingsMap &)> set;
    explicit operator bool() const { return get && set; }
};

// One row of a category's card.
struct SettingsGridItem {
    enum Type {
        Pair,    // one setting, or two side by side
        Toggles, // a run of on/off settings as one grid
        Full,    // a map or string list over the whole width
    };
    Type type = Pair;
    QList<const SettingSpec *> specs; // Pair: one or two; Toggles: the run; Full: one

    // The keywords joined by ",", which names the row as long as it holds
    // the same settings.
    QString identity() const;
    friend bool operator==(const SettingsGridItem &a, const SettingsGridItem &b) {
        return a.type == b.type && a.specs == b.specs;
    }
};

class SettingsCategoryEditorModel {
public:
    // `category` must outlive the model (the catalogue's categories do).
    SettingsCategoryEditorModel(const SettingCategory &category, SettingsMapBinding overrides,
                                SettingsMap inherited);

    const SettingCategory &category() const { return *category_; }
    SettingsMap overrides() const { return overrides_.get(); }
    const SettingsMapBinding &overridesBinding() const { return overrides_; }
    const SettingsMap &inherited() const { return inherited_; }
    void setInherited(SettingsMap inherited) { inherited_ = std::move(inherited); }

    // The override of Protocol, else the inherited one, else "ssh".
    QString protocol() const;
    // The override, else the inherited value, else the setting's fallback.
    QString value(const SettingSpec &spec) const;
    QString value(const QString &key) const;
    // Shown for the session's protocol: no protocol set, or one holding it.
    bool isVisible(const SettingSpec &spec) const;
    QList<const SettingSpec *> visibleSpecs() const;
    // The card's rows for the visible settings, in catalogue order.
    QList<SettingsGridItem> gridItems() const;

    // Writes `value` for `key`: a catalogue setting whose new value equals
    // what it would inherit loses its override, anything else is stored
    // (a keyword the catalogue lacks always). A change of Protocol moves a
    // port that still shows the old protocol's default to the new one's.
    void setValue(const QString &value, const QString &key);

    // The string binding of one setting: its effective value, written
    // through setValue().
    std::function<QString()> reader(const QString &key) const;
    std::function<void(const QString &)> writer(const QString &key);

    // The hint under a setting's row; empty for none.
    static QString hint(const QString &key);

    // The rows of any list of visible settings (for tests and callers that
    // filter themselves).
    static QList<SettingsGridItem> gridItems(const QList<const SettingSpec *> &visible);

private:
    // The inherited value, else the catalogue fallback.
    QString baseline(const SettingSpec &spec) const;
    void write(SettingsMap &map, const QString &value, const QString &key) const;

    const SettingCategory *category_;
    SettingsMapBinding overrides_;
    SettingsMap inherited_;
};

} // namespace vendrel
