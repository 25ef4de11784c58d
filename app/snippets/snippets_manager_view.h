// The snippets page of the library window: every snippet in the store's
// order, filtered by a search text, with create, edit, duplicate, move,
// delete, import and export. The library window makes one with
// `new SnippetsManagerView(snippets, &sessionLibrary, parent)` and shows it
// in its detail area; it keeps no snippet data of its own.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "app/snippets/snippet_editor_sheet.h"
#include "core/sessions/snippet.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vendrel {

class SessionLibrary;
class SettingsCard;
class SnippetLibrary;

// One snippet's row on the page.
class SnippetRow : public QWidget {
    Q_OBJECT

public:
    SnippetRow(const Snippet &snippet, const QString &sessionNames, QWidget *parent = nullptr);
    const Snippet &snippet() const { return snippet_; }
    QLabel *nameLabel() const { return name_; }
    QLabel *commandLabel() const { return command_; }
    QWidget *textBlock() const { return textBlock_; }
    // Null for a snippet offered everywhere.
    QLabel *countLabel() const { return count_; }
    // "Edit…", "Duplicate", "Move Up", "Move Down", "Delete" (with dividers).
    QMenu *makeContextMenu(QWidget *parent);
    // The separator line above the row (every shown row but the first).
    void setTopLine(bool on);
    bool hasTopLine() const { return topLine_; }

signals:
    void editRequested();
    void duplicateRequested();
    void moveRequested(int step);
    void deleteRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Snippet snippet_;
    bool topLine_ = false;
    QWidget *textBlock_;
    QLabel *name_;
    QLabel *command_;
    QLabel *count_ = nullptr;
};

class SnippetsManagerView : public QWidget {
    Q_OBJECT

public:
    // Both outlive the page; `sessions` may be null (no saved sessions).
    SnippetsManagerView(SnippetLibrary &snippets, const SessionLibrary *sessions, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return title_; }
    QLabel *subtitleLabel() const { return subtitle_; }
    QToolButton *menuButton() const { return menuButton_; }
    QAction *importAction() const { return import_; }
    QAction *exportAction() const { return export_; }
    QPushButton *newButton() const { return new_; }
    QLineEdit *searchField() const { return search_; }
    SettingsCard *card() const { return card_; }
    // The card's text when no row shows ("No snippets yet", "No matches", or
    // the note about an unreadable stored value); hidden otherwise.
    QLabel *emptyLabel() const { return empty_; }
    // The rows shown, in order.
    QList<SnippetRow *> rows() const;
    SnippetRow *row(const QUuid &id) const;
    // The editor sheet while it is open.
    SnippetEditorSheet *editor() const { return editor_; }

    void openEditor(const std::optional<Snippet> &snippet);

private:
    // Rows are made again when the store or the sessions change; a search
    // only shows and hides them.
    void rebuild();
    void applyFilter();
    QString sessionNames(const Snippet &snippet) const;

    SnippetLibrary &snippets_;
    QPointer<const SessionLibrary> sessions_;
    QLabel *title_;
    QLabel *subtitle_;
    QToolButton *menuButton_;
    QAction *import_;
    QAction *export_;
    QPushButton *new_;
    QLineEdit *search_;
    SettingsCard *card_;
    QLabel *empty_;
    QList<SnippetRow *> rows_;
    QPointer<SnippetEditorSheet> editor_;
};

} // namespace vendrel
