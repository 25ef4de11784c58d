// The kit's pop-up pickers: one over a list of value/label options, one over
// the installed fixed-pitch font families. Both show the bound selection
// and write the chosen entry's value through the binding; a selection that
// matches no entry stays as it is, the menu showing nothing chosen.
#pragma once

#include <optional>

#include <QComboBox>
#include <QList>
#include <QString>
#include <QStringList>

#include "app/common/settings_blocks.h"

namespace vendrel {

struct PickerOption {
    QString value;
    QString label; // as shown (already in the user's language)
};

class SettingsMenuPicker : public QComboBox {
    Q_OBJECT
public:
    // At most `width` wide when given, else free to fill the width.
    SettingsMenuPicker(StringBinding selection, QList<PickerOption> options, std::optional<int> width = {},
                       QWidget *parent = nullptr);
    // Shows the binding's current value again.
    void refresh();

private:
    StringBinding selection_;
};

class SettingsFontPicker : public QComboBox {
    Q_OBJECT
public:
    SettingsFontPicker(StringBinding selection, std::optional<int> width = {}, QWidget *parent = nullptr);
    // Rebuilds the entries for the binding's current value.
    void refresh();

    // The installed fixed-pitch families in code-point order; looked up once
    // per process (fonts installed later show after a restart).
    static const QStringList &monospacedFamilies();

private:
    StringBinding selection_;
};

} // namespace vendrel
