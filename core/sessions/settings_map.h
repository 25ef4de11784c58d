// A settings map: setting keyword to text value, the vocabulary shared by
// saved sessions, default settings, the command line and the session helper.
#pragma once

#include <cstddef>

#include <QHashFunctions>
#include <QMap>
#include <QString>

namespace vendrel {

// Ordered by key, so two maps that got their entries in another order are
// equal and iterate alike.
using SettingsMap = QMap<QString, QString>;

inline std::size_t hashSettings(const SettingsMap &map, std::size_t seed = 0) {
    QtPrivate::QHashCombine combine;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        seed = combine(seed, it.key());
        seed = combine(seed, it.value());
    }
    return seed;
}

} // namespace vendrel
