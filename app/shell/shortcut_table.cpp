/*
 * Keeps the shortcuts in one constant array and finds menu commands in it by a linear search.
 * Titles are stored as source text and translated only when commandTitle() is called, so they
 * follow the translator installed at that moment. The enum and the array have to grow together,
 * because the lookup has no result for a command without a row.
 */
#include "app/shell/shortcut_table.h"

#include <QCoreApplication>

namespace vendrel {

namespace {

// Stands in the key column of a row that has a title and a command but no chord, as Settings does.
constexpr QKeyCombination none{Qt::Key_unknown};
// Modifiers only; a row adds its key with another |, so CtrlShift | Qt::Key_N is Ctrl+Shift+N.
constexpr auto CtrlShift = Qt::CTRL | Qt::SHIFT;
constexpr auto CtrlShiftAlt = Qt::CTRL | Qt::SHIFT | Qt::ALT;

// Two chords differ from the plain Command → Ctrl+Shift rule: "Lock
// Vendrel" would be Ctrl+Alt+L, the desktop's own lock, and so takes
// Ctrl+Shift+Alt+L (Saved Sessions keeps Ctrl+Shift+L); the pane commands'
// brackets move with the keyboard layout, so they take PgDown/PgUp.
const ShortcutEntry kTable[] = {
    {"newSession", ShortcutOwner::fileMenu, QT_TRANSLATE_NOOP("AppCommands", "New Session"),
     CtrlShift | Qt::Key_N, CommandId::newSession},
    {"savedSessions", ShortcutOwner::fileMenu, QT_TRANSLATE_NOOP("AppCommands", "Saved Sessions"),
     CtrlShift | Qt::Key_L, CommandId::savedSessions},
    {"duplicateSession", ShortcutOwner::fileMenu, QT_TRANSLATE_NOOP("AppCommands", "Duplicate Session"),
     CtrlShift | Qt::Key_D, CommandId::duplicateSession},
    {"settings", ShortcutOwner::fileMenu, QT_TRANSLATE_NOOP("AppCommands", "Settings…"), none,
     CommandId::settings},
    {"lockVendrel", ShortcutOwner::fileMenu, QT_TRANSLATE_NOOP("AppCommands", "Lock Vendrel"),
     CtrlShiftAlt | Qt::Key_L, CommandId::lockVendrel},
    {"quit", ShortcutOwner::fileMenu, QT_TRANSLATE_NOOP("AppCommands", "Quit Vendrel"),
     CtrlShift | Qt::Key_Q, CommandId::quit},
    {"find", ShortcutOwner::editMenu, QT_TRANSLATE_NOOP("AppCommands", "Find…"), CtrlShift | Qt::Key_F,
     CommandId::find},
    {"findNext", ShortcutOwner::editMenu, QT_TRANSLATE_NOOP("AppCommands", "Find Next"),
     CtrlShift | Qt::Key_G, CommandId::findNext},
    {"findPrevious", ShortcutOwner::editMenu, QT_TRANSLATE_NOOP("AppCommands", "Find Previous"),
     CtrlShiftAlt | Qt::Key_G, CommandId::findPrevious},
    {"useSelectionForFind", ShortcutOwner::editMenu,
     QT_TRANSLATE_NOOP("AppCommands", "Use Selection for Find"), CtrlShift | Qt::Key_E,
     CommandId::useSelectionForFind},
    {"hideFind", ShortcutOwner::editMenu, QT_TRANSLATE_NOOP("AppCommands", "Hide Find"),
     CtrlShiftAlt | Qt::Key_F, CommandId::hideFind},
    {"focusNextPane", ShortcutOwner::viewMenu, QT_TRANSLATE_NOOP("AppCommands", "Focus Next Pane"),
     CtrlShift | Qt::Key_PageDown, CommandId::focusNextPane},
    {"focusPreviousPane", ShortcutOwner::viewMenu, QT_TRANSLATE_NOOP("AppCommands", "Focus Previous Pane"),
     CtrlShift | Qt::Key_PageUp, CommandId::focusPreviousPane},
    // Handled where the focus is, not by a menu.
    {"terminalCopy", ShortcutOwner::terminal, "Copy", CtrlShift | Qt::Key_C, std::nullopt},
    {"terminalPaste", ShortcutOwner::terminal, "Paste", CtrlShift | Qt::Key_V, std::nullopt},
    {"terminalPasteInsert", ShortcutOwner::terminal, "Paste", Qt::SHIFT | Qt::Key_Insert, std::nullopt},
    {"terminalScrollBack", ShortcutOwner::terminal, "Scroll back a page", Qt::SHIFT | Qt::Key_PageUp,
     std::nullopt},
    {"terminalScrollForward", ShortcutOwner::terminal, "Scroll forward a page",
     Qt::SHIFT | Qt::Key_PageDown, std::nullopt},
    {"librarySearch", ShortcutOwner::library, "Search the sidebar", CtrlShift | Qt::Key_K, std::nullopt},
    {"snippetPicker", ShortcutOwner::connection, "Snippets", CtrlShiftAlt | Qt::Key_V, std::nullopt},
};

} // namespace

// The span points into the static array, so it and references to its rows stay valid while the
// program runs. Rows come in the order written above.
std::span<const ShortcutEntry> shortcutTable() { return kTable; }

const ShortcutEntry &shortcutEntry(CommandId command) {
    // Rows handled outside the menus hold std::nullopt, which equals no CommandId, so they are
    // passed over. For CommandId::find the first six rows fail and the seventh, "Find…", is
    // returned. If two rows shared a command, the first would win.
    for (const ShortcutEntry &entry : kTable)
        if (entry.command == command)
            return entry;
    // Reaching this is undefined behaviour, not an error return: a new CommandId needs its row
    // before anything looks it up.
    Q_UNREACHABLE();
}

QString commandTitle(CommandId command) {
    // The context must be the same "AppCommands" that the QT_TRANSLATE_NOOP marks use, or the
    // lookup finds no translation and returns the source text.
    return QCoreApplication::translate("AppCommands", shortcutEntry(command).title);
}

} // namespace vendrel
