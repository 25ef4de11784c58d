/*
 * Edits a list of port forwardings held as one encoded string. PortFwdButton shows a summary of
 * the string and opens a PortFwdSheet on the same binding. In the sheet, model_ holds the rows,
 * the selection and the draft of a new entry: the widgets' handlers write into it, and showRows()
 * and showFields() bring the list, text fields and buttons in line with it. Code that changes the
 * rows has to call showRows() afterwards, which ends in showFields().
 */
#include "app/settings/port_fwd_editor.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/common/kit_styles.h"
#include "app/settings/settings_look.h"

namespace vendrel {
namespace {

constexpr Color kConfigured = Color::dynamic(0x5B6D61, 0x8FA89A);
constexpr Color kNone = Color::dynamic(0x8CA094, 0x6B8375);


} // namespace

// Both functions return references to constants with static storage, so a caller may keep the
// reference.
const Color &configuredText() { return kConfigured; }
const Color &noneText() { return kNone; }

// ---------------------------------------------------------------- sheet

PortFwdSheet::PortFwdSheet(StringBinding encoded, QWidget *parent)
    : EditorSheet(QSize(480, 480), parent), model_(encoded.get, encoded.set) {
    setObjectName(QStringLiteral("portFwdSheet"));
    setWindowTitle(QCoreApplication::translate("PortFwdSheet", "Forwarded ports"));

    content()->addWidget(makeSectionTitle(QCoreApplication::translate("PortFwdSheet", "Forwarded ports"), this));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("forwardings"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setMinimumHeight(140);
    content()->addWidget(list_, 1);
    auto *removeLine = new QHBoxLayout;
    removeLine->addStretch(1);
    remove_ = makeSmallButton(QCoreApplication::translate("PortFwdSheet", "Remove"), this);
    remove_->setObjectName(QStringLiteral("remove"));
    removeLine->addWidget(remove_);
    content()->addLayout(removeLine);

    content()->addWidget(makeSectionTitle(QCoreApplication::translate("PortFwdSheet", "Add new forwarded port"), this));
    auto *form = new QFormLayout;
    form->setContentsMargins(4, 0, 4, 0);
    form->setVerticalSpacing(6);
    auto *types = new QWidget(this);
    auto *th = new QHBoxLayout(types);
    th->setContentsMargins(0, 0, 0, 0);
    th->setSpacing(0);
    type_ = new QButtonGroup(this);
    type_->setExclusive(true);
    // The order here is the order of the buttons on screen. Any kind that newType can start with
    // needs an entry, because button() gives null for an unknown id and the setChecked() call
    // below would use it.
    const QList<std::pair<PortForwarding::Kind, QString>> kinds = {
        {PortForwarding::Kind::local, QCoreApplication::translate("PortFwdSheet", "Local")},
        {PortForwarding::Kind::remote, QCoreApplication::translate("PortFwdSheet", "Remote")},
        {PortForwarding::Kind::dynamic, QCoreApplication::translate("PortFwdSheet", "Dynamic")}};
    for (const auto &[kind, title] : kinds) {
        auto *b = new QPushButton(title, types);
        b->setCheckable(true);
        // Push buttons inside a QDialog are auto-default, so without this Enter in a text field
        // could press a type button.
        b->setAutoDefault(false);
        b->setObjectName(PortForwarding::letter(kind));
        // The id is the enum value itself, which lets the click handler and typeButton() convert
        // by a plain cast. A kind must not have the value -1, since QButtonGroup takes that as a
        // request to pick an id.
        type_->addButton(b, int(kind));
        th->addWidget(b);
    }
    th->addStretch(1);
    type_->button(int(model_.newType))->setChecked(true);
    form->addRow(QCoreApplication::translate("PortFwdSheet", "Type"), types);
    // The item data, not the translated text, goes into the model: choosing IPv6 stores "6" in
    // newFamily.
    family_ = new QComboBox(this);
    family_->setObjectName(QStringLiteral("family"));
    family_->addItem(QCoreApplication::translate("PortFwdSheet", "Auto"), QString());
    family_->addItem(QCoreApplication::translate("PortFwdSheet", "IPv4"), QStringLiteral("4"));
    family_->addItem(QCoreApplication::translate("PortFwdSheet", "IPv6"), QStringLiteral("6"));
    form->addRow(QCoreApplication::translate("PortFwdSheet", "IP version"), family_);
    source_ = new QLineEdit(this);
    source_->setObjectName(QStringLiteral("source"));
    source_->setPlaceholderText(QCoreApplication::translate("PortFwdSheet", "port or bind-address:port"));
    form->addRow(QCoreApplication::translate("PortFwdSheet", "Source port"), source_);
    destination_ = new QLineEdit(this);
    destination_->setObjectName(QStringLiteral("destination"));
    destination_->setPlaceholderText(QCoreApplication::translate("PortFwdSheet", "host.name:port"));
    form->addRow(QCoreApplication::translate("PortFwdSheet", "Destination"), destination_);
    destinationRow_ = destination_;
    content()->addLayout(form);
    auto *addLine = new QHBoxLayout;
    addLine->addStretch(1);
    add_ = makeSmallButton(QCoreApplication::translate("PortFwdSheet", "Add"), this);
    add_->setObjectName(QStringLiteral("add"));
    addLine->addWidget(add_);
    content()->addLayout(addLine);

    // Rows are listed in model order, so the list index is also the index into rows(). The
    // selection is kept as the row's id rather than its position. With no current row the list
    // reports -1, which clears the selection.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < model_.rows().size())
            model_.selection = model_.rows()[row].id;
        else
            model_.selection.reset();
        showFields();
    });
    connect(remove_, &QPushButton::clicked, this, &PortFwdSheet::removeSelected);
    // WidgetShortcut limits both keys to the time the list itself has focus. With a wider context,
    // Backspace in the source or destination field could remove a forwarding.
    auto *del = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &PortFwdSheet::removeSelected);
    auto *backspace = new QShortcut(QKeySequence(Qt::Key_Backspace), list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(backspace, &QShortcut::activated, this, &PortFwdSheet::removeSelected);
    connect(type_, &QButtonGroup::idClicked, this, [this](int id) {
        model_.newType = PortForwarding::Kind(id);
        showFields();
    });
    connect(family_, &QComboBox::activated, this, [this](int index) {
        model_.newFamily = family_->itemData(index).toString();
    });
    // textEdited fires for typing but not for setText(), so showFields() can fill the fields
    // without coming back through these handlers.
    connect(source_, &QLineEdit::textEdited, this, [this](const QString &t) {
        model_.newSource = t;
        showFields();
    });
    connect(destination_, &QLineEdit::textEdited, this, [this](const QString &t) {
        model_.newDestination = t;
        showFields();
    });
    connect(add_, &QPushButton::clicked, this, &PortFwdSheet::add);
    setOnShown([this] { load(); });
    // Sets the first visibility and enabled states from the model, before load() has run.
    showFields();
    themeChanged();
}

