/*
 * Sorts setting categories into the groups of the settings navigation and resolves stored names
 * back to a group or row. items picks the categories that apply to a protocol and tags each
 * through forCategory; sections then gathers them by group, in the order of allGroups. That list
 * also drives groupFromRaw, so a new group must be added there to be shown or found by its raw
 * name.
 */
#include "app/settings/model/settings_nav.h"

#include <QCoreApplication>
#include <QHash>

#include "core/settings/setting_catalogue.h"

namespace vendrel::settingsnav {

const QList<SettingsNavGroup> &allGroups() {
    static const QList<SettingsNavGroup> groups{SettingsNavGroup::identity, SettingsNavGroup::connection,
                                                SettingsNavGroup::ssh, SettingsNavGroup::display,
                                                SettingsNavGroup::advanced};
    return groups;
}

QString rawValue(SettingsNavGroup group) {
    // No default label, so a compiler that checks switches over enums can point out a group added
    // without a name. `advanced` leaves the switch to share the final return, which also gives the
    // function a result on every path.
    switch (group) {
    case SettingsNavGroup::identity:
        return QStringLiteral("identity");
    case SettingsNavGroup::connection:
        return QStringLiteral("connection");
    case SettingsNavGroup::ssh:
        return QStringLiteral("ssh");
    case SettingsNavGroup::display:
        return QStringLiteral("display");
    case SettingsNavGroup::advanced:
        break;
    }
    return QStringLiteral("advanced");
}

std::optional<SettingsNavGroup> groupFromRaw(const QString &raw) {
    for (SettingsNavGroup group : allGroups())
        if (rawValue(group) == raw)
            return group;
    return std::nullopt;
}

QString title(SettingsNavGroup group) {
    switch (group) {
    case SettingsNavGroup::identity:
        return QCoreApplication::translate("SettingsNavGroup", "Identity");
    case SettingsNavGroup::connection:
        return QCoreApplication::translate("SettingsNavGroup", "Connection");
    case SettingsNavGroup::ssh:
        return QCoreApplication::translate("SettingsNavGroup", "SSH");
    case SettingsNavGroup::display:
        return QCoreApplication::translate("SettingsNavGroup", "Display");
    case SettingsNavGroup::advanced:
        break;
    }
    return QCoreApplication::translate("SettingsNavGroup", "Advanced");
}

// The table is built once, on the first call. Ids compare exactly, and one that is not listed
// falls to `advanced`, so a new category still appears without an entry here. An id put under two
// groups would end in the later one.
SettingsNavGroup forCategory(const QString &id) {
    static const QHash<QString, SettingsNavGroup> groups = [] {
        QHash<QString, SettingsNavGroup> h;
        auto put = [&h](SettingsNavGroup g, std::initializer_list<const char *> ids) {
            for (const char *id : ids)
                h.insert(QString::fromLatin1(id), g);
        };
        put(SettingsNavGroup::identity, {"auth"});
        put(SettingsNavGroup::connection,
            {"session", "connection", "proxy", "data", "telnet", "rlogin", "serial", "tunnels", "x11"});
        put(SettingsNavGroup::ssh, {"ssh", "kex", "hostkeys", "cipher", "gssapi", "bugs"});
        put(SettingsNavGroup::display,
            {"terminal", "keyboard", "bell", "colours", "window", "selection", "features", "translation"});
        return h;
    }();
    return groups.value(id, SettingsNavGroup::advanced);
}

// Goes over all items once per group, so items of a group keep their relative order even when they
// are scattered in the input. Groups without items get no section.
QList<SettingsNavSection> sections(const QList<SettingsNavItem> &items) {
    QList<SettingsNavSection> out;
    for (SettingsNavGroup group : allGroups()) {
        SettingsNavSection section{group, {}};
        for (const SettingsNavItem &item : items)
            if (item.group == group)
                section.items.append(item);
        if (!section.items.isEmpty())
            out.append(section);
    }
    return out;
}

// The result indexes the flat `items`, not the grouped sections, whose order can differ. With auth
// and ssh shown, a stored "ssh" gives 1, and a stored "serial" falls back to 0; -1 means there is
// nothing to select.
qsizetype selectedIndex(const QList<SettingsNavItem> &items, const QString &stored) {
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].id == stored)
            return i;
    return items.isEmpty() ? -1 : 0;
}

} // namespace vendrel::settingsnav

namespace vendrel {

QList<SettingsNavItem> SettingsNavItem::items(const QString &protocol) {
    const bool local = protocol == QLatin1String("local");
    QList<SettingsNavItem> out;
    for (const SettingCategory &category : SettingCategory::all()) {
        // A category's own protocol list decides alone, even for "local". Without one, the
        // category is left out only when the protocol is "local" and its id is among the
        // network-only ones; for "ssh", !local is true and the ids are not consulted.
        bool include;
        if (category.protocols)
            include = category.protocols->contains(protocol);
        else
            include = !local || !SettingCategory::networkOnlyIDs().contains(category.id);
        if (include)
            out.append({category.id, settingText(category.title), category.symbol,
                        settingsnav::forCategory(category.id)});
    }
    return out;
}

} // namespace vendrel
