// The generator sheet: the form, the running job with its progress, the
// new key in a ready panel, or the failure. The state and the job are
// KeyGeneratorModel's.
#pragma once

#include <optional>

#include "app/keys/key_sheet_controls.h"
#include "app/keys/model/key_generator_model.h"
#include "core/sessions/saved_session.h"

class QCheckBox;
class QLineEdit;
class QProgressBar;

namespace vendrel {

class KeySuccessPanel;

class KeyGeneratorSheet : public KeySheet {
    Q_OBJECT

public:
    KeyGeneratorSheet(KeyLibrary *keys, std::optional<SavedSession> installTarget,
                      KeyGeneratorModel::SavedCallback onSaved, QWidget *parent);

    KeyGeneratorModel &model() { return model_; }

    MenuPick *typePick() const { return type_; }
    QLineEdit *commentField() const { return comment_; }
    QLineEdit *passphraseField() const { return passphrase_; }
    QLineEdit *confirmField() const { return confirm_; }
    QLabel *mismatchLabel() const { return mismatch_; }
    QCheckBox *keyringBox() const { return keyring_; }
    MenuPick *formatPick() const { return format_; }
    QLabel *headline() const { return generatingTitle_; }
    QProgressBar *progressBar() const { return progress_; }
    QLabel *progressLabel() const { return progressText_; }
    QLabel *failureText() const { return failureText_; }
    KeySuccessPanel *panel() const { return panel_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *generateButton() const { return generate_; }
    QPushButton *doneButton() const { return done_; }
    QPushButton *tryAgainButton() const { return tryAgain_; }

    // Escape and Cancel: while generating the job ends and the form comes
    // back; otherwise the sheet closes.
    void reject() override;
    void done(int result) override;

private:
    void refresh();

    KeyGeneratorModel model_;
    std::optional<SavedSession> installTarget_;
    QWidget *params_;
    QWidget *generating_;
    QWidget *failed_;
    QWidget *donePage_;
    MenuPick *type_;
    QLineEdit *comment_;
    QLineEdit *passphrase_;
    QLineEdit *confirm_;
    QLabel *mismatch_;
    QCheckBox *keyring_;
    MenuPick *format_;
    QLabel *generatingTitle_;
    QProgressBar *progress_;
    QLabel *progressText_;
    QLabel *failureText_;
    KeySuccessPanel *panel_ = nullptr;
    QPushButton *cancel_;
    QPushButton *generate_;
    QPushButton *done_;
    QPushButton *tryAgain_;
};

} // namespace vendrel
