// The editor of a name/value list setting (Environment): one line per pair
// with a name field, a value field and a remove button, then "Add". The
// lines are the setting text decoded each time; every keystroke rewrites
// the whole text through the binding. Lines are reused by position, so the
// field being typed in keeps the focus and the caret.
#pragma once

#include <QList>
#include <QWidget>

#include "app/common/settings_blocks.h"

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vendrel {

class MapEditor : public QWidget {
    Q_OBJECT
public:
    MapEditor(const QString &keyLabel, const QString &valueLabel, StringBinding encoded, QWidget *parent = nullptr);
    void refresh();

    qsizetype lineCount() const;
    QLineEdit *keyField(qsizetype row) const;
    QLineEdit *valueField(qsizetype row) const;
    QToolButton *removeButton(qsizetype row) const;
    QPushButton *addButton() const { return add_; }

private:
    struct Line {
        QWidget *widget;
        QLineEdit *key;
        QLineEdit *value;
        QToolButton *remove;
    };
    Line makeLine(qsizetype row);
    void write(const std::optional<QString> &text);

    QString keyLabel_;
    QString valueLabel_;
    StringBinding encoded_;
    QVBoxLayout *lines_;
    QList<Line> pool_;
    qsizetype shown_ = 0;
    QPushButton *add_;
};

// The remove and add buttons of the list editors.
QToolButton *makeRemoveButton(QWidget *parent);
QPushButton *makeAddButton(QWidget *parent);

} // namespace vendrel
