/*
 * Shows one settings category as a card of rows and keeps it in step with the model. refresh()
 * asks the model for its grid items, lets arrange() rebuild the list when it differs from what is
 * shown, then runs the refreshers of the shown rows. Edits travel the other way: a control writes
 * through its binding into the model, edited() is emitted, and refresh() runs again. Rows stay in
 * rows_ under their item's identity once made, while shown_ holds those on the card, in order.
 */
#include "app/settings/category_editor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

#include "app/common/settings_blocks.h"
#include "app/settings/model/setting_readings.h"

namespace vendrel {

SettingsCategoryEditor::SettingsCategoryEditor(const SettingCategory &category, SettingsMapBinding overrides,
                                               SettingsMap inherited, QWidget *parent)
    : QWidget(parent), model_(category, std::move(overrides), std::move(inherited)),
      card_(new SettingsCard(settingText(category.title), category.symbol, this)) {
    setObjectName(category.id);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);
    refresh();
}

// Frees the Row records alone. Their widgets are children of the card's body and go with it.
SettingsCategoryEditor::~SettingsCategoryEditor() { qDeleteAll(rows_); }

void SettingsCategoryEditor::setInherited(SettingsMap inherited) {
    model_.setInherited(std::move(inherited));
    refresh();
}

StringBinding SettingsCategoryEditor::binding(const QString &key) {
    // The key is captured by value because the binding lives on inside the control. The order in
    // the writer matters: the model changes first, so a listener of edited() reads the new value,
    // and refresh() comes last, since the write may change which rows apply.
    return {[this, key] { return model_.value(key); },
            [this, key](const QString &v) {
                model_.setValue(v, key);
                emit edited(key);
                refresh();
            }};
}

SettingsCategoryEditor::Row *SettingsCategoryEditor::makeRow(const SettingsGridItem &item) {
    auto *row = new Row;
    row->item = item;
    row->widget = new QWidget(card_->body());
    auto *v = new QVBoxLayout(row->widget);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    row->separator = new SettingsSeparator(row->widget);
    v->addWidget(row->separator);

    const FieldContext base{nullptr, {}, {}, {}, {}, nullptr};
    // Makes the control for one setting and records it in the row, by key for field() and the
    // focus search, and by refresher for refresh(). It captures locals by reference and so must
    // not outlive makeRow(); the functions it stores in the context capture `this` or copies
    // instead.
    auto fieldFor = [&](const SettingSpec *spec, QWidget *parent) {
        FieldContext c = base;
        c.spec = spec;
        c.value = binding(spec->key);
        // The palette writes its keys into the whole map itself.
        const SettingsMapBinding raw = model_.overridesBinding();
        // A write of the whole map can touch several settings at once, so edited() carries an
        // empty key here instead of naming one.
        c.overrides = {raw.get, [this, raw](const SettingsMap &map) {
                           raw.set(map);
                           emit edited(QString());
                           refresh();
                       }};
        // Asked for at the time of use, so a later setInherited() or setInstallTarget() reaches
        // controls in rows that are already built.
        c.inherited = [this] { return model_.inherited(); };
        c.installTarget = [this] { return installTarget_; };
        c.parent = parent;
        BoundField f = categoryfields::make(c);
        // Narrow pages (the 560-wide sheet) squeeze menus rather than scroll.
        if (auto *box = qobject_cast<QComboBox *>(f.widget))
            box->setMinimumWidth(72);
        row->fields.insert(spec->key, f.widget);
        // May be empty for a control that needs no refreshing, which is why refresh() tests each
        // one before calling it.
        row->refreshers.append(f.refresh);
        return f.widget;
    };
    auto addHints = [&] {
        for (const SettingSpec *spec : item.specs) {
            const QString hint = SettingsCategoryEditorModel::hint(spec->key);
            if (!hint.isEmpty())
                v->addWidget(new SettingsHint(hint, false, row->widget));
        }
    };

    switch (item.type) {
    case SettingsGridItem::Pair: {
        auto *left = new SettingsCell(settingText(item.specs[0]->label), nullptr, row->widget);
        // The cell is created without a control and filled afterwards, because fieldFor() needs
        // the cell as the control's parent.
        left->layout()->addWidget(fieldFor(item.specs[0], left));
        // Stays null when the item has a single setting; the pair row is then given no right half.
        SettingsCell *right = nullptr;
        if (item.specs.size() > 1) {
            right = new SettingsCell(settingText(item.specs[1]->label), nullptr, row->widget);
            // Equal halves on a narrow page shorten a long label (ending in
            // "…", the whole text in its tooltip) rather than scroll.
            left->label()->setMinimumWidth(1);
            right->label()->setMinimumWidth(1);
            right->layout()->addWidget(fieldFor(item.specs[1], right));
        }
        v->addWidget(new SettingsPairRow(left, right, row->widget));
        addHints();
        break;
    }
    case SettingsGridItem::Toggles: {
        QList<SettingsToggleGrid::Item> toggles;
        for (const SettingSpec *spec : item.specs) {
            const QString key = spec->key;
            // Toggles hold text like other settings: readings turns it into a bool and back, and
            // the write goes through binding() so that it emits edited() and refreshes the card in
            // the same way.
            toggles.append({key, settingText(spec->label),
                            BoolBinding{[this, key] { return readings::isOn(model_.value(key)); },
                                        [this, key](bool on) { binding(key).set(readings::onOffText(on)); }}});
        }
        auto *grid = new SettingsToggleGrid(toggles, row->widget);
        for (const SettingSpec *spec : item.specs)
            row->fields.insert(spec->key, grid->checkBox(spec->key));
        // One refresher covers the whole grid, while the checkboxes are still registered singly so
        // that field() finds them.
        row->refreshers.append([grid] { grid->refresh(); });
        v->addWidget(grid);
        break;
    }
    case SettingsGridItem::Full: {
        auto *full = new SettingsVRow(settingText(item.specs[0]->label), nullptr, row->widget);
        full->layout()->addWidget(fieldFor(item.specs[0], full));
        v->addWidget(full);
        addHints();
        break;
    }
    }
    return row;
}

