/*
 * Recognises the command settings and makes a monospaced one-line field for them, unless a factory
 * has been installed to supply another. The field writes each user edit through its binding, and
 * refresh() reads the binding back.
 */
#include "app/settings/command_field_stand_in.h"

#include <QFontDatabase>

#include "app/common/kit_styles.h"

namespace vendrel {
namespace {
CommandFieldFactory &installed() {
    static CommandFieldFactory factory;
    return factory;
}
} // namespace

namespace commandfield {

bool isCommandKey(const QString &key) {
    return key == QLatin1String("RemoteCommand") || key == QLatin1String("ProxyTelnetCommand") ||
           key == QLatin1String("Vendrel.StartupCommand");
}

void setFactory(CommandFieldFactory factory) { installed() = std::move(factory); }

BoundField make(StringBinding value, QWidget *parent) {
    if (installed())
        return installed()(std::move(value), parent);
    auto *field = new CommandFieldStandIn(std::move(value), parent);
    return {field, [field] { field->refresh(); }};
}

} // namespace commandfield

CommandFieldStandIn::CommandFieldStandIn(StringBinding value, QWidget *parent)
    : QLineEdit(parent), value_(std::move(value)) {
    setObjectName(QStringLiteral("commandField"));
    PillFieldStyle::apply(this);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font comes with a size of its own; the field's current size is used so
    // that only the typeface changes.
    mono.setPointSizeF(font().pointSizeF());
    setFont(mono);
    refresh();
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) { value_.set(text); });
}

void CommandFieldStandIn::refresh() {
    const QString v = value_.get();
    // setText() would move the caret to the end, so text that already matches is left alone while
    // typing.
    if (text() != v)
        setText(v);
}

} // namespace vendrel
