/*
 * Fills two combo boxes and keeps each in step with a binding the caller owns. A user's choice
 * raises activated, whose handler writes the entry's data through the binding and then calls
 * refresh(), which reads the binding back and selects the matching entry. Reading back means the
 * box shows what was really stored.
 */
#include "app/common/settings_pickers.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFontDatabase>

#include "app/common/theme.h"

namespace vendrel {
namespace {

void applyWidth(QComboBox *box, std::optional<int> width) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToContentsOnFirstShow);
    if (width) {
        box->setMaximumWidth(*width);
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    } else {
        box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

// Signals are held back so that showing a stored value does not reach listeners of
// currentIndexChanged as a change.
void showValue(QComboBox *box, const QString &value) {
    QSignalBlocker block(box);
    // -1: nothing chosen, the stored value stays untouched.
    box->setCurrentIndex(box->findData(value));
}

} // namespace

SettingsMenuPicker::SettingsMenuPicker(StringBinding selection, QList<PickerOption> options, std::optional<int> width,
                                       QWidget *parent)
    : QComboBox(parent), selection_(std::move(selection)) {
    setFont(theme::kitFont(12.5));
    for (const PickerOption &o : options)
        addItem(o.label, o.value);
    applyWidth(this, width);
    refresh();
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && selection_)
            selection_.set(itemData(index).toString());
        refresh();
    });
}

void SettingsMenuPicker::refresh() {
    if (selection_)
        showValue(this, selection_.get());
}

const QStringList &SettingsFontPicker::monospacedFamilies() {
    static const QStringList families = [] {
        QStringList list;
        for (const QString &family : QFontDatabase::families())
            if (QFontDatabase::isFixedPitch(family) && !QFontDatabase::isPrivateFamily(family))
                list.append(family);
        // QString's operator< compares UTF-16 code units, which orders
        // these names as their code points do.
        std::sort(list.begin(), list.end());
        // unique() drops only neighbouring duplicates, so it relies on the sort above.
        list.erase(std::unique(list.begin(), list.end()), list.end());
        return list;
    }();
    return families;
}

SettingsFontPicker::SettingsFontPicker(StringBinding selection, std::optional<int> width, QWidget *parent)
    : QComboBox(parent), selection_(std::move(selection)) {
    setFont(theme::kitFont(12.5));
    applyWidth(this, width);
    refresh();
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && selection_)
            selection_.set(itemData(index).toString());
        // Comes after the write: refresh() rebuilds the entries, and index may then name another
        // family.
        refresh();
    });
}

void SettingsFontPicker::refresh() {
    const QString current = selection_ ? selection_.get() : QString();
    // Covers clear() and the first addItem(), which both move the current index; the blocker
    // inside showValue() leaves signals blocked when it ends.
    QSignalBlocker block(this);
    clear();
    addItem(QCoreApplication::translate("SettingsFontPicker", "System monospaced"), QString());
    // A copy, so that prepending the missing name leaves the shared list as it was.
    QStringList names = monospacedFamilies();
    // A family not installed (or not fixed-pitch) still shows as chosen.
    if (!current.isEmpty() && !names.contains(current))
        names.prepend(current);
    for (const QString &name : names) {
        addItem(name, name);
        QFont face(name);
        // 12 * 72 / 96 gives 9 points, the size of 12 pixels at 96 dpi.
        face.setPointSizeF(12 * 72.0 / 96.0);
        setItemData(count() - 1, face, Qt::FontRole);
    }
    showValue(this, current);
}

} // namespace vendrel
