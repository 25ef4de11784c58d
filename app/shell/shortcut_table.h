// The one table of every keyboard shortcut in the application: the menu
// commands, which the menus are built from, and the keys other parts
// handle themselves (the terminal's copy, paste and scroll-back, the
// snippet picker). Ctrl and Ctrl+Alt chords stay with the terminal, so
// every application chord is Ctrl+Shift (with or without Alt). Two
// entries never share a key; a test holds the table to that.
#pragma once

#include <optional>
#include <span>

#include <QKeySequence>

namespace vendrel {

// The menu commands, in menu order within their menus.
enum class CommandId {
    newSession,
    savedSessions,
    duplicateSession,
    settings,
    lockVendrel,
    quit,
    find,
    findNext,
    findPrevious,
    useSelectionForFind,
    hideFind,
    focusNextPane,
    focusPreviousPane,
};

enum class ShortcutOwner {
    fileMenu,
    editMenu,
    viewMenu,
    terminal,    // handled by the terminal view itself
    connection,  // the connection page
    library,     // the library window's own
};

struct ShortcutEntry {
    const char *name;  // stable, for tests and logs
    ShortcutOwner owner;
    // The title (source text of the "AppCommands" context); for entries
    // that are not menu items, what the key does.
    const char *title;
    QKeyCombination key; // Qt::Key_unknown: no shortcut
    // The menu command, for menu entries.
    std::optional<CommandId> command;
};

std::span<const ShortcutEntry> shortcutTable();
// The entry of a menu command.
const ShortcutEntry &shortcutEntry(CommandId command);
// The translated title of a menu command.
QString commandTitle(CommandId command);

} // namespace vendrel
