// The editor sheet: a new snippet or changes to one (name, command, the
// saved sessions it is offered for). It never touches the store: the
// caller's save action adds or updates.
#pragma once

#include <functional>
#include <optional>

#include <QDialog>
#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include "core/sessions/saved_session.h"
#include "core/sessions/snippet.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace vendrel {

class CommandInput;

class SnippetEditorSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 440;
    static constexpr int kCommandMinHeight = 110;
    static constexpr int kSessionListMaxHeight = 140;

    using OnSave = std::function<void(const Snippet &)>;

    // `sessions` in the caller's order (the library's list).
    SnippetEditorSheet(std::optional<Snippet> snippet, QList<SavedSession> sessions, OnSave onSave,
                       QWidget *parent = nullptr);

    QLabel *titleLabel() const { return title_; }
    QLineEdit *nameField() const { return name_; }
    CommandInput *commandInput() const { return command_; }
    QLabel *helpLabel() const { return help_; }
    QCheckBox *scopeBox() const { return scope_; }
    QScrollArea *sessionList() const { return sessionList_; }
    // Null for a session not in the list.
    QCheckBox *sessionBox(const QUuid &id) const { return boxes_.value(id); }
    QPushButton *saveButton() const { return save_; }
    QPushButton *cancelButton() const { return cancel_; }
    const QSet<QUuid> &selected() const { return selected_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateSave();
    void save();

    std::optional<Snippet> snippet_;
    OnSave onSave_;
    QString text_;
    QSet<QUuid> selected_;
    QHash<QUuid, QCheckBox *> boxes_;
    QLabel *title_;
    QLineEdit *name_;
    CommandInput *command_;
    QLabel *help_;
    QCheckBox *scope_;
    QWidget *sessionFrame_;
    QScrollArea *sessionList_;
    QPushButton *save_;
    QPushButton *cancel_;
};

} // namespace vendrel
