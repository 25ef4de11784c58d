// The settings navigation's entries: the categories that apply to a
// session's protocol, each under one of five groups, and which entry is
// selected for a stored selection. Callers may add entries of their own
// (the settings window's "general", say); an identifier no group names
// goes under Advanced.
#pragma once

#include <optional>

#include <QList>
#include <QString>

namespace vendrel {

enum class SettingsNavGroup { identity, connection, ssh, display, advanced };

namespace settingsnav {
// The five groups in sidebar order.
const QList<SettingsNavGroup> &allGroups();
// The case name ("identity", ...), and back (exact, case-sensitive).
QString rawValue(SettingsNavGroup group);
std::optional<SettingsNavGroup> groupFromRaw(const QString &raw);
// The section title in the user's language.
QString title(SettingsNavGroup group);
SettingsNavGroup forCategory(const QString &id);
} // namespace settingsnav

struct SettingsNavItem {
    QString id;
    QString title;  // in the user's language
    QString symbol; // icon name
    SettingsNavGroup group = SettingsNavGroup::advanced;

    // The entries of the catalogue's categories that apply to `protocol`,
    // in catalogue order.
    static QList<SettingsNavItem> items(const QString &protocol);

    friend bool operator==(const SettingsNavItem &, const SettingsNavItem &) = default;
};

struct SettingsNavSection {
    SettingsNavGroup group;
    QList<SettingsNavItem> items;
};

namespace settingsnav {
// Groups in sidebar order with their entries in `items` order; groups
// without entries are left out.
QList<SettingsNavSection> sections(const QList<SettingsNavItem> &items);
// The entry whose id is `stored`, else the first; -1 for an empty list.
qsizetype selectedIndex(const QList<SettingsNavItem> &items, const QString &stored);
} // namespace settingsnav

} // namespace vendrel
