// Text for a shell, kept exactly as typed. Qt's text widgets make no
// automatic substitutions of their own; the input also asks the input
// method for no prediction and no automatic capitals, and has no completer.
// `CommandInput` is a multi-line plain-text view (Return inserts a line
// break) or a single-line field (Return submits nothing); `CommandField`
// is the single-line one as the settings' pill.
#pragma once

#include <QWidget>

#include "app/common/settings_blocks.h"

class QLineEdit;
class QPlainTextEdit;

namespace vendrel {

class CommandInput : public QWidget {
    Q_OBJECT

public:
    // `pill`: single-line only; no border, background or focus frame (the
    // owner draws them) and the kit's 12.5 text.
    CommandInput(StringBinding text, bool multiline, bool pill = false, QWidget *parent = nullptr);

    // The owner's current binding; its text is shown when it differs from
    // what the input holds (so the caret and selection survive typing).
    void setBinding(StringBinding text);
    void refresh();

    bool isMultiline() const { return textView_ != nullptr; }
    // One of these is null.
    QPlainTextEdit *textView() const { return textView_; }
    QLineEdit *field() const { return field_; }
    QString text() const;

    static constexpr int kTextInset = 4;

private:
    void edited();

    StringBinding binding_;
    QPlainTextEdit *textView_ = nullptr;
    QLineEdit *field_ = nullptr;
    bool writing_ = false;
};

class CommandField : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 26;
    static constexpr int kSideMargin = 9;
    static constexpr double kRadius = 6;
    static constexpr double kBorder = 0.5;

    explicit CommandField(StringBinding text, QWidget *parent = nullptr);

    CommandInput *input() const { return input_; }
    void refresh() { input_->refresh(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void colourText();

    CommandInput *input_;
};

} // namespace vendrel
