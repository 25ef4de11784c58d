/*
 * Shows the state of a KeyGeneratorModel and passes the user's input to it. Edits go from the
 * widgets to the model through the connections made in the constructor, and the model's changed()
 * signal comes back to refresh(), which picks the visible page and buttons by phase. The sheet
 * keeps no phase of its own, so generating, failing and trying again are steps of the model alone.
 * Closing passes through done(), which discards the model's data and empties the passphrase
 * fields.
 */
#include "app/keys/key_generator_sheet.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/kit_styles.h"
#include "app/keys/key_sheet_style.h"
#include "app/keys/key_success_panel.h"

namespace vendrel {
namespace {

// The fixed width lines up the three text fields of the form. With `secret` the typed characters
// are masked on screen.
QLineEdit *pillField(const QString &placeholder, bool secret, QWidget *parent) {
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    PillFieldStyle::apply(field);
    field->setFixedWidth(230);
    return field;
}

QLabel *gridLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

// Builds all four pages and the buttons once; afterwards they are only shown or hidden. Most
// widget pointers have no initial value in the class, so refresh() must not run until each of them
// has been set, which is why it is connected and called last.
KeyGeneratorSheet::KeyGeneratorSheet(KeyLibrary *keys, std::optional<SavedSession> installTarget,
                                     KeyGeneratorModel::SavedCallback onSaved, QWidget *parent)
    : KeySheet(parent), model_(keys, std::move(onSaved)), installTarget_(std::move(installTarget)) {
    setWindowTitle(QCoreApplication::translate("KeyGeneratorSheet", "Generate SSH Key"));

    // The form.
    params_ = newPage();
    auto *form = static_cast<QVBoxLayout *>(params_->layout());
    form->addWidget(keysheet::makeLabel(QCoreApplication::translate("KeyGeneratorSheet", "Generate SSH Key"), keysheet::headlineFont(), keysheet::TextRole::primary, params_));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    QList<std::pair<QString, KeygenService::Variant>> kinds;
    for (KeygenService::Variant v : KeygenService::allVariants())
        kinds.append({KeyGeneratorModel::variantLabel(v), v});
    // The menu starts on the model's variant, and a pick only writes to the model.
    type_ = makeMenuPick<KeygenService::Variant>(kinds, model_.variant(),
                                                 [this](KeygenService::Variant v) { model_.setVariant(v); },
                                                 MenuPick::kNarrow, params_);
    comment_ = pillField(QCoreApplication::translate("KeyGeneratorSheet", "user@host"), false, params_);
    // Filled in before textChanged is connected, so the model's own comment is not written back to
    // it.
    comment_->setText(model_.comment());
    passphrase_ = pillField(QCoreApplication::translate("KeyGeneratorSheet", "recommended"), true, params_);
    confirm_ = pillField(QString(), true, params_);
    // The labels are only marked for translation here and stay plain literals. The lookup happens
    // in the loop below, through translate() with the same context string.
    const std::pair<const char *, QWidget *> rows[] = {
        {QT_TRANSLATE_NOOP("KeyGeneratorSheet", "Type"), type_},
        {QT_TRANSLATE_NOOP("KeyGeneratorSheet", "Comment"), comment_},
        {QT_TRANSLATE_NOOP("KeyGeneratorSheet", "Passphrase"), passphrase_},
        {QT_TRANSLATE_NOOP("KeyGeneratorSheet", "Confirm"), confirm_}};
    int row = 0;
    for (const auto &[label, widget] : rows) {
        grid->addWidget(gridLabel(QCoreApplication::translate("KeyGeneratorSheet", label), params_), row, 0);
        // The fields keep their width; the menu takes up to its own.
        if (widget == type_)
            grid->addWidget(widget, row, 1);
        else
            grid->addWidget(widget, row, 1, Qt::AlignLeft);
        ++row;
    }
    // Gives spare width to the widget column, so the labels stay next to their fields.
    grid->setColumnStretch(1, 1);
    form->addLayout(grid);
    // Created with its final text; refresh() only switches it on and off as the passphrases differ
    // or agree.
    mismatch_ = keysheet::makeLabel(QCoreApplication::translate("KeyGeneratorSheet", "Passphrases don't match"), keysheet::font(11), keysheet::TextRole::error,
                                    params_);
    form->addWidget(mismatch_);
    keyring_ = new QCheckBox(QCoreApplication::translate("KeyGeneratorSheet", "Save passphrase in keyring"), params_);
    keyring_->setFont(keysheet::font(12));
    keyring_->setToolTip(QCoreApplication::translate("KeyGeneratorSheet", "Unlocked with your login password when the key is used"));
    keyring_->setChecked(model_.savePassphrase());
    form->addWidget(keyring_);
    format_ = makeMenuPick<KeyStoreFormat>(
        {{displayName(KeyStoreFormat::openSSH), KeyStoreFormat::openSSH},
         {displayName(KeyStoreFormat::zvk), KeyStoreFormat::zvk}},
        model_.format(), [this](KeyStoreFormat f) { model_.setFormat(f); }, MenuPick::kWide, params_);
    form->addWidget(format_);
    form->addWidget(keysheet::makeLabel(QCoreApplication::translate("KeyGeneratorSheet", "The private key never leaves this computer unless you export it."),
                                        keysheet::font(11), keysheet::TextRole::faint, params_, true));
    content()->addWidget(params_);

    connect(comment_, &QLineEdit::textChanged, this, [this](const QString &t) { model_.setComment(t); });
    // Each keystroke replaces the model's passphrase with the field's whole text, wrapped in a
    // Secret. The confirmation is sent separately, and comparing the two is left to the model.
    connect(passphrase_, &QLineEdit::textChanged, this,
            [this] { model_.setPassphrase(Secret::fromString(passphrase_->text())); });
    connect(confirm_, &QLineEdit::textChanged, this,
            [this] { model_.setConfirmation(Secret::fromString(confirm_->text())); });
    connect(keyring_, &QCheckBox::toggled, this, [this](bool on) { model_.setSavePassphrase(on); });

    // The running job.
    generating_ = newPage();
    auto *work = static_cast<QVBoxLayout *>(generating_->layout());
    generatingTitle_ = keysheet::makeLabel(QString(), keysheet::headlineFont(), keysheet::TextRole::primary, generating_);
    work->addWidget(generatingTitle_);
    progress_ = new QProgressBar(generating_);
    progress_->setTextVisible(false);
    work->addWidget(progress_);
    progressText_ = keysheet::makeLabel(QString(), keysheet::font(11), keysheet::TextRole::muted, generating_);
    work->addWidget(progressText_);
    content()->addWidget(generating_);

    // The failure.
    failed_ = newPage();
    auto *failure = static_cast<QVBoxLayout *>(failed_->layout());
    failure->addWidget(keysheet::makeLabel(QCoreApplication::translate("KeyGeneratorSheet", "Generation failed"), keysheet::headlineFont(), keysheet::TextRole::primary, failed_));
    failureText_ = keysheet::makeLabel(QString(), keysheet::font(12.5), keysheet::TextRole::muted, failed_, true);
    failure->addWidget(failureText_);
    content()->addWidget(failed_);

    // Stays empty until there is a key to show, because the success panel needs the saved key when
    // it is constructed; refresh() adds it.
    donePage_ = newPage();
    content()->addWidget(donePage_);

    cancel_ = addButton(QCoreApplication::translate("KeyGeneratorSheet", "Cancel"));
    generate_ = addButton(QCoreApplication::translate("KeyGeneratorSheet", "Generate"));
    tryAgain_ = addButton(QCoreApplication::translate("KeyGeneratorSheet", "Try Again"));
    done_ = addButton(QCoreApplication::translate("KeyGeneratorSheet", "Done"));
    connect(cancel_, &QPushButton::clicked, this, &KeyGeneratorSheet::reject);
    // Generate and Try Again act on the model directly; the sheet changes only when the model
    // reports it.
    connect(generate_, &QPushButton::clicked, &model_, &KeyGeneratorModel::startGeneration);
    connect(tryAgain_, &QPushButton::clicked, &model_, &KeyGeneratorModel::tryAgain);
    // accept() ends in done(), so this way out also clears the passphrases.
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);

