/*
 * Shows a dialog that edits a private copy of a window's settings and passes the copy to a
 * callback on Apply. The editor widget comes from a factory kept in one process-wide slot; the
 * constructor reads that slot once, so a later registration affects only sheets made after it. The
 * editor reaches the sheet through get and set bindings, and each set lands in settings_, which
 * apply() hands over before it closes the dialog. openFor connects all this to a controller, which
 * may go away while the sheet is open.
 */
#include "app/terminal/change_settings_sheet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/terminal/model/terminal_controller.h"
#include "core/settings/preferences.h"

namespace vendrel {

namespace {

// A function-local static is built on first use, so a registration made during static
// initialisation finds it ready, whatever the order of the source files.
ChangeSettingsEditorFactory &editorFactory() {
    static ChangeSettingsEditorFactory factory;
    return factory;
}

QWidget *standIn(QWidget *parent) {
    auto *label = new QLabel(
        QCoreApplication::translate("ChangeSettingsSheet", "The settings editor is not available."),
        parent);
    label->setObjectName(QStringLiteral("settingsEditorStandIn"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

void registerChangeSettingsEditor(ChangeSettingsEditorFactory factory) {
    editorFactory() = std::move(factory);
}

ChangeSettingsSheet::ChangeSettingsSheet(const Settings &settings, Preferences *preferences,
                                         std::function<void(const Settings &)> onApply,
                                         QWidget *parent)
    : QDialog(parent), settings_(settings), preferences_(preferences),
      onApply_(std::move(onApply)) {
    setWindowTitle(QCoreApplication::translate("ChangeSettingsSheet", "Change Settings"));
    setFixedSize(kSize, kSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header and the editor lie on the content background.
    top_ = new QWidget(this);
    top_->setObjectName(QStringLiteral("changeSettingsContent"));
    // A plain child widget does not fill its background by itself; without this the Window colour
    // set in applyTheme would not show.
    top_->setAutoFillBackground(true);
    auto *topColumn = new QVBoxLayout(top_);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);
    header_ = new QLabel(QCoreApplication::translate(
        "ChangeSettingsSheet", "Changes apply to this window only and are not saved. Host, "
                               "connection type and port take effect after Restart Session."));
    header_->setWordWrap(true);
    header_->setFont(theme::kitFont(12));
    header_->setContentsMargins(24, 12, 24, 12);
    topColumn->addWidget(header_);

    ChangeSettingsEditorContext context;
    // The fallback covers only a missing key; a Protocol stored as an empty string is passed on
    // empty.
    context.protocol = settings_.value(QStringLiteral("Protocol"), QStringLiteral("ssh"));
    // The bindings capture the sheet and must not be called once it is gone. `preferences` is a
    // plain pointer read at each call, so it has to outlive the sheet.
    context.category.get = [this] {
        return preferences_ ? preferences_->stringValue(prefs::kSettingsNavCategory) : category_;
    };
    context.category.set = [this](QString id) {
        if (preferences_)
            preferences_->setString(prefs::kSettingsNavCategory, id);
        else
            category_ = std::move(id);
    };
    context.settings.get = [this] { return settings_; };
    // A set replaces the whole map. An editor that changes one key must start from what get
    // returns and write everything back, or the other keys are lost.
    context.settings.set = [this](Settings s) { settings_ = std::move(s); };
    const ChangeSettingsEditorFactory &factory = editorFactory();
    editor_ = factory ? factory(context, top_) : nullptr;
    if (!editor_)
        editor_ = standIn(top_);
    topColumn->addWidget(editor_, 1);
    column->addWidget(top_, 1);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(20, 12, 20, 16);
    row->addStretch(1);
    cancel_ = new QPushButton(QCoreApplication::translate("ChangeSettingsSheet", "Cancel"));
    apply_ = new QPushButton(QCoreApplication::translate("ChangeSettingsSheet", "Apply"));
    // Push buttons in a dialog are auto-default unless told otherwise. Turning it off here keeps
    // Cancel from taking the default role from Apply when it gets the focus.
    cancel_->setAutoDefault(false);
    apply_->setAutoDefault(true);
    apply_->setDefault(true);
    row->addWidget(cancel_);
    row->addWidget(apply_);
    column->addLayout(row);
    // Escape rejects the dialog, which drops the copy with it.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply_, &QPushButton::clicked, this, &ChangeSettingsSheet::apply);
    applyTheme();
}

ChangeSettingsSheet *ChangeSettingsSheet::openFor(TerminalController *controller,
                                                  Preferences *preferences, QWidget *parent) {
    // The caller must be ready for a null result: without a controller no sheet is opened.
    if (!controller)
        return nullptr;
    const QPointer<TerminalController> c(controller);
    auto *sheet = new ChangeSettingsSheet(
        controller->settings(), preferences,
        [c](const Settings &edited) {
            // If the controller was destroyed in the meantime, Apply changes nothing and just
            // closes the sheet.
            if (c)
                c->applySettings(edited);
        },
        parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // Returns at once, so the edited settings arrive only through the callback. The sheet deletes
    // itself on closing; a caller that keeps the returned pointer longer needs a QPointer.
    sheet->open();
    return sheet;
}

void ChangeSettingsSheet::apply() {
    // The callback receives a reference to this local copy, so a write to settings_ during the
    // call cannot alter what is being applied.
    const Settings edited = settings_;
    if (onApply_)
        onApply_(edited);
    accept();
}

void ChangeSettingsSheet::changeEvent(QEvent *e) {
    QDialog::changeEvent(e);
    // applyTheme sets palettes on the two children, not on the sheet, so it does not raise this
    // event here again.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        applyTheme();
}

void ChangeSettingsSheet::applyTheme() {
    // Only one role is replaced and the rest of the palette is kept. A colour set this way no
    // longer follows the parent's palette, which is why it is set again on each theme change.
    QPalette content = top_->palette();
    content.setColor(QPalette::Window, Color::contentBackground.resolve(this));
    top_->setPalette(content);
    QPalette headerPalette = header_->palette();
    headerPalette.setColor(QPalette::WindowText, Color::textSecondary.resolve(this));
    header_->setPalette(headerPalette);
}

} // namespace vendrel
