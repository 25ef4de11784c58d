// The frame both file panes share: the header strip (icon, Up, the path
// field, the pane's own buttons), the path field that turns into a text
// field on click, the toolbar strip below the list, its icon buttons and a
// small spinner.
#pragma once

#include <functional>

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace vendrel {

class Color;

// A borderless 20 x 20 button showing a bundled symbol.
QToolButton *makeToolButton(const char *icon, const QString &help, QWidget *parent);
// A text button of the small size ("Copy", "Move").
QPushButton *makeTextButton(const QString &title, const QString &help, QWidget *parent);

// The path as a flat button until clicked, then a text field that opens
// holding the whole path with focus. Return hands the text on exactly as
// typed; Escape goes back without calling anything; losing focus keeps
// the field open.
class SftpPathField final : public QStackedWidget {
    Q_OBJECT

public:
    explicit SftpPathField(QWidget *parent = nullptr);

    void setPath(const QString &path);
    const QString &path() const { return path_; }
    bool isEditing() const { return currentIndex() == 1; }
    QPushButton *label() const { return label_; }
    QLineEdit *field() const { return field_; }
    void startEditing();

signals:
    void navigate(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateLabel();
    void applyColours();

    QString path_;
    QPushButton *label_;
    QLineEdit *field_;
};

// The strip above a pane's list, 32 high with a separator under it.
class SftpPaneHeader final : public QWidget {
    Q_OBJECT

public:
    SftpPaneHeader(const char *icon, QWidget *parent = nullptr);

    void setPath(const QString &path);
    SftpPathField *pathField() const { return pathField_; }
    QToolButton *upButton() const { return up_; }
    // A button at the right end, after the flexible space.
    void addAction(QWidget *widget);

signals:
    void upClicked();
    void navigate(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *layout_;
    QToolButton *up_;
    SftpPathField *pathField_;
};

// The strip below a pane's list, 30 high with a separator over it, its
// items centred under the list.
class SftpPaneToolbar final : public QWidget {
    Q_OBJECT

public:
    explicit SftpPaneToolbar(QWidget *parent = nullptr);
    void addItem(QWidget *widget);
    void addDivider();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *layout_;
};

// An indeterminate progress ring, 16 square, turning while shown.
class SftpSpinner final : public QWidget {
    Q_OBJECT

public:
    explicit SftpSpinner(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace vendrel
