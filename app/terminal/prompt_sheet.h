// The sheet that answers a session helper's login prompts: the request's
// name ("Authentication" when it has none), its instruction, an error line
// (the presenter's notice), one field per prompt (hidden when the answer is
// not echoed), optionally "Save to keyring", Cancel (Escape) and OK
// (Return). The completion is called once: the answers in field order and
// the save choice, or no answers and false. The typed answers are wiped
// when the sheet closes.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QList>

#include "core/base/secret.h"
#include "core/client/session_types.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace vendrel {

class PromptSheet : public QDialog {
    Q_OBJECT

public:
    using Completion = std::function<void(std::optional<std::vector<Secret>> answers, bool save)>;

    // Window-modal over `parent`; show it with open().
    PromptSheet(PromptRequest request, std::optional<QString> error, bool saveable,
                Completion completion, QWidget *parent = nullptr);
    ~PromptSheet() override;

    const PromptRequest &request() const { return request_; }
    const QList<QLineEdit *> &fields() const { return fields_; }
    QCheckBox *saveToggle() const { return save_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }

    void accept() override;
    void reject() override;

private:
    void answer(std::optional<std::vector<Secret>> answers, bool save);
    void wipeFields();

    PromptRequest request_;
    Completion completion_;
    QList<QLineEdit *> fields_;
    QCheckBox *save_ = nullptr;
    QPushButton *ok_ = nullptr;
    QPushButton *cancel_ = nullptr;
};

} // namespace vendrel
