/*
 * Edits a name/value list held as one encoded text, without a decoded copy of its own. An edit
 * takes the current text from the binding, has MapEdits produce the changed one, and passes it to
 * write(), which stores it and calls refresh(). refresh() decodes the text again and fits the
 * lines to it, adding lines when there are too few and hiding those left over.
 */
#include "app/settings/map_editor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/kit_styles.h"
#include "app/common/theme.h"
#include "app/settings/model/list_edits.h"
#include "app/settings/settings_look.h"

namespace vendrel {
QToolButton *makeRemoveButton(QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setObjectName(QStringLiteral("remove"));
    button->setToolTip(QCoreApplication::translate("MapEditor", "Remove"));
    // The button shows only an icon, so screen readers need this name.
    button->setAccessibleName(button->toolTip());
    // The icon resolves its colour when painted, so it follows the appearance.
    button->setIcon(settingslook::symbol(QStringLiteral("minus.circle"), settingslook::removeSymbol()));
    return button;
}

QPushButton *makeAddButton(QWidget *parent) {
    auto *button = new QPushButton(QCoreApplication::translate("MapEditor", "Add"), parent);
    button->setObjectName(QStringLiteral("add"));
    button->setIcon(settingslook::symbol(QStringLiteral("plus"), Color::textPrimary));
    button->setIconSize(QSize(11, 11));
    button->setFont(settingslook::font(11));
    return button;
}

MapEditor::MapEditor(const QString &keyLabel, const QString &valueLabel, StringBinding encoded, QWidget *parent)
    : QWidget(parent), keyLabel_(keyLabel), valueLabel_(valueLabel), encoded_(std::move(encoded)),
      lines_(new QVBoxLayout) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(6);
    layout->addLayout(lines_);
    add_ = makeAddButton(this);
    layout->addWidget(add_, 0, Qt::AlignLeft);
    connect(add_, &QPushButton::clicked, this, [this] { write(MapEdits::add(encoded_.get())); });
    refresh();
}

// `row` is fixed in the handlers for good. That holds because lines are only appended to the pool
// and never moved or taken out, so a line's place in the pool stays its row in the text.
MapEditor::Line MapEditor::makeLine(qsizetype row) {
    Line line;
    line.widget = new QWidget(this);
    auto *h = new QHBoxLayout(line.widget);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    line.key = new QLineEdit(line.widget);
    line.value = new QLineEdit(line.widget);
    for (QLineEdit *field : {line.key, line.value}) {
        PillFieldStyle::apply(field);
        h->addWidget(field, 1);
    }
    line.key->setPlaceholderText(keyLabel_);
    line.value->setPlaceholderText(valueLabel_);
    line.remove = makeRemoveButton(line.widget);
    h->addWidget(line.remove);
    // textEdited fires for typing but not for setText(), so the texts that refresh() fills in do
    // not come back as edits.
    connect(line.key, &QLineEdit::textEdited, this,
            [this, row](const QString &t) { write(MapEdits::setKey(encoded_.get(), row, t)); });
    connect(line.value, &QLineEdit::textEdited, this,
            [this, row](const QString &t) { write(MapEdits::setValue(encoded_.get(), row, t)); });
    connect(line.remove, &QToolButton::clicked, this,
            [this, row] { write(MapEdits::remove(encoded_.get(), row)); });
    lines_->addWidget(line.widget);
    return line;
}

// No text means there is nothing to store. The refresh still runs, and puts a field that differs
// from the stored text back to it.
void MapEditor::write(const std::optional<QString> &text) {
    if (text)
        encoded_.set(*text);
    refresh();
}

void MapEditor::refresh() {
    const ZarvoPairs rows = MapEdits::rows(encoded_.get());
    while (pool_.size() < rows.size())
        pool_.append(makeLine(pool_.size()));
    for (qsizetype i = 0; i < pool_.size(); ++i) {
        Line &line = pool_[i];
        const bool used = i < rows.size();
        if (used) {
            // Compared first because setText() moves the caret to the end, which would disturb
            // typing in the middle of a field.
            if (line.key->text() != rows[i].first)
                line.key->setText(rows[i].first);
            if (line.value->text() != rows[i].second)
                line.value->setText(rows[i].second);
        }
        line.widget->setVisible(used);
    }
    shown_ = rows.size();
}

qsizetype MapEditor::lineCount() const { return shown_; }
// Null for a row past the shown lines, even where the pool still has a hidden line. `row` must not
// be negative.
QLineEdit *MapEditor::keyField(qsizetype row) const { return row < shown_ ? pool_[row].key : nullptr; }
QLineEdit *MapEditor::valueField(qsizetype row) const { return row < shown_ ? pool_[row].value : nullptr; }
QToolButton *MapEditor::removeButton(qsizetype row) const { return row < shown_ ? pool_[row].remove : nullptr; }


} // namespace vendrel
