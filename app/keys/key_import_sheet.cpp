/*
 * Builds a dialog with three stacked pages, one each for choosing a key file, waiting and a
 * failure, and shows the one that matches the model's phase. Edits go straight into model_ through
 * setters; its changed signal brings control back to refresh(), which redraws pages, texts and
 * buttons from the model, so the sheet keeps no phase of its own. The saved signal ends the sheet
 * with accept(). Accepting and rejecting both pass through done(), where the model's work is
 * discarded and the passphrase field is emptied.
 */
#include "app/keys/key_import_sheet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/kit_styles.h"
#include "app/keys/key_sheet_style.h"

namespace vendrel {
namespace {

} // namespace

KeyImportSheet::KeyImportSheet(KeyLibrary *keys, KeyImportModel::SavedCallback onSaved, QWidget *parent)
    : KeySheet(parent), model_(keys, std::move(onSaved)) {
    setWindowTitle(QCoreApplication::translate("KeyImportSheet", "Import Private Key"));

    pick_ = newPage();
    auto *form = static_cast<QVBoxLayout *>(pick_->layout());
    form->addWidget(keysheet::makeLabel(QCoreApplication::translate("KeyImportSheet", "Import Private Key"), keysheet::headlineFont(), keysheet::TextRole::primary, pick_));
    form->addWidget(keysheet::makeLabel(QCoreApplication::translate("KeyImportSheet", "ZVK, OpenSSH and corvex keys are converted into Vendrel's key store."),
                                        keysheet::font(12.5), keysheet::TextRole::muted, pick_, true));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    auto *fileLabel = new QLabel(QCoreApplication::translate("KeyImportSheet", "File"), pick_);
    fileLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(fileLabel, 0, 0);
    auto *fileRow = new QHBoxLayout;
    fileRow->setSpacing(8);
    fileName_ = new MiddleElidedLabel(QString(), pick_);
    fileName_->setFont(keysheet::font(12.5));
    // A longer name is cut in the middle by the label, so the Choose button keeps its place beside
    // it.
    fileName_->setMaximumWidth(160);
    fileRow->addWidget(fileName_);
    auto *choose = new QPushButton(QCoreApplication::translate("KeyImportSheet", "Choose…"), pick_);
    // Buttons in a QDialog are auto-default unless told otherwise; with focus here, Return would
    // press this one instead of the default that refresh() picks.
    choose->setAutoDefault(false);
    choose->setFont(keysheet::font(11));
    fileRow->addWidget(choose);
    fileRow->addStretch(1);
    grid->addLayout(fileRow, 0, 1);
    auto *passLabel = new QLabel(QCoreApplication::translate("KeyImportSheet", "Passphrase"), pick_);
    passLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(passLabel, 1, 0);
    passphrase_ = new QLineEdit(pick_);
    passphrase_->setEchoMode(QLineEdit::Password);
    passphrase_->setPlaceholderText(QCoreApplication::translate("KeyImportSheet", "if the file is protected"));
    PillFieldStyle::apply(passphrase_);
    passphrase_->setFixedWidth(230);
    grid->addWidget(passphrase_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    form->addLayout(grid);
    format_ = makeMenuPick<KeyStoreFormat>(
        {{displayName(KeyStoreFormat::openSSH), KeyStoreFormat::openSSH},
         {displayName(KeyStoreFormat::zvk), KeyStoreFormat::zvk}},
        model_.format(), [this](KeyStoreFormat f) { model_.setFormat(f); }, MenuPick::kWide, pick_);
    form->addWidget(format_);
    content()->addWidget(pick_);
    connect(choose, &QPushButton::clicked, this, &KeyImportSheet::openFileDialog);
    // Runs on every edit, including the clear() in done(), so the model follows whatever the field
    // holds.
    connect(passphrase_, &QLineEdit::textChanged, this,
            [this] { model_.setPassphrase(Secret::fromString(passphrase_->text())); });

    working_ = newPage();
    working_->layout()->addWidget(keysheet::makeLabel(QCoreApplication::translate("KeyImportSheet", "Converting…"), keysheet::headlineFont(), keysheet::TextRole::primary, working_));
    auto *busy = new QProgressBar(working_);
    // Minimum and maximum both 0 put a QProgressBar in its busy state, with no percentage to
    // report.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    working_->layout()->addWidget(busy);
    content()->addWidget(working_);

    failed_ = newPage();
    failed_->layout()->addWidget(keysheet::makeLabel(QCoreApplication::translate("KeyImportSheet", "Import failed"), keysheet::headlineFont(), keysheet::TextRole::primary, failed_));
    failureText_ = keysheet::makeLabel(QString(), keysheet::font(12.5), keysheet::TextRole::muted, failed_, true);
    failed_->layout()->addWidget(failureText_);
    content()->addWidget(failed_);

    cancel_ = addButton(QCoreApplication::translate("KeyImportSheet", "Cancel"));
    import_ = addButton(QCoreApplication::translate("KeyImportSheet", "Import"));
    tryAgain_ = addButton(QCoreApplication::translate("KeyImportSheet", "Try Again"));
    connect(cancel_, &QPushButton::clicked, this, &KeyImportSheet::reject);
    connect(import_, &QPushButton::clicked, &model_, &KeyImportModel::importKey);
    connect(tryAgain_, &QPushButton::clicked, &model_, &KeyImportModel::tryAgain);

    connect(&model_, &KeyImportModel::changed, this, &KeyImportSheet::refresh);
    connect(&model_, &KeyImportModel::saved, this, [this] { accept(); });
    // All pages and buttons exist by now and none has been hidden yet; this first call reduces
    // them to those of the model's starting phase.
    refresh();
}

void KeyImportSheet::refresh() {
    using Phase = KeyImportModel::Phase;
    // Read once, so the pages, buttons and default below agree on a single phase.
    const Phase phase = model_.phase();
    pick_->setVisible(phase == Phase::pick);
    working_->setVisible(phase == Phase::working);
    failed_->setVisible(phase == Phase::failed);

    const bool none = model_.fileName().isEmpty();
    fileName_->setFullText(none ? QCoreApplication::translate("KeyImportSheet", "None") : model_.fileName());
    keysheet::setTextRole(fileName_, none ? keysheet::TextRole::placeholder : keysheet::TextRole::muted);
    // Cannot loop back into setFormat(): the menu reports through activated, which Qt emits for a
    // user's choice and not for a change made in code.
    format_->setSelection(int(model_.format()));
    failureText_->setText(model_.errorMessage());

    import_->setVisible(phase == Phase::pick);
    import_->setEnabled(model_.canImport());
    tryAgain_->setVisible(phase == Phase::failed);
    // While converting there is no default button, so Return starts nothing.
    setDefaultButton(phase == Phase::pick ? import_ : phase == Phase::failed ? tryAgain_ : nullptr);
    // Has to come last: the height depends on the visibility and texts set above.
    fitHeight();
}

void KeyImportSheet::openFileDialog() {
    // fileDialog_ is a QPointer and turns null once the closed dialog is deleted, so a second
    // request is ignored while one dialog exists and a new one can be made later.
    if (fileDialog_)
        return;
    fileDialog_ = new QFileDialog(this, QCoreApplication::translate("KeyImportSheet", "Import Private Key"), QDir::homePath());
    fileDialog_->setAttribute(Qt::WA_DeleteOnClose);
    fileDialog_->setFileMode(QFileDialog::ExistingFile);
    // Key files are often hidden (~/.ssh).
    fileDialog_->setFilter(fileDialog_->filter() | QDir::Hidden);
    connect(fileDialog_, &QFileDialog::fileSelected, this, &KeyImportSheet::chooseFile);
    // Returns without waiting; the choice arrives later through fileSelected, and a cancelled
    // dialog leaves the model as it was.
    fileDialog_->open();
}

void KeyImportSheet::chooseFile(const QString &path) { model_.chooseFile(path); }

// QDialog::reject() goes on to the virtual done(), so on this route discard() runs twice and has
// to tolerate the repeat.
void KeyImportSheet::reject() {
    model_.discard();
    KeySheet::reject();
}

void KeyImportSheet::done(int result) {
    model_.discard();
    // Emptying a filled field emits textChanged, which also replaces the passphrase held by the
    // model.
    passphrase_->clear();
    KeySheet::done(result);
}

} // namespace vendrel
