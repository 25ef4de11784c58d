/*
 * Shows the items of an encoded text as a column of line widgets. An edit first syncs the line
 * model with the bound text, then changes the model, writes the text it returns, if there is one,
 * and redraws through refresh(). The model can hold lines the text lacks, so row counts come from
 * the model and not from the text.
 */
#include "app/settings/string_list_editor.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/kit_styles.h"
#include "app/settings/map_editor.h"
#include "app/settings/settings_look.h"

namespace vendrel {

StringListEditor::StringListEditor(StringBinding encoded, QWidget *parent)
    : QWidget(parent), encoded_(std::move(encoded)), column_(new QVBoxLayout) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(6);
    layout->addLayout(column_);
    add_ = makeAddButton(this);
    layout->addWidget(add_, 0, Qt::AlignLeft);
    connect(add_, &QPushButton::clicked, this, [this] {
        lines_.sync(encoded_.get());
        lines_.add();
        refresh();
        // Only after refresh() does the new row have a widget to focus.
        if (QLineEdit *f = field(lines_.size() - 1))
            f->setFocus(Qt::OtherFocusReason);
    });
    refresh();
}

StringListEditor::Line StringListEditor::makeLine(qsizetype row) {
    Line line;
    line.widget = new QWidget(this);
    auto *h = new QHBoxLayout(line.widget);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    line.field = new QLineEdit(line.widget);
    PillFieldStyle::apply(line.field);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(settingslook::font(10).pointSizeF());
    line.field->setFont(mono);
    line.field->setPlaceholderText(QStringLiteral("SHA256:\u2026"));
    h->addWidget(line.field, 1);
    line.remove = makeRemoveButton(line.widget);
    h->addWidget(line.remove);
    // The captured row stays right because pooled lines are never moved or deleted, only hidden.
    // textEdited fires for typing but not for setText, so refresh() does not come back here as an
    // edit.
    connect(line.field, &QLineEdit::textEdited, this, [this, row](const QString &t) {
        lines_.sync(encoded_.get());
        write(lines_.setItem(row, t));
    });
    connect(line.remove, &QToolButton::clicked, this, [this, row] {
        lines_.sync(encoded_.get());
        write(lines_.remove(row));
    });
    column_->addWidget(line.widget);
    return line;
}

// No text means there is nothing to store, but the lines may still have changed, so the redraw
// happens either way.
void StringListEditor::write(const std::optional<QString> &text) {
    if (text)
        encoded_.set(*text);
    refresh();
}

void StringListEditor::refresh() {
    lines_.sync(encoded_.get());
    const QStringList items = lines_.items();
    while (pool_.size() < items.size())
        pool_.append(makeLine(pool_.size()));
    for (qsizetype i = 0; i < pool_.size(); ++i) {
        const bool used = i < items.size();
        // Setting equal text again would throw the caret to the end in the middle of typing.
        if (used && pool_[i].field->text() != items[i])
            pool_[i].field->setText(items[i]);
        pool_[i].widget->setVisible(used);
    }
}

QLineEdit *StringListEditor::field(qsizetype row) const {
    return row >= 0 && row < lines_.size() && row < pool_.size() ? pool_[row].field : nullptr;
}

QToolButton *StringListEditor::removeButton(qsizetype row) const {
    return row >= 0 && row < lines_.size() && row < pool_.size() ? pool_[row].remove : nullptr;
}


} // namespace vendrel
