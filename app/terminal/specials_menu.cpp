/*
 * Turns a flat list of specials into a tree and the tree into a QMenu. tree() starts level() at
 * position 0, and level() calls itself for each submenu, all calls sharing one read position.
 * fillSpecialsMenu() then walks the finished tree the same way.
 */
#include "app/terminal/specials_menu.h"

#include <QMenu>

namespace vendrel {

namespace {

// Menu texts are shown as sent: an "&" is not a mnemonic.
QString menuText(const QString &name) {
    QString text = name;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Reads one menu level and leaves pos after the last entry it used. For command A, submenu S,
// command B, end, command C the result is A (id 0), S (id 1) holding B (id 2), and C (id 4).
QList<SpecialMenuItem> level(const QList<SessionSpecial> &specials, qsizetype &pos) {
    QList<SpecialMenuItem> items;
    while (pos < specials.size()) {
        const int id = int(pos);
        const SessionSpecial &entry = specials[pos++];
        if (entry.isSeparator()) {
            items.append({SpecialMenuItem::Kind::separator, id, entry, {}});
        } else if (entry.isSubmenu()) {
            // pos already stands after the submenu marker, so the child level starts with the
            // submenu's first entry.
            QList<SpecialMenuItem> children = level(specials, pos);
            items.append({SpecialMenuItem::Kind::submenu, id, entry, std::move(children)});
        } else if (entry.isEndSubmenu()) {
            // The end marker is consumed by the level it closes, so the parent goes on with the
            // entry after it.
            break;
        } else if (!entry.name.isEmpty()) {
            items.append({SpecialMenuItem::Kind::command, id, entry, {}});
        }
    }
    return items;
}

} // namespace

QList<SpecialMenuItem> SpecialMenuItem::tree(const QList<SessionSpecial> &specials) {
    qsizetype pos = 0;
    return level(specials, pos);
}

void fillSpecialsMenu(QMenu *menu, const QList<SpecialMenuItem> &items,
                      const std::function<void(const SessionSpecial &)> &action) {
    for (const SpecialMenuItem &item : items) {
        switch (item.kind) {
        case SpecialMenuItem::Kind::command: {
            QAction *a = menu->addAction(menuText(item.special.name));
            // The lambda keeps its own copy, as the items may be gone when the action is
            // triggered.
            const SessionSpecial special = item.special;
            QObject::connect(a, &QAction::triggered, menu, [action, special] {
                if (action)
                    action(special);
            });
            break;
        }
        case SpecialMenuItem::Kind::separator:
            menu->addSeparator();
            break;
        case SpecialMenuItem::Kind::submenu:
            fillSpecialsMenu(menu->addMenu(menuText(item.title())), item.children, action);
            break;
        }
    }
}

} // namespace vendrel
