// The placeholder sheet: asks for the values of a snippet's "{{name}}"
// placeholders before the picker sends it, one single-line field per name,
// and hands back the finished command (or nothing when cancelled).
#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QUuid>

#include "core/sessions/settings_map.h"
#include "core/sessions/snippet.h"
#include "core/sessions/snippet_expander.h"

class QLabel;
class QPushButton;

namespace vendrel {

class CommandInput;

// A snippet on its way to a terminal that needs answers first.
struct VarsRequest {
    Snippet snippet;
    QList<SnippetExpander::PromptVariable> vars;
    bool execute = false; // press Return after it
    QUuid id = QUuid::createUuid();
};

class SnippetVarsSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 380;
    static constexpr int kFieldHeight = 22;

    using Completion = std::function<void(std::optional<QString> text)>;

    // `completion` runs once: with the expanded text for Send, with nothing
    // for Cancel, Escape or the window closed.
    SnippetVarsSheet(VarsRequest request, SettingsMap settings, QString sessionTitle,
                     Completion completion, QWidget *parent = nullptr);

    const VarsRequest &request() const { return request_; }
    // The clock the date and time placeholders read; tests set their own.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    QLabel *titleLabel() const { return title_; }
    QLabel *label(const QString &name) const;
    CommandInput *input(const QString &name) const;
    QPushButton *sendButton() const { return send_; }
    QPushButton *cancelButton() const { return cancel_; }

    void reject() override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateSend();
    void finish(std::optional<QString> text);

    VarsRequest request_;
    SettingsMap settings_;
    QString sessionTitle_;
    Completion completion_;
    QHash<QString, QString> answers_;
    QHash<QString, QLabel *> labels_;
    QHash<QString, CommandInput *> inputs_;
    QLabel *title_;
    QPushButton *send_;
    QPushButton *cancel_;
    bool finished_ = false;
};

} // namespace vendrel
