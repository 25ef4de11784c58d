/*
 * Turns a setting's kind into an editor control bound to its text. make() takes a builder
 * installed for the kind if there is one and otherwise falls back to builtIn(), and either way the
 * result pairs a widget with a function that shows the bound value again. The two line edits
 * defined here write on user edits and re-read the binding in refresh(). Since a write usually
 * leads the card to refresh the very field being typed in, both leave text alone that already
 * stands for the value.
 */
#include "app/settings/category_fields.h"

#include <QHash>

#include "app/common/kit_styles.h"
#include "app/common/settings_pickers.h"
#include "app/settings/file_field.h"
#include "app/settings/map_editor.h"
#include "app/settings/palette_editor.h"
#include "app/settings/port_fwd_editor.h"
#include "app/settings/pref_list_editor.h"
#include "app/settings/model/setting_readings.h"
#include "app/settings/serial_port_field.h"
#include "app/settings/string_list_editor.h"

namespace vendrel {
namespace {

using Kind = SettingSpec::Kind;

// One table for the whole process, created on first use. A builder therefore stays in force for
// editors made later until setBuilder() removes it.
QHash<int, FieldBuilder> &builders() {
    static QHash<int, FieldBuilder> table;
    return table;
}

QList<PickerOption> pickerOptions(const QList<SettingOption> &options) {
    QList<PickerOption> out;
    for (const SettingOption &o : options)
        out.append({o.value, settingText(o.label)});
    return out;
}

BoundField textField(const FieldContext &c, const QString &placeholder, bool secret, bool readOnly = false) {
    auto *field = new SettingTextField(c.value, placeholder, secret, c.parent);
    field->setReadOnly(readOnly);
    // Holds a bare pointer to the field, so it must not be called after the widget is gone; the
    // card keeps both in the same row.
    return {field, [field] { field->refresh(); }};
}

BoundField builtIn(const FieldContext &c) {
    const SettingSpec &spec = *c.spec;
    switch (spec.kind.type) {
    case Kind::Text:
        // Command settings are of the plain text kind and are told apart by their key, so this
        // test has to come before the general text field.
        if (commandfield::isCommandKey(spec.key))
            return commandfield::make(c.value, c.parent);
        return textField(c, spec.kind.prompt, false);
    case Kind::Secret:
        return textField(c, QString(), true);
    case Kind::Number: {
        auto *field = new NumberField(c.value, c.parent);
        return {field, [field] { field->refresh(); }};
    }
    case Kind::Choice:
    case Kind::AutoOffOn:
    case Kind::OffOn: {
        auto *picker = new SettingsMenuPicker(c.value, pickerOptions(readings::menuOptions(spec)), {}, c.parent);
        return {picker, [picker] { picker->refresh(); }};
    }
    case Kind::Font: {
        auto *picker = new SettingsFontPicker(c.value, {}, c.parent);
        return {picker, [picker] { picker->refresh(); }};
    }
    case Kind::SerialPort: {
        auto *field = new SerialPortField(c.value, QStringLiteral("/dev"), c.parent);
        return {field, [field] { field->refresh(); }};
    }
    case Kind::Map: {
        auto *editor = new MapEditor(settingText(spec.kind.keyLabel), settingText(spec.kind.valueLabel), c.value,
                                     c.parent);
        return {editor, [editor] { editor->refresh(); }};
    }
    case Kind::StringList: {
        auto *editor = new StringListEditor(c.value, c.parent);
        return {editor, [editor] { editor->refresh(); }};
    }
    case Kind::File: {
        auto *field = new FileField(spec.key, c.value, c.installTarget, c.parent);
        return {field, [field] { field->refresh(); }};
    }
    case Kind::PrefList: {
        auto *button = new PrefListButton(spec.key, spec.kind.items, spec.kind.fallbackOrder, c.value, c.parent);
        // No refresh function is given, so callers must check for an empty one before calling.
        return {button, {}};
    }
    case Kind::PortFwd: {
        auto *button = new PortFwdButton(c.value, c.parent);
        return {button, [button] { button->refresh(); }};
    }
    case Kind::Palette: {
        // Works on the whole overrides map and the inherited one instead of the single value,
        // because a palette spans many keys.
        auto *button = new PaletteButton(c.overrides, c.inherited, c.parent);
        return {button, [button] { button->refresh(); }};
    }
    case Kind::Toggle:
        break;
    }
    // Toggles are drawn by the card's grid.
    return textField(c, QString(), false, true);
}

} // namespace

namespace categoryfields {

BoundField make(const FieldContext &context) {
    const auto it = builders().constFind(int(context.spec->kind.type));
    // An installed builder wins even for kinds that builtIn() handles. It may return no widget,
    // hence the check before naming it.
    BoundField field = it != builders().cend() ? (*it)(context) : builtIn(context);
    if (field.widget)
        field.widget->setObjectName(context.spec->key);
    return field;
}

void setBuilder(SettingSpec::Kind::Type kind, FieldBuilder builder) {
    if (builder)
        builders().insert(int(kind), std::move(builder));
    else
        builders().remove(int(kind));
}

} // namespace categoryfields

// ---------------------------------------------------------------- text

SettingTextField::SettingTextField(StringBinding value, const QString &placeholder, bool secret, QWidget *parent)
    : QLineEdit(parent), value_(std::move(value)) {
    PillFieldStyle::apply(this);
    if (!placeholder.isEmpty())
        setPlaceholderText(placeholder);
    if (secret)
        setEchoMode(QLineEdit::Password);
    refresh();
    // textEdited is emitted for the user's edits but not for setText(), so showing a value in
    // refresh() does not write it back.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) { value_.set(text); });
}

void SettingTextField::refresh() {
    const QString v = value_.get();
    // Only a change from elsewhere moves the caret.
    if (text() != v)
        setText(v);
}

// ---------------------------------------------------------------- number

NumberField::NumberField(StringBinding value, QWidget *parent) : QLineEdit(parent), value_(std::move(value)) {
    PillFieldStyle::apply(this);
    setMaximumWidth(96);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    refresh();
    connect(this, &QLineEdit::textEdited, this, [this](const QString &typed) {
        // Text that does not parse writes nothing, and the last good number stays stored.
        // Replacing 5 by 12 goes through an empty field, which leaves 5 in place, then writes 1
        // and then 12.
        if (auto n = readings::parseTypedNumber(typed, locale()))
            value_.set(readings::numberText(*n));
    });
    // Runs on Return or loss of focus and replaces unreadable text with the stored number. Text
    // that parses has been written already and stays as typed.
    connect(this, &QLineEdit::editingFinished, this, [this] {
        if (!readings::parseTypedNumber(text(), locale()))
            setText(readings::numberDisplay(readings::number(value_.get()), locale()));
    });
}

void NumberField::refresh() {
    const std::int64_t shown = readings::number(value_.get());
    // While typing, "+5" or "05" stand for the stored 5: leave them be.
    const auto typed = readings::parseTypedNumber(text(), locale());
    if (typed && *typed == shown)
        return;
    // An unreadable text is kept while the user is in the field. A readable one that differs is
    // replaced even then: with 5 in the field and 7 stored from elsewhere, 7 is shown.
    if (hasFocus() && !typed)
        return; // emptied or half-typed: shown again on Return or focus loss
    setText(readings::numberDisplay(shown, locale()));
}

} // namespace vendrel
