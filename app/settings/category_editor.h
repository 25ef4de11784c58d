// The card that edits one settings category inside a settings map its
// caller owns (a saved session, the default settings, one window's copy):
// every setting of the category that applies to the session's protocol,
// each with the editor of its kind, writing only what differs from the
// inherited value. The editor saves nothing itself; its caller does, in
// the overrides binding's write.
//
// Rows are made once per shape and kept: a write updates the fields in
// place (typing keeps the focus and the caret), and a change of protocol
// shows and hides whole rows in the same turn.
#pragma once

#include <QHash>
#include <QList>
#include <QWidget>

#include "app/settings/category_fields.h"
#include "app/settings/model/category_editor_model.h"

class QCheckBox;

namespace vendrel {

class SettingsCard;
class SettingsToggleGrid;

class SettingsCategoryEditor : public QWidget {
    Q_OBJECT
public:
    SettingsCategoryEditor(const SettingCategory &category, SettingsMapBinding overrides, SettingsMap inherited,
                           QWidget *parent = nullptr);
    ~SettingsCategoryEditor() override;

    SettingsCategoryEditorModel &model() { return model_; }
    void setInherited(SettingsMap inherited);
    // The saved session the key menu's generate and install sheets offer
    // as the server to install a key on (none by default).
    void setInstallTarget(std::optional<SavedSession> target) { installTarget_ = std::move(target); }
    // Reads the overrides again (after a change made elsewhere).
    void refresh();

    SettingsCard *card() const { return card_; }
    // The control of a visible setting (a checkbox for a toggle); null when
    // the setting is hidden or not in this category.
    QWidget *field(const QString &key) const;
    // How many rows the card shows now.
    int visibleRowCount() const;

signals:
    // After every write through one of the card's editors.
    void edited(const QString &key);

private:
    struct Row {
        SettingsGridItem item;
        QWidget *widget = nullptr;
        QWidget *separator = nullptr;
        QHash<QString, QWidget *> fields;
        QList<std::function<void()>> refreshers;
    };
    Row *makeRow(const SettingsGridItem &item);
    StringBinding binding(const QString &key);
    void arrange(const QList<SettingsGridItem> &items);

    SettingsCategoryEditorModel model_;
    SettingsCard *card_;
    QHash<QString, Row *> rows_;
    QList<Row *> shown_;
    bool refreshing_ = false;
    std::optional<SavedSession> installTarget_;
};

} // namespace vendrel
