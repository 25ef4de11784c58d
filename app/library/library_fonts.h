// The monospaced system font at a size in device-independent pixels, the
// companion of theme::kitFont for the sidebar's figures and hosts.
#pragma once

#include <QFont>
#include <QFontDatabase>

namespace vendrel::library {

inline QFont monoFont(qreal size, QFont::Weight weight = QFont::Normal) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(size * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

} // namespace vendrel::library
