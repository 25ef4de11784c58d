// The editor of a list-of-texts setting (SSHManualHostKeys): one
// monospaced field per item with a remove button, then "Add". Items are
// the keys of the setting's list text; an edit keeps the item's value.
// A line added or emptied stays on screen without being written (a blank
// host key would match no server), so the text holds only real items.
#pragma once

#include <QList>
#include <QWidget>

#include "app/common/settings_blocks.h"
#include "app/settings/model/list_edits.h"

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vendrel {

class StringListEditor : public QWidget {
    Q_OBJECT
public:
    explicit StringListEditor(StringBinding encoded, QWidget *parent = nullptr);
    void refresh();

    qsizetype lineCount() const { return lines_.size(); }
    QLineEdit *field(qsizetype row) const;
    QToolButton *removeButton(qsizetype row) const;
    QPushButton *addButton() const { return add_; }

private:
    struct Line {
        QWidget *widget;
        QLineEdit *field;
        QToolButton *remove;
    };
    Line makeLine(qsizetype row);
    void write(const std::optional<QString> &text);

    StringBinding encoded_;
    StringListLines lines_;
    QVBoxLayout *column_;
    QList<Line> pool_;
    QPushButton *add_;
};

} // namespace vendrel
