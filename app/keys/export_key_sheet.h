// The export sheet: one managed key written to a file the user chooses, as
// stored, converted to the other private format, or as RFC 4716 public
// text. The state and the work are KeyExportModel's.
#pragma once

#include <QList>
#include <QPointer>

#include "app/keys/key_sheet_controls.h"
#include "app/keys/model/key_export_model.h"

class QCheckBox;
#include <QFileDialog>
class QLineEdit;
class QRadioButton;
class QWidget;

namespace vendrel {

class ExportKeySheet : public KeySheet {
    Q_OBJECT

public:
    ExportKeySheet(const ManagedKey &key, QWidget *parent);

    KeyExportModel &model() { return model_; }
    // Export…: a save dialog with the suggested name; its choice goes to
    // exportTo().
    void chooseDestination();
    // The chosen-file entry point (tests call it without the dialog).
    void exportTo(const QString &path);
    QFileDialog *saveDialog() const { return saveDialog_; }

    QRadioButton *formatButton(KeyExportModel::Format format) const;
    QWidget *warning() const { return warning_; }
    QCheckBox *acknowledgement() const { return acknowledge_; }
    QLineEdit *passphraseField() const { return passphrase_; }
    QLabel *errorLabel() const { return error_; }
    QPushButton *exportButton() const { return export_; }
    QPushButton *cancelButton() const { return cancel_; }

    void reject() override;
    void done(int result) override;

private:
    void refresh();

    KeyExportModel model_;
    QList<QRadioButton *> formats_;
    QWidget *warning_;
    QCheckBox *acknowledge_;
    QLineEdit *passphrase_;
    QLabel *error_;
    QPushButton *cancel_;
    QPushButton *export_;
    QPointer<QFileDialog> saveDialog_;
};

} // namespace vendrel