    connect(&model_, &KeyGeneratorModel::changed, this, &KeyGeneratorSheet::refresh);
    refresh();
}

// Brings all widgets in line with the model. The text fields are left alone: they are the source
// of their values, and rewriting them while the user types would move the cursor.
void KeyGeneratorSheet::refresh() {
    using Phase = KeyGeneratorModel::Phase;
    const Phase phase = model_.phase();
    params_->setVisible(phase == Phase::params);
    generating_->setVisible(phase == Phase::generating);
    failed_->setVisible(phase == Phase::failed);
    donePage_->setVisible(phase == Phase::done);

    mismatch_->setVisible(!model_.passphrasesMatch());
    // Only the enabled state follows the model here; the tick itself was set in the constructor
    // and changes by the user's click.
    keyring_->setEnabled(model_.keyringChoiceEnabled());
    // Puts the menus back on the model's values, so a variant or format set in code shows up too.
    type_->setSelection(int(model_.variant()));
    format_->setSelection(int(model_.format()));

    generatingTitle_->setText(QCoreApplication::translate("KeyGeneratorSheet", "Generating %1…").arg(KeyGeneratorModel::variantLabel(model_.variant())));
    // Progress is optional. A value of 42 fills the bar to 42 of 100 and shows a text starting
    // with "42%"; with no value the bar runs without a figure and the text is hidden.
    if (const std::optional<int> p = model_.progress()) {
        // Set each time, because an earlier refresh without a value may have left the range at 0
        // to 0.
        progress_->setRange(0, 100);
        progress_->setValue(*p);
        progressText_->setText(QCoreApplication::translate("KeyGeneratorSheet", "%1% — RSA prime hunting is the slow part").arg(*p));
        progressText_->show();
    } else {
        progress_->setRange(0, 0); // indeterminate
        progressText_->hide();
    }
    failureText_->setText(model_.errorMessage());

    // refresh() can run many times in the done phase, so the null check keeps it to one panel. The
    // saved key is tested because it is dereferenced on the next line.
    if (phase == Phase::done && !panel_ && model_.savedKey()) {
        panel_ = new KeySuccessPanel(*model_.savedKey(), QCoreApplication::translate("KeyGeneratorSheet", "Key generated"), installTarget_, donePage_);
        donePage_->layout()->addWidget(panel_);
        panel_->show(); // a layout shows a new child only later
    }

    cancel_->setVisible(phase != Phase::done);
    generate_->setVisible(phase == Phase::params);
    generate_->setEnabled(model_.canGenerate());
    tryAgain_->setVisible(phase == Phase::failed);
    done_->setVisible(phase == Phase::done);
    // The button that Enter presses follows the phase. While generating there is none, so no
    // hidden button stays the default.
    setDefaultButton(phase == Phase::params   ? generate_
                     : phase == Phase::failed ? tryAgain_
                     : phase == Phase::done   ? done_
                                              : nullptr);
    // Comes after all the visibility changes, since the height needed depends on which page and
    // labels are showing.
    fitHeight();
}

void KeyGeneratorSheet::reject() {
    if (model_.phase() == KeyGeneratorModel::Phase::generating) {
        // Returns without closing, so done() is not reached and the typed comment and passphrases
        // are still in their fields for another attempt. A second Cancel, with the job ended,
        // closes the sheet.
        model_.cancelGeneration();
        return;
    }
    KeySheet::reject();
}

// QDialog's accept() and reject() both finish here, so one override covers leaving by Done, Cancel
// or Escape.
void KeyGeneratorSheet::done(int result) {
    model_.discard();
    // Clearing a filled field emits textChanged, so the model also receives an empty passphrase
    // and confirmation after its discard().
    passphrase_->clear();
    confirm_->clear();
    KeySheet::done(result);
}

} // namespace vendrel
