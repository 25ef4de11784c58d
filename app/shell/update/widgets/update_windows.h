// The update checker's windows over the library window: the "Update
// available" offer (only while the application is unlocked), the "Update
// failed" alert and the "Updating Vendrel" progress sheet. Each follows
// the checker's published state, and dismissing the offer or the alert
// clears the value that raised it. When the progress sheet goes after a
// prepared install, the application is asked to quit into the update.
#pragma once

#include <QObject>
#include <QPointer>

#include "app/shell/update/widgets/update_progress_sheet.h"

#include <functional>

#include <QMessageBox>
class QUrl;
class QWidget;

namespace vendrel {

class UpdateChecker;

class UpdateWindows : public QObject {
    Q_OBJECT

public:
    // `window` (the library window) holds the sheets; `locked` is the
    // application lock's state now. "Download" opens its address with the
    // desktop's handler.
    UpdateWindows(UpdateChecker *checker, QWidget *window, bool locked, QObject *parent = nullptr);
    ~UpdateWindows() override;

    // The application lock changed: the offer hides while locked.
    void setLocked(bool locked);

    // The open windows, for tests (null when not shown).
    QMessageBox *offer() const { return offer_; }
    QMessageBox *failure() const { return failure_; }
    UpdateProgressSheet *progress() const { return progress_; }

private:
    void refreshOffer();
    void refreshFailure();
    void refreshProgress();

    QPointer<UpdateChecker> checker_;
    QPointer<QWidget> window_;
    bool locked_ = false;
    QPointer<QMessageBox> offer_;
    QPointer<QMessageBox> failure_;
    QPointer<UpdateProgressSheet> progress_;
};

} // namespace vendrel