// The accent is written into the style sheet as a fixed colour name, so the text must be built and
// set again whenever the accent changes.
void PortFwdSheet::themeChanged() {
    if (!type_)
        return;
    // The chosen segment in the accent colour, in either appearance.
    const QString style = QStringLiteral("QPushButton:checked { background: %1; color: white; border: 1px solid %1; "
                                         "border-radius: 3px; padding: 3px 12px; }")
                              .arg(settingslook::accent(this).name());
    for (QAbstractButton *b : type_->buttons())
        b->setStyleSheet(style);
}

QPushButton *PortFwdSheet::typeButton(PortForwarding::Kind kind) const {
    return qobject_cast<QPushButton *>(type_->button(int(kind)));
}

// Drops the selection after reading, so the list starts with no current row and Remove is
// disabled.
void PortFwdSheet::load() {
    model_.load();
    model_.selection.reset();
    showRows();
}

void PortFwdSheet::add() {
    if (!model_.canAdd())
        return;
    // Whatever the model leaves in newSource and newDestination is put back into the text fields
    // by showRows(), through showFields().
    model_.add();
    showRows();
}

void PortFwdSheet::removeSelected() {
    // Delete and Backspace come here directly, even while the Remove button is disabled, so the
    // check cannot be left to the button.
    if (!model_.selection)
        return;
    model_.removeSelected();
    showRows();
}

