// The "Updating Vendrel" sheet: the headline, the phase text and a bar
// (with the byte line while downloading), following the update checker.
// It cannot be dismissed by the user: Escape and closing do nothing; it
// goes when the checker's phase returns to idle.
#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

namespace vendrel {

class UpdateChecker;

class UpdateProgressSheet : public QDialog {
    Q_OBJECT

public:
    UpdateProgressSheet(UpdateChecker *checker, QWidget *parent);

    // Shown texts, for tests.
    QString headlineText() const;
    QString phaseLabelText() const;
    QString byteLineText() const;
    const QProgressBar *bar() const { return bar_; }

    // Lets the sheet close (the phase went back to idle).
    void finish();
    // Shows the checker's phase now (it also follows every change).
    void refresh();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

public slots:
    void reject() override;

private:
    void applyColours();

    QPointer<UpdateChecker> checker_;
    QLabel *headline_ = nullptr;
    QLabel *phase_ = nullptr;
    QProgressBar *bar_ = nullptr;
    QLabel *bytes_ = nullptr;
    bool finishing_ = false;
};

} // namespace vendrel
