/*
 * Builds the export sheet and ties its controls to a KeyExportModel. Edits go into the model
 * through its setters, and the model's `changed` signal runs refresh(), which brings the widgets
 * back in line with it. Exporting goes from chooseDestination() through the save dialog to
 * exportTo(), which starts the model's work, and the `exported` signal then accepts the sheet.
 * done() discards the model's work and empties the passphrase field.
 */
#include "app/keys/export_key_sheet.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/common/kit_styles.h"
#include "app/keys/key_sheet_style.h"

namespace vendrel {
ExportKeySheet::ExportKeySheet(const ManagedKey &key, QWidget *parent) : KeySheet(parent), model_(key) {
    const QString fileName = QFileInfo(key.path).fileName();
    setWindowTitle(QCoreApplication::translate("ExportKeySheet", "Export %1").arg(fileName));
    content()->addWidget(keysheet::makeLabel(QCoreApplication::translate("ExportKeySheet", "Export %1").arg(fileName), keysheet::headlineFont(),
                                             keysheet::TextRole::primary, this));

    auto *formatRow = new QHBoxLayout;
    formatRow->setSpacing(8);
    auto *formatLabel = new QLabel(QCoreApplication::translate("ExportKeySheet", "Format"), this);
    formatLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    formatRow->addWidget(formatLabel, 0, Qt::AlignTop);
    auto *radios = new QVBoxLayout;
    radios->setSpacing(4);
    auto *group = new QButtonGroup(this);
    // The buttons are appended in the order of allFormats(), while formatButton() and refresh()
    // index the list by the enum's integer value. The two orders must agree, or a format would
    // select another format's button.
    for (KeyExportModel::Format f : KeyExportModel::allFormats()) {
        auto *radio = new QRadioButton(KeyExportModel::label(f, key.format), this);
        radio->setObjectName(KeyExportModel::rawValue(f));
        group->addButton(radio);
        radios->addWidget(radio);
        formats_.append(radio);
        // `toggled` fires for the button being switched off as well as the one switched on; only
        // the latter may set the format.
        connect(radio, &QRadioButton::toggled, this, [this, f](bool on) {
            if (on)
                model_.setFormat(f);
        });
    }
    formatRow->addLayout(radios);
    formatRow->addStretch(1);
    content()->addLayout(formatRow);

    // Icon, text and checkbox share this container, so refresh() shows or hides them with one
    // call.
    warning_ = new QWidget(this);
    auto *warningStack = new QVBoxLayout(warning_);
    warningStack->setContentsMargins(0, 0, 0, 0);
    warningStack->setSpacing(6);
    auto *warningRow = new QHBoxLayout;
    warningRow->setSpacing(6);
    auto *warningIcon = new QLabel(warning_);
    warningIcon->setPixmap(keysheet::symbol(QStringLiteral("exclamationmark.triangle.fill"),
                                            keysheet::warningOrange(this), 14));
    warningRow->addWidget(warningIcon, 0, Qt::AlignTop);
    warningRow->addWidget(keysheet::makeLabel(QCoreApplication::translate("ExportKeySheet", "This key has no passphrase — the exported file alone is "
                                                        "enough to use the key. Keep it private."),
                                              keysheet::font(11), keysheet::TextRole::warning, warning_, true),
                          1);
    warningStack->addLayout(warningRow);
    acknowledge_ = new QCheckBox(QCoreApplication::translate("ExportKeySheet", "I understand"), warning_);
    acknowledge_->setFont(keysheet::font(12));
    warningStack->addWidget(acknowledge_);
    content()->addWidget(warning_);
    connect(acknowledge_, &QCheckBox::toggled, this, [this](bool on) { model_.setAcknowledged(on); });

    passphrase_ = new QLineEdit(this);
    passphrase_->setEchoMode(QLineEdit::Password);
    passphrase_->setPlaceholderText(QCoreApplication::translate("ExportKeySheet", "Key passphrase"));
    PillFieldStyle::apply(passphrase_);
    passphrase_->setFixedWidth(230);
    content()->addWidget(passphrase_);
    // Each edit replaces the model's whole passphrase with the field's current text, and clearing
    // the field passes on an empty one.
    connect(passphrase_, &QLineEdit::textChanged, this,
            [this] { model_.setPassphrase(Secret::fromString(passphrase_->text())); });

    error_ = keysheet::makeLabel(QString(), keysheet::font(11), keysheet::TextRole::error, this, true);
    content()->addWidget(error_);

    cancel_ = addButton(QCoreApplication::translate("ExportKeySheet", "Cancel"));
    export_ = addButton(QCoreApplication::translate("ExportKeySheet", "Export…"));
    setDefaultButton(export_);
    connect(cancel_, &QPushButton::clicked, this, &ExportKeySheet::reject);
    connect(export_, &QPushButton::clicked, this, &ExportKeySheet::chooseDestination);

    connect(&model_, &KeyExportModel::changed, this, &ExportKeySheet::refresh);
    connect(&model_, &KeyExportModel::exported, this, [this] { accept(); });
    // Called once by hand to set the first visibility, texts and enabled state. It touches all the
    // widgets made above, so it has to come after them.
    refresh();
}

// value() returns null for an index outside the list, so an unlisted format gives no button
// instead of a bad access.
QRadioButton *ExportKeySheet::formatButton(KeyExportModel::Format format) const {
    return formats_.value(int(format));
}

void ExportKeySheet::refresh() {
    // Checking a button that is already checked emits nothing. If the check does move, the handler
    // hands the model the format it already holds.
    formats_.value(int(model_.format()))->setChecked(true);
    warning_->setVisible(model_.showsWarning());
    if (acknowledge_->isChecked() != model_.acknowledged())
        acknowledge_->setChecked(model_.acknowledged());
    // The passphrase field is only shown or hidden here and its text is left alone, so a refresh
    // during typing doesn't disturb the cursor.
    passphrase_->setVisible(model_.showsPassphrase());
    error_->setVisible(model_.errorMessage().has_value());
    error_->setText(model_.errorMessage().value_or(QString()));
    export_->setText(model_.working() ? QCoreApplication::translate("ExportKeySheet", "Exporting…") : QCoreApplication::translate("ExportKeySheet", "Export…"));
    export_->setEnabled(model_.canExport());
    // Comes last because the rows shown and the error text set above decide the height needed.
    fitHeight();
}

void ExportKeySheet::chooseDestination() {
    // The model is asked again because this method is public and can be called without the button.
    // A save dialog that still exists blocks a second one.
    if (!model_.canExport() || saveDialog_)
        return;
    saveDialog_ = new QFileDialog(this, QCoreApplication::translate("ExportKeySheet", "Export %1").arg(QFileInfo(model_.key().path).fileName()),
                                  QDir::homePath());
    // The dialog deletes itself on closing and the QPointer then turns null, which lets
    // chooseDestination() open a new one.
    saveDialog_->setAttribute(Qt::WA_DeleteOnClose);
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    saveDialog_->selectFile(KeyExportModel::suggestedName(model_.key(), model_.format()));
    connect(saveDialog_, &QFileDialog::fileSelected, this, &ExportKeySheet::exportTo);
    // open() returns at once; the chosen path arrives later through `fileSelected`, and a
    // cancelled dialog starts no export.
    saveDialog_->open();
}

// Returns without a result: the outcome comes back through the model's signals, with `changed`
// updating the sheet and `exported` closing it.
void ExportKeySheet::exportTo(const QString &path) { model_.startExport(path); }

void ExportKeySheet::reject() {
    // Cancel ends a running conversion: nothing is written.
    model_.discard();
    KeySheet::reject();
}

void ExportKeySheet::done(int result) {
    model_.discard();
    // Keeps the typed passphrase from staying in the widget after the sheet closes. If there was
    // text, this also emits `textChanged`, so the model receives an empty passphrase after the
    // discard.
    passphrase_->clear();
    KeySheet::done(result);
}

} // namespace vendrel
