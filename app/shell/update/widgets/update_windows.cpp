/*
 * Keeps three dialogs in step with the update checker: the offer, the failure alert and the
 * progress sheet. Each checker signal leads to one refresh method, which reads the current state
 * and opens, updates or closes its dialog, so a refresh may run at any time and more than once.
 * Answers flow back through the dialogs' finished and clicked signals, which call the checker and
 * may bring on the next refresh. The dialogs are children of the window and delete themselves on
 * closing, so they are held in pointers that turn null with them.
 */
#include "app/shell/update/widgets/update_windows.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include "app/shell/update/update_checker.h"
#include "app/shell/update/widgets/update_progress_sheet.h"

namespace vendrel {

UpdateWindows::UpdateWindows(UpdateChecker *checker, QWidget *window, bool locked, QObject *parent)
    : QObject(parent), checker_(checker), window_(window), locked_(locked) {
    checker_->setUrlOpener([](const QUrl &url) { QDesktopServices::openUrl(url); });
    connect(checker_, &UpdateChecker::availableChanged, this, &UpdateWindows::refreshOffer);
    connect(checker_, &UpdateChecker::installErrorChanged, this, &UpdateWindows::refreshFailure);
    connect(checker_, &UpdateChecker::installPhaseChanged, this, &UpdateWindows::refreshProgress);
    // State published before the connections were made sends no further signal, so each dialog is
    // brought up to date once by hand.
    refreshOffer();
    refreshFailure();
    refreshProgress();
}

UpdateWindows::~UpdateWindows() {
    for (QDialog *d : {static_cast<QDialog *>(offer_.data()), static_cast<QDialog *>(failure_.data()),
                       static_cast<QDialog *>(progress_.data())})
        if (d) {
            // Disconnected before the delete, so nothing a dialog emits while going can reach this
            // object, where it would clear the offer or ask for the quit. Dialogs the window has
            // already deleted are null and skipped.
            d->disconnect(this);
            delete d;
        }
}

// Only the offer depends on the lock; the alert and the progress sheet stay up while locked.
void UpdateWindows::setLocked(bool locked) {
    if (locked == locked_)
        return;
    locked_ = locked;
    refreshOffer();
}

void UpdateWindows::refreshOffer() {
    if (!checker_ || !window_)
        return;
    const bool show = checker_->offerShown(locked_);
    if (!show) {
        // Locking hides the offer without answering it; it comes back on
        // unlock while the checker still holds it.
        if (offer_) {
            // The order matters: with the connection still in place, close() would run the
            // finished handler, which clears the checker's offer, and nothing would come back on
            // unlock. The pointer is reset by hand because the deletion comes later.
            offer_->disconnect(this);
            offer_->close(); // deletes it
            offer_ = nullptr;
        }
        return;
    }
    if (!offer_) {
        auto *box = new QMessageBox(window_);
        box->setObjectName(QStringLiteral("updateOffer"));
        box->setIcon(QMessageBox::Information);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        offer_ = box;
    }
    // The box may be new or already open with an earlier offer. Removing a button does not delete
    // it, so each old one is deleted separately, and later, in case it is the one whose click led
    // here.
    QMessageBox *box = offer_;
    // Rebuilt for the offer on hand (the policy decides the buttons).
    for (QAbstractButton *b : box->buttons())
        box->removeButton(b), b->deleteLater();
    box->setWindowTitle(checker_->offerTitle());
    box->setText(checker_->offerTitle());
    box->setInformativeText(checker_->offerMessage());
    QPushButton *accept = box->addButton(checker_->offerAcceptText(), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(checker_->offerCancelText(), QMessageBox::RejectRole);
    accept->setObjectName(QStringLiteral("updateOfferAccept"));
    cancel->setObjectName(QStringLiteral("updateOfferCancel"));
    box->setDefaultButton(accept);
    box->setEscapeButton(cancel);
    // Drops the connections of an earlier pass over the same box. Without this one click would be
    // handled twice, once by a handler comparing against a button that has been removed.
    box->disconnect(this);
    connect(box, &QMessageBox::buttonClicked, this, [this, accept](QAbstractButton *clicked) {
        if (!checker_)
            return;
        if (clicked == accept)
            checker_->acceptOffer(); // installs, or opens the download and snoozes
        else
            checker_->postponeOffer();
    });
    // Any other dismissal clears the offer too.
    connect(box, &QDialog::finished, this, [this] {
        // Reset before the value is cleared, so that a refresh set off by the clearing finds no
        // box to close again. After a button click the checker has dropped the offer already, and
        // the test below then does nothing.
        offer_ = nullptr;
        if (checker_ && checker_->available())
            checker_->clearAvailable();
    });
    box->open();
}

void UpdateWindows::refreshFailure() {
    if (!checker_ || !window_)
        return;
    const auto &error = checker_->installError();
    if (!error) {
        // The pointer is left alone here; it turns null when the box deletes itself.
        if (failure_)
            failure_->close();
        return;
    }
    // A further error while the alert is up reuses the box and only replaces its text.
    if (!failure_) {
        auto *box = new QMessageBox(QMessageBox::Warning,
                                    QCoreApplication::translate("UpdateWindows", "Update failed"), QString(),
                                    QMessageBox::Ok, window_);
        box->setObjectName(QStringLiteral("updateFailed"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        // "OK" or any other way the alert goes clears the error.
        connect(box, &QDialog::finished, this, [this] {
            if (checker_)
                checker_->clearInstallError();
        });
        failure_ = box;
    }
    failure_->setText(QCoreApplication::translate("UpdateWindows", "Update failed"));
    failure_->setInformativeText(*error);
    // The progress sheet goes first; the alert opens over the window.
    QPointer<QMessageBox> box = failure_;
    QTimer::singleShot(0, this, [box] {
        if (box && !box->isVisible())
            box->open();
    });
}

void UpdateWindows::refreshProgress() {
    if (!checker_ || !window_)
        return;
    const bool show = checker_->progressSheetShown();
    if (show) {
        // An existing sheet is left as it is, since it listens to the checker itself.
        if (!progress_) {
            progress_ = new UpdateProgressSheet(checker_, window_);
            progress_->setAttribute(Qt::WA_DeleteOnClose);
            // The sheet's going after a prepared install asks for the quit
            // (the checker's steps: once, and a refused quit discards the
            // swap).
            connect(progress_, &QDialog::finished, this, [this] {
                // Reached after a failed install as well; whether there is an update to quit for
                // is the checker's decision.
                if (checker_)
                    checker_->quitForPendingUpdate();
            });
            progress_->open();
        }
        return;
    }
    if (progress_) {
        // The member is cleared before finish(), which emits finished at once and so calls the
        // checker. Should that lead back here, there is no sheet left to finish a second time.
        UpdateProgressSheet *sheet = progress_;
        progress_ = nullptr;
        sheet->finish();
    }
}

} // namespace vendrel