void PortFwdSheet::showRows() {
    // clear() would otherwise report row -1, and the handler would reset the selection before the
    // loop can look for it. With the signals blocked, showFields() has to be called by hand at the
    // end.
    const QSignalBlocker block(list_);
    list_->clear();
    int selected = -1;
    for (int i = 0; i < model_.rows().size(); ++i) {
        const PortFwdSheetModel::Row &row = model_.rows()[i];
        // Constructing the item with the list as parent appends it, so the loop order becomes the
        // row order.
        auto *item = new QListWidgetItem(list_);
        auto *line = new QWidget;
        auto *h = new QHBoxLayout(line);
        h->setContentsMargins(6, 2, 6, 2);
        auto *entry = new QLabel(PortFwdSheetModel::entryText(row.fwd), line);
        entry->setTextFormat(Qt::PlainText);
        entry->setObjectName(QStringLiteral("entry"));
        h->addWidget(entry);
        h->addStretch(1);
        // A dynamic forwarding shows its entry text alone; the other kinds get their destination
        // as a second label.
        if (row.fwd.kind != PortForwarding::Kind::dynamic) {
            auto *dest = new ThemedLabel(Color::textSecondary, line);
            dest->setObjectName(QStringLiteral("destination"));
            dest->setText(row.fwd.destination);
            h->addWidget(dest);
        }
        // The row is drawn by its widget; screen readers get its text here.
        item->setData(Qt::AccessibleTextRole, row.fwd.kind == PortForwarding::Kind::dynamic
                                                  ? entry->text()
                                                  : entry->text() + QLatin1Char(' ') + row.fwd.destination);
        // The item has no text of its own to take a height from, so it borrows the widget's size.
        // setItemWidget() then gives the parentless widget to the list.
        item->setSizeHint(line->sizeHint());
        list_->setItemWidget(item, line);
        if (model_.selection && *model_.selection == row.id)
            selected = i;
    }
    // Still -1 if no row has the selected id, which leaves the list without a current row. If the
    // third row matches, this is 2.
    list_->setCurrentRow(selected);
    showFields();
}

void PortFwdSheet::showFields() {
    const bool dynamic = model_.newType == PortForwarding::Kind::dynamic;
    destination_->setVisible(!dynamic);
    // The Destination label goes with its field.
    for (QFormLayout *form : findChildren<QFormLayout *>())
        if (QWidget *label = form->labelForField(destination_))
            label->setVisible(!dynamic);
    // setText() moves the cursor to the end. While the user types, the handler has already made
    // the model equal to the field, so this check keeps the cursor in place in the middle of the
    // text.
    if (source_->text() != model_.newSource)
        source_->setText(model_.newSource);
    if (destination_->text() != model_.newDestination)
        destination_->setText(model_.newDestination);
    add_->setEnabled(model_.canAdd());
    remove_->setEnabled(model_.selection.has_value());
}

// ---------------------------------------------------------------- row

PortFwdButton::PortFwdButton(StringBinding encoded, QWidget *parent) : QWidget(parent), encoded_(std::move(encoded)) {
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    summary_ = new ThemedLabel(kNone, this);
    summary_->setObjectName(QStringLiteral("summary"));
    h->addWidget(summary_);
    edit_ = makeEditButton(this);
    h->addWidget(edit_);
    h->addStretch(1);
    connect(edit_, &QPushButton::clicked, this, [this] { openSheet(); });
    refresh();
}

PortFwdSheet *PortFwdButton::openSheet() {
    // One sheet at a time: while it exists it is returned unchanged, and once destroyed the
    // QPointer is null and a new one is built.
    if (sheet_)
        return sheet_;
    sheet_ = new PortFwdSheet(encoded_, window());
    sheet_->open();
    return sheet_;
}

void PortFwdButton::refresh() {
    // The string is read once, so colour and text describe the same value: a count of 2 gives
    // kConfigured, 0 gives kNone. An open sheet is not updated from here.
    const QString text = encoded_.get();
    const int n = PortFwdSheetModel::count(text);
    summary_->setColour(n > 0 ? kConfigured : kNone);
    summary_->setText(PortFwdSheetModel::summary(text));
}

} // namespace vendrel
