// The import sheet: a chosen private key file, its passphrase and the
// store format; the helper's re-encoding goes into the key library. The
// state and the job are KeyImportModel's.
#pragma once

#include <QPointer>

#include "app/keys/key_sheet_controls.h"
#include "app/keys/model/key_import_model.h"

#include <QFileDialog>
class QLineEdit;

namespace vendrel {

class KeyImportSheet : public KeySheet {
    Q_OBJECT

public:
    KeyImportSheet(KeyLibrary *keys, KeyImportModel::SavedCallback onSaved, QWidget *parent);

    KeyImportModel &model() { return model_; }
    // Choose…: a file dialog whose choice goes to chooseFile().
    void openFileDialog();
    // The chosen-file entry point (tests call it without the dialog).
    void chooseFile(const QString &path);
    QFileDialog *fileDialog() const { return fileDialog_; }

    MiddleElidedLabel *fileNameLabel() const { return fileName_; }
    QLineEdit *passphraseField() const { return passphrase_; }
    MenuPick *formatPick() const { return format_; }
    QLabel *failureText() const { return failureText_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *importButton() const { return import_; }
    QPushButton *tryAgainButton() const { return tryAgain_; }

    // Cancel and Escape in every phase: a running conversion ends, nothing
    // is stored, and the sheet closes.
    void reject() override;
    void done(int result) override;

private:
    void refresh();

    KeyImportModel model_;
    QWidget *pick_;
    QWidget *working_;
    QWidget *failed_;
    MiddleElidedLabel *fileName_;
    QLineEdit *passphrase_;
    MenuPick *format_;
    QLabel *failureText_;
    QPushButton *cancel_;
    QPushButton *import_;
    QPushButton *tryAgain_;
    QPointer<QFileDialog> fileDialog_;
};

} // namespace vendrel
