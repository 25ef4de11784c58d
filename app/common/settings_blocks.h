// The settings kit's layout blocks: a titled card that groups rows, the row
// layouts, a hint line, an inset separator and a two-column grid of
// checkboxes. They hold no state of their own: a block shows what it is
// given and writes only through the bindings it is handed. Sizes are
// device-independent pixels.
#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

class QPainter;

namespace vendrel {

// A two-way binding: the caller keeps the value.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
    explicit operator bool() const { return get && set; }
};
using BoolBinding = Binding<bool>;
using StringBinding = Binding<QString>;

// A titled card: the symbol and title above a rounded body that stacks its
// rows with no spacing (the rows bring their insets). Given a `collapsed`
// binding, a chevron in the header folds the body (a click on the title
// too); given a `toggleAll` action, Alt+click on the header runs it instead.
// With neither it is a plain card, always open.
class SettingsCard : public QWidget {
    Q_OBJECT
public:
    SettingsCard(const QString &title, const QString &symbol, QWidget *parent = nullptr);

    void setCollapsedBinding(BoolBinding collapsed);
    void setToggleAll(std::function<void()> toggleAll);
    // Re-reads the collapsed binding (after a toggle-all, say).
    void refresh();

    void addRow(QWidget *row);
    QVBoxLayout *bodyLayout() const { return bodyLayout_; }
    QWidget *body() const { return body_; }
    QWidget *header() const { return header_; }
    // Null for a plain card.
    QToolButton *chevron() const { return chevron_; }
    bool isFolded() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void headerClicked(Qt::KeyboardModifiers modifiers);
    void applyTheme();

    QWidget *header_;
    QLabel *icon_;
    QLabel *title_;
    QToolButton *chevron_ = nullptr;
    QWidget *body_;
    QVBoxLayout *bodyLayout_;
    QString symbol_;
    BoolBinding collapsed_;
    std::function<void()> toggleAll_;
};

// A label stretched across the row, then the content; at least 43 tall.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString &label, QWidget *content, QWidget *parent = nullptr);
    QLabel *label() const { return label_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *label_;
};

// A small one-line label over the content, filling the width.
class SettingsCell : public QWidget {
    Q_OBJECT
public:
    SettingsCell(const QString &label, QWidget *content, QWidget *parent = nullptr);
    QLabel *label() const { return label_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *label_;
};

// A label over content stretched to the full width (lists, maps).
class SettingsVRow : public QWidget {
    Q_OBJECT
public:
    SettingsVRow(const QString &label, QWidget *content, QWidget *parent = nullptr);
    QLabel *label() const { return label_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *label_;
};

// Two views side by side in equal halves, `right` under `left` when the row
// is too narrow for both; without `right`, `left` keeps its natural width
// at the leading edge.
class SettingsPairRow : public QWidget {
    Q_OBJECT
public:
    SettingsPairRow(QWidget *left, QWidget *right = nullptr, QWidget *parent = nullptr);
};

// An explanatory line under a row; orange when it warns.
class SettingsHint : public QWidget {
    Q_OBJECT
public:
    SettingsHint(const QString &text, bool warning = false, QWidget *parent = nullptr);
    QLabel *label() const { return label_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QLabel *label_;
    bool warning_;
};

// A hairline between rows, indented 14 from the leading edge.
class SettingsSeparator : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSeparator(QWidget *parent = nullptr);
    // The separator's line across `widget` at `y`, for rows that draw their
    // own instead of carrying a separator widget.
    static void paintLine(QPainter &painter, const QWidget *widget, qreal y);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One checkbox per item in two equal columns, in item order; in one column
// when a label would not fit its half.
class SettingsToggleGrid : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString id; // the checkbox's object name
        QString label;
        BoolBinding on;
    };
    explicit SettingsToggleGrid(QList<Item> items, QWidget *parent = nullptr);
    void refresh();
    QCheckBox *checkBox(const QString &id) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    QList<Item> items_;
    QList<QCheckBox *> boxes_;
};

} // namespace vendrel
