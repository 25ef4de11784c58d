// The two fields at the top of the sidebar: the search field (its focus
// draws the accent border; the window's Ctrl+Shift+K puts the focus here)
// and the quick-connect field, which reports Return, even on empty text,
// and neither parses, trims nor clears what was typed.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace vendrel {

class SidebarField : public QWidget {
    Q_OBJECT

public:
    QLineEdit *edit() const { return edit_; }
    QString text() const;
    void setText(const QString &text);

protected:
    SidebarField(const QString &icon, int height, bool focusBorder, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void applyColours();

    QString icon_;
    bool focusBorder_;
    QLabel *leading_ = nullptr;
    QLineEdit *edit_ = nullptr;
    QLabel *trailing_ = nullptr;
    QString trailingIcon_;
};

class SidebarSearchField : public SidebarField {
    Q_OBJECT

public:
    explicit SidebarSearchField(QWidget *parent = nullptr);

signals:
    void textChanged(const QString &text);
};

class SidebarQuickConnect : public SidebarField {
    Q_OBJECT

public:
    explicit SidebarQuickConnect(QWidget *parent = nullptr);

signals:
    // Return in the field, once per press.
    void submitted();
};

} // namespace vendrel
