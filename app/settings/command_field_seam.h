// The command entry field of RemoteCommand, ProxyTelnetCommand and
// Vendrel.StartupCommand: the terminal's `CommandField`, which keeps the
// command exactly as typed and writes every keystroke through the setting's
// binding. A factory can take its place (tests).
#pragma once

#include <functional>

#include <QWidget>

#include "app/common/settings_blocks.h"

namespace vendrel {

// A field bound to one setting text, and how to show the text again.
struct BoundField {
    QWidget *widget = nullptr;
    std::function<void()> refresh;
};

using CommandFieldFactory = std::function<BoundField(StringBinding value, QWidget *parent)>;

namespace commandfield {
// The keywords edited in the command field.
bool isCommandKey(const QString &key);
// Replaces the command field for every editor made afterwards (an empty
// function restores it).
void setFactory(CommandFieldFactory factory);
BoundField make(StringBinding value, QWidget *parent);
} // namespace commandfield

} // namespace vendrel
