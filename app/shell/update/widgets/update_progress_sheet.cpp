/*
 * Shows the phase, the bar and the byte count of a running install in a window-modal dialog that
 * its user cannot dismiss. The constructor builds the labels and the bar once; after that
 * refresh() copies the checker's state into them, at the start and again on each phase signal.
 * Closing is guarded by a single flag: the key, close and reject handlers refuse until finish()
 * sets it. The owner must therefore call finish() to end the dialog with its finished signal.
 */
#include "app/shell/update/widgets/update_progress_sheet.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/shell/update/update_checker.h"

namespace vendrel {

namespace {
// Steps of the bar, which takes whole numbers while the checker reports a fraction from 0 to 1.
constexpr int kBarScale = 1000;
}

UpdateProgressSheet::UpdateProgressSheet(UpdateChecker *checker, QWidget *parent)
    : QDialog(parent), checker_(checker) {
    setObjectName(QStringLiteral("updateProgressSheet"));
    setWindowTitle(UpdateChecker::progressHeadline());
    setWindowModality(Qt::WindowModal);
    // No close button: the sheet follows the install, not the user.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint &
                   ~Qt::WindowContextHelpButtonHint);
    // With the width fixed, the adjustSize() in refresh() changes only the height as rows come and
    // go.
    setFixedWidth(300);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    headline_ = new QLabel(UpdateChecker::progressHeadline(), this);
    QFont bold = headline_->font();
    bold.setBold(true);
    headline_->setFont(bold);
    headline_->setAlignment(Qt::AlignHCenter);
    phase_ = new QLabel(this);
    phase_->setAlignment(Qt::AlignHCenter);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bytes_ = new QLabel(this);
    bytes_->setAlignment(Qt::AlignHCenter);
    QFont small = bytes_->font();
    // The small system size: 11 against the body's 13.
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0);
    bytes_->setFont(small);
    column->addWidget(headline_);
    column->addWidget(phase_);
    column->addWidget(bar_);
    column->addWidget(bytes_);
    applyColours();

    // The sheet is made when an install is already under way, so the signal for the current phase
    // may have passed; the direct call after this shows it.
    connect(checker_, &UpdateChecker::installPhaseChanged, this, &UpdateProgressSheet::refresh);
    refresh();
}

QString UpdateProgressSheet::headlineText() const { return headline_->text(); }
// isHidden() tells whether the label itself was hidden, so the answer is the same before the sheet
// is shown. isVisible() would be false until then.
QString UpdateProgressSheet::phaseLabelText() const { return phase_->isHidden() ? QString() : phase_->text(); }
QString UpdateProgressSheet::byteLineText() const { return bytes_->isHidden() ? QString() : bytes_->text(); }

void UpdateProgressSheet::refresh() {
    if (!checker_)
        return;
    const UpdateChecker::Phase phase = checker_->installPhase().phase;
    const bool idle = phase == UpdateChecker::Phase::Idle;
    phase_->setText(checker_->phaseText());
    phase_->setHidden(idle);
    bar_->setHidden(idle);
    const bool downloading = phase == UpdateChecker::Phase::Downloading;
    bytes_->setHidden(!downloading);
    bytes_->setText(checker_->byteLine());
    // The download's share when its size is known; indeterminate else.
    if (const auto fraction = checker_->progressFraction()) {
        // A fraction of 0.4275 gives 427. The value is cut, not rounded, so the bar is full only
        // at 1.0.
        bar_->setRange(0, kBarScale);
        bar_->setValue(int(*fraction * kBarScale));
    } else {
        bar_->setRange(0, 0);
    }
    layout()->setSpacing(downloading || idle ? 14 : 10);
    adjustSize();
}

// The labels carry a palette of their own, which would keep the old colour after a theme change;
// changeEvent() therefore calls this again. Setting it on the labels sends the change to them and
// not to the sheet, so this does not loop.
void UpdateProgressSheet::applyColours() {
    QPalette secondary = phase_->palette();
    secondary.setColor(QPalette::WindowText, Color::textSecondary.resolve(this));
    phase_->setPalette(secondary);
    bytes_->setPalette(secondary);
}

void UpdateProgressSheet::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
    QDialog::changeEvent(event);
}

void UpdateProgressSheet::finish() {
    // Must come before done(): a close event or reject() arriving while the dialog ends is refused
    // as long as the flag is unset.
    finishing_ = true;
    done(QDialog::Accepted);
}

void UpdateProgressSheet::keyPressEvent(QKeyEvent *event) {
    // Escape would reject the dialog; the sheet stays.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UpdateProgressSheet::closeEvent(QCloseEvent *event) {
    if (!finishing_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// QDialog sends both Escape and an accepted close through here, so this guard also covers ways of
// dismissal that the two handlers above do not see.
void UpdateProgressSheet::reject() {
    if (finishing_)
        QDialog::reject();
}

} // namespace vendrel
