// The find bar shown inside a terminal view: a field, previous and next,
// and a mark when the text is not found.
#pragma once

#include <QFrame>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vendrel {

class TerminalFindBar : public QFrame {
    Q_OBJECT

public:
    explicit TerminalFindBar(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void focusField();
    void setMiss(bool miss);
    bool miss() const { return miss_; }
    QLineEdit *field() const { return edit_; }

signals:
    void textEdited(const QString &text);
    void nextRequested();
    void previousRequested();
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *edit_;
    QLabel *status_;
    QToolButton *previous_;
    QToolButton *next_;
    QToolButton *done_;
    bool miss_ = false;
};

} // namespace vendrel
