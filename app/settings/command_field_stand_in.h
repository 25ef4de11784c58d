// The command entry field of RemoteCommand, ProxyTelnetCommand and
// Vendrel.StartupCommand, behind a seam: the terminal's command input
// brings the real field (with its history and completion) and registers it
// here; until then a monospaced one-line field stands in. Either writes
// every keystroke through the setting's binding.
#pragma once

#include <functional>

#include <QLineEdit>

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
// Replaces the stand-in for every editor made afterwards (an empty
// function restores it).
void setFactory(CommandFieldFactory factory);
BoundField make(StringBinding value, QWidget *parent);
} // namespace commandfield

// The stand-in: the kit's pill field in the system monospaced font.
class CommandFieldStandIn : public QLineEdit {
    Q_OBJECT
public:
    CommandFieldStandIn(StringBinding value, QWidget *parent = nullptr);
    void refresh();

private:
    StringBinding value_;
};

} // namespace vendrel