void SettingsCategoryEditor::arrange(const QList<SettingsGridItem> &items) {
    // The field with the focus, so that its setting keeps it in its new row.
    QString focusedKey;
    if (QWidget *focus = QApplication::focusWidget()) {
        // Must happen before rows are hidden, as hiding the focused widget takes its focus away. A
        // composite control may hold the focus in an inner widget, hence the ancestor test.
        for (Row *row : shown_)
            for (auto it = row->fields.cbegin(); it != row->fields.cend(); ++it)
                if (*it && (*it == focus || (*it)->isAncestorOf(focus)))
                    focusedKey = it.key();
    }
    QVBoxLayout *body = card_->bodyLayout();
    while (body->count() > 0)
        delete body->takeAt(0); // the layout items only; rows stay
    QList<Row *> next;
    for (const SettingsGridItem &item : items) {
        // A reference to the hash slot: a new identity gets a null entry, which makeRow() then
        // fills. It stays valid meanwhile because makeRow() adds nothing to rows_, and a refresh()
        // from inside it returns at once.
        Row *&row = rows_[item.identity()];
        if (!row)
            row = makeRow(item);
        next.append(row);
    }
    for (Row *row : shown_)
        if (!next.contains(row))
            row->widget->hide();
    for (qsizetype i = 0; i < next.size(); ++i) {
        // The line belongs above each row but the first. It is set again each time, since a kept
        // row can move to or from the top.
        next[i]->separator->setVisible(i > 0);
        body->addWidget(next[i]->widget);
        next[i]->widget->show();
    }
    shown_ = next;
    card_->body()->setVisible(!shown_.isEmpty());
    // field() searches shown_, so this has to follow its update. A setting that is no longer shown
    // yields null and the focus is left alone.
    if (!focusedKey.isEmpty())
        if (QWidget *f = field(focusedKey); f && !f->hasFocus())
            f->setFocus(Qt::OtherFocusReason);
}

void SettingsCategoryEditor::refresh() {
    // A field's own refresh may come back here; one pass is enough.
    if (refreshing_)
        return;
    refreshing_ = true;
    const QList<SettingsGridItem> items = model_.gridItems();
    bool same = items.size() == shown_.size();
    // Compares item by item, order included, so a mere change of value leaves the layout untouched
    // and the refreshers below do the rest.
    for (qsizetype i = 0; same && i < items.size(); ++i)
        same = shown_[i]->item == items[i];
    if (!same)
        arrange(items);
    for (Row *row : shown_)
        for (const auto &r : row->refreshers)
            if (r)
                r();
    refreshing_ = false;
}

QWidget *SettingsCategoryEditor::field(const QString &key) const {
    for (Row *row : shown_)
        if (QWidget *w = row->fields.value(key))
            return w;
    return nullptr;
}

int SettingsCategoryEditor::visibleRowCount() const { return int(shown_.size()); }

} // namespace vendrel
