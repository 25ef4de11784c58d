// The Special Command menu: the session helper's flat list of specials,
// with its separator, submenu and end-of-submenu markers, as a tree, and
// that tree as a QMenu.
#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "core/client/session_types.h"

class QMenu;

namespace vendrel {

struct SpecialMenuItem {
    enum class Kind { command, separator, submenu };

    Kind kind = Kind::command;
    // The entry's position in the flat list: the item's identity.
    int id = 0;
    // A command's special; a submenu's marker entry (its name the title).
    SessionSpecial special;
    QList<SpecialMenuItem> children;

    QString title() const { return special.name; }

    // A submenu marker without its end takes every entry after it; an end
    // marker at the top level ends the menu; commands without a name are
    // left out but keep their positions.
    static QList<SpecialMenuItem> tree(const QList<SessionSpecial> &specials);

    friend bool operator==(const SpecialMenuItem &, const SpecialMenuItem &) = default;
};

// Fills `menu` with one entry per item, in order: commands as actions that
// call `action` with their special, separators, submenus with their
// children.
void fillSpecialsMenu(QMenu *menu, const QList<SpecialMenuItem> &items,
                      const std::function<void(const SessionSpecial &)> &action);

} // namespace vendrel
