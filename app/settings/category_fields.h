// The editor control of one setting in a category card, by the setting's
// kind. Every control reads and writes through the setting's string
// binding and can be told to show the bound value again without losing
// the keyboard focus or the caret.
//
// The file field (with the key menu for the private key), the palette,
// the forwarded ports and the algorithm orders come with their own sheets;
// a builder set here replaces any kind's control (tests).
#pragma once

#include <functional>
#include <optional>

#include <QLineEdit>

#include "app/settings/command_field_seam.h"
#include "app/settings/model/category_editor_model.h"
#include "core/sessions/saved_session.h"

namespace vendrel {

struct FieldContext {
    const SettingSpec *spec = nullptr;
    StringBinding value;          // the setting's effective text, written via setValue
    SettingsMapBinding overrides; // the whole overrides (the palette edits 22 keys)
    std::function<SettingsMap()> inherited;
    // The session the key menu offers to install a key on, if any.
    std::function<std::optional<SavedSession>()> installTarget;
    QWidget *parent = nullptr;
};

using FieldBuilder = std::function<BoundField(const FieldContext &)>;

namespace categoryfields {
// The control for `context.spec` (toggles are drawn by the card's grid).
BoundField make(const FieldContext &context);
// Replaces the built-in control of one kind (an empty function restores it).
void setBuilder(SettingSpec::Kind::Type kind, FieldBuilder builder);
} // namespace categoryfields

// A whole number: the value read as a decimal integer in the user's
// locale form without grouping; each edit that parses writes the plain
// decimal text. An emptied or unreadable field writes nothing and shows
// the value again on Return or when it loses the focus.
class NumberField : public QLineEdit {
    Q_OBJECT
public:
    explicit NumberField(StringBinding value, QWidget *parent = nullptr);
    void refresh();

private:
    StringBinding value_;
};

// A one-line text in the pill style; a secure one for secrets.
class SettingTextField : public QLineEdit {
    Q_OBJECT
public:
    SettingTextField(StringBinding value, const QString &placeholder, bool secret = false,
                     QWidget *parent = nullptr);
    void refresh();

private:
    StringBinding value_;
};

} // namespace vendrel
