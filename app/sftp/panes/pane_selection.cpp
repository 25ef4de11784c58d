/*
 * Turns each click into a new key set and anchor: a plain click replaces both, Ctrl toggles one
 * key, and Shift takes the run from the anchor.
 */
#include "app/sftp/panes/pane_selection.h"

namespace vendrel {

void SftpPaneSelection::click(const QString &key, const QStringList &listed,
                              Qt::KeyboardModifiers modifiers) {
    if (key == QLatin1String(".."))
        return;
    const qsizetype at = listed.indexOf(key);
    if (at < 0)
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const qsizetype from = shift && anchor_ ? listed.indexOf(*anchor_) : -1;
    // The anchor stays put: with a, b, c, d listed and anchor b, Shift on d selects b to d, and
    // Shift on a then selects a and b.
    if (from >= 0) {
        QSet<QString> range;
        for (qsizetype i = std::min(at, from); i <= std::max(at, from); ++i)
            if (listed[i] != QLatin1String(".."))
                range.insert(listed[i]);
        if (ctrl)
            keys_.unite(range);
        else
            keys_ = std::move(range);
        return;
    }
    if (ctrl) {
        if (keys_.remove(key))
            return;
        keys_.insert(key);
        anchor_ = key;
        return;
    }
    keys_ = {key};
    anchor_ = key;
}

void SftpPaneSelection::clear() {
    keys_.clear();
    anchor_.reset();
}

} // namespace vendrel
