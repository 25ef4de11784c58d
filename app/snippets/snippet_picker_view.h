// The snippet picker of a terminal pane: a popup listing the snippets
// offered for the pane's saved session, filtered by a search text. A click
// inserts a snippet's command into the terminal (no Return), the run
// symbol sends it with Return; "{{name}}" placeholders are asked for first
// in the placeholder sheet. New, edit, duplicate, delete, drag to reorder,
// import and export work as on the snippets page.
//
// The pane's host (the connection page, or a terminal window) makes one
// each time the picker opens, e.g. for its Ctrl+Shift+Alt+V shortcut:
//     auto *picker = SnippetPickerView::forPane(snippets, &sessionLibrary, controller, button);
//     picker->popUpBelow(button);
// It deletes itself when it closes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "core/sessions/saved_session.h"
#include "core/sessions/settings_map.h"
#include "core/sessions/snippet.h"
#include "app/snippets/snippet_editor_sheet.h"
#include "app/snippets/snippet_vars_sheet.h"

class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace vendrel {

class SessionLibrary;
class SnippetLibrary;
class SnippetPickerList;
class TerminalController;

// What the pane gives the picker.
struct SnippetPickerContext {
    std::optional<QUuid> sessionID; // the pane's saved session, if any
    QString sessionTitle;           // the "{session}" value
    SettingsMap settings;           // "{host}", "{user}", "{port}" come from here
    bool canSend = true;            // the pane's session has not ended
    // Receives the expanded text and whether Return is to be pressed.
    std::function<void(const QString &text, bool execute)> onSend;
};

class SnippetPickerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 340;
    static constexpr int kHeight = 380;
    // How long the picker waits for its host window to be active again
    // after a sheet closed.
    static constexpr std::chrono::milliseconds kResumeFallback{500};

    // `host` is the window the picker belongs to; its sheets and dialogs
    // open over it. `sessions` feed the editor's session choice.
    SnippetPickerView(SnippetLibrary &snippets, QList<SavedSession> sessions, SnippetPickerContext context,
                      QWidget *host);

    // Over a running pane: its request's saved session and title, its
    // current settings, sending through TerminalController::sendText, and
    // sending disabled once the session has ended.
    static SnippetPickerView *forPane(SnippetLibrary &snippets, const SessionLibrary *sessions,
                                      TerminalController *pane, QWidget *host);

    void popUp(const QPoint &globalTopLeft);
    void popUpBelow(QWidget *anchor);

    void setCanSend(bool canSend);
    bool canSend() const { return context_.canSend; }
    const SnippetPickerContext &context() const { return context_; }

    // The snippets shown, in order.
    QList<Snippet> shownSnippets() const;
    // Whether a snippet passes the current filter (session and search).
    bool isShown(const Snippet &snippet) const;

    // Sends like a row click (execute: the run symbol); placeholders that
    // ask open the sheet first.
    void sendSnippet(const Snippet &snippet, bool execute);
    void openEditor(const std::optional<Snippet> &snippet);
    // "Insert", "Run", "Edit…", "Duplicate", "Delete" for a shown row.
    QMenu *makeContextMenu(int row, QWidget *parent);

    QLineEdit *searchField() const { return search_; }
    SnippetPickerList *list() const { return list_; }
    QLabel *emptyLabel() const { return empty_; }
    QToolButton *newButton() const { return new_; }
    QToolButton *menuButton() const { return menuButton_; }
    QAction *importAction() const { return import_; }
    QAction *exportAction() const { return export_; }
    SnippetVarsSheet *varsSheet() const { return vars_; }
    SnippetEditorSheet *editorSheet() const { return editor_; }
    // The window sheets and dialogs open over.
    QWidget *hostWindow() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();
    void deliver(const QString &text, bool execute);
    // The popup steps aside while a sheet or dialog is open over the host.
    void suspend();
    void resume();

    SnippetLibrary &snippets_;
    QList<SavedSession> sessions_;
    SnippetPickerContext context_;
    QPointer<QWidget> host_;
    QLineEdit *search_;
    QStackedWidget *stack_;
    SnippetPickerList *list_;
    QLabel *empty_;
    QToolButton *new_;
    QToolButton *menuButton_;
    QAction *import_;
    QAction *export_;
    QPointer<SnippetVarsSheet> vars_;
    QPointer<SnippetEditorSheet> editor_;
    QPoint shownAt_;
    bool suspended_ = false;
};

} // namespace vendrel
