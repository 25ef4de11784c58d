// The session page's tags and note.
//
// TagChip: one tag in a small rounded capsule, with a remove button when
// it is given an action. TagEditor: the session's tags as chips followed
// by the "+new tag" field, and below them the suggested tags not yet on
// the session. Typed text is committed by Return at once, and one turn
// after the field loses the focus or the editor leaves the screen; each
// added tag is one write through the binding. NoteField: a 44 px text box
// whose text is written back only when it loses the focus or leaves the
// screen, and only when it differs from the note.
//
// A commit that falls due after the editor is gone (its page was replaced
// by another session's) still reaches the binding, so bindings here must
// not capture the page that made them.
#pragma once

#include <QWidget>

#include "app/common/settings_blocks.h"

class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace vendrel {

class FlowLayout;
using TagsBinding = Binding<QStringList>;

class TagChip : public QWidget {
    Q_OBJECT

public:
    TagChip(const QString &text, bool selected, std::function<void()> onRemove, QWidget *parent = nullptr);

    QString text() const { return text_; }
    QToolButton *removeButton() const { return remove_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyTheme();

    QString text_;
    bool selected_;
    QToolButton *remove_ = nullptr;
    class QLabel *label_ = nullptr;
};

class TagEditor : public QWidget {
    Q_OBJECT

public:
    TagEditor(TagsBinding tags, QStringList suggestions, QWidget *parent = nullptr);
    ~TagEditor() override;

    // Suggestions not already on the session (ignoring case), in order.
    QStringList availableSuggestions() const;
    // Splits the draft at commas, adds each new normalised tag (one write
    // each) and empties the field.
    void commitDraft();
    void remove(const QString &tag);
    void addSuggestion(const QString &suggestion);

    void setSuggestions(const QStringList &suggestions);
    // Shows the binding's current tags (after a change made elsewhere).
    void refresh();

    QLineEdit *field() const { return field_; }
    QString draft() const;
    QList<TagChip *> chips() const;
    QList<QToolButton *> suggestionButtons() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();

    TagsBinding tags_;
    QStringList suggestions_;
    QStringList shownTags_;
    QStringList shownSuggestions_;
    QWidget *box_ = nullptr;
    FlowLayout *boxFlow_ = nullptr;
    QLineEdit *field_ = nullptr;
    QWidget *suggestionRow_ = nullptr;
    FlowLayout *suggestionFlow_ = nullptr;
};

class NoteField : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 44;

    NoteField(StringBinding note, QWidget *parent = nullptr);
    ~NoteField() override;

    // Writes the draft when it differs from the note.
    void commit();
    QString draft() const;
    QPlainTextEdit *editor() const { return editor_; }
    // The placeholder is shown (the draft is empty).
    bool placeholderShown() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTheme();
    StringBinding note_;
    QPlainTextEdit *editor_ = nullptr;
    class QLabel *placeholder_ = nullptr;
};

} // namespace vendrel
