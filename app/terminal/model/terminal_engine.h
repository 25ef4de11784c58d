// The terminal without a screen: libvterm parses the remote's output and
// keeps the screen; this class adds the scroll-back, the selection, find,
// link detection and the bytes that keys, pastes and the mouse send.
// Everything runs on the GUI thread; the widget draws what it reads here.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QString>

#include "app/terminal/model/terminal_output_guard.h"
#include "app/terminal/model/terminal_types.h"

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace vendrel {

struct TerminalLink {
    TermRange range;
    QString url;
};

class TerminalEngine : public QObject {
    Q_OBJECT

public:
    enum class SelectionUnit { Character, Word, Line };

    explicit TerminalEngine(int columns = 80, int rows = 24, QObject *parent = nullptr);
    ~TerminalEngine() override;

    // --- the remote's output
    void feed(const char *data, qsizetype length);
    void feed(const QByteArray &bytes) { feed(bytes.constData(), bytes.size()); }
    // Full terminal reset: modes, pen, screen; the scroll-back stays.
    void reset();

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    // Returns whether the size changed.
    bool resize(int columns, int rows);

    // --- options
    void setScrollbackLimit(int lines);
    int scrollbackLimit() const { return scrollbackLimit_; }
    void setBackspaceSendsControlH(bool on) { backspaceCtrlH_ = on; }
    bool backspaceSendsControlH() const { return backspaceCtrlH_; }
    void setOptionAsMeta(bool on) { optionAsMeta_ = on; }
    bool optionAsMeta() const { return optionAsMeta_; }
    void setMouseReporting(bool on) { mouseReporting_ = on; }
    bool mouseReporting() const { return mouseReporting_; }
    // Sets the cursor-key mode now (the remote may change it later).
    void setApplicationCursorKeys(bool on);

    // --- what is shown
    int scrollbackCount() const { return int(scrollback_.size()); }
    qint64 screenTopLine() const { return screenTop_; }
    qint64 firstLine() const { return screenTop_ - qint64(scrollback_.size()); }
    qint64 endLine() const { return screenTop_ + rows_; }
    TerminalLine lineAt(qint64 line) const;
    QString lineText(qint64 line) const { return lineAt(line).text(); }
    // The screen's rows (no scroll-back), trailing blanks dropped, joined by
    // newlines.
    QString screenText() const;
    QPoint cursorPosition() const; // x = column, y = row
    bool cursorVisible() const { return cursorVisible_; }
    // The cursor style the remote chose (DECSCUSR), until the next reset.
    std::optional<CursorStyle> remoteCursorStyle() const { return remoteCursor_; }
    bool altScreen() const { return altScreen_; }
    bool reverseVideo() const { return reverseVideo_; }
    MouseMode mouseMode() const { return mouseMode_; }
    bool bracketedPaste() const;
    QString title() const { return title_; }

    // --- damage, for the widget: a counter per screen row that moves on
    // every change of it, and the rows changed since the last take.
    quint64 rowGeneration(int row) const;
    std::vector<int> takeDirtyRows();
    // Lines that scrolled off the top since the last take.
    int takeScrolledLines();

    // --- input; each sends its bytes through output()
    // A key press as Qt reports it; false when the key sends nothing.
    bool sendKey(int key, Qt::KeyboardModifiers mods, const QString &text);
    void sendText(const QString &text);
    void paste(const QString &text);
    // The bytes a paste sends, given whether bracketed paste is on.
    static QByteArray pasteBytes(const QString &text, bool bracketed);
    // Whether a mouse event with these modifiers goes to the remote.
    bool mouseReportingActive(Qt::KeyboardModifiers mods) const;
    void mouseMove(int row, int col, Qt::KeyboardModifiers mods);
    // button 1 left, 2 middle, 3 right, 4 wheel up, 5 wheel down
    void mouseButton(int button, bool pressed, Qt::KeyboardModifiers mods);
    void focusChanged(bool in);

    // --- selection
    void startSelection(TermPos pos, SelectionUnit unit);
    void extendSelection(TermPos pos);
    void clearSelection();
    bool selectionActive() const { return !selection().empty(); }
    TermRange selection() const;
    bool isSelected(qint64 line, int col) const;
    QString selectedText() const;
    QString textInRange(const TermRange &range) const;
    TermRange wordAt(TermPos pos) const;

    // --- find, case-insensitive, over the scroll-back and the screen.
    // Searches from `from` (exclusive) on, wrapping round; no `from`
    // starts at the bottom for a backward search and at the top otherwise.
    std::optional<TermRange> find(const QString &needle, bool backward,
                                  std::optional<TermRange> from = std::nullopt) const;
    std::vector<TermRange> matchesOnLine(qint64 line, const QString &needle) const;

    // --- links in the text (http, https, ftp, file URLs)
    std::optional<TerminalLink> linkAt(TermPos pos) const;
    static std::vector<TerminalLink> linksInText(const QString &text);

signals:
    // Bytes for the remote: keys, pastes, mouse reports, the terminal's answers.
    void output(const QByteArray &bytes);
    void titleChanged(const QString &title);
    void bell();
    // The remote asked to read the clipboard (OSC 52 with "?").
    void clipboardQuery();
    // The screen, the cursor or a mode changed: read takeDirtyRows().
    void changed();
    void cursorStyleChanged();

private:
    struct Callbacks;
    friend struct Callbacks;

    void flushEvents();
    void markDirty(int startRow, int endRow);
    TerminalLine screenLine(int row) const;
    void pushLine(int cols, const void *cells);
    bool popLine(int cols, void *cells);
    void emitOutput(const char *s, size_t len);
    void repeatLast(int count);
    TermPos clampPos(TermPos p) const;

    OutputGuard guard_;
    VTerm *vt_ = nullptr;
    VTermScreen *screen_ = nullptr;
    VTermState *state_ = nullptr;
    int columns_;
    int rows_;

    std::deque<TerminalLine> scrollback_;
    int scrollbackLimit_ = 10000;
    qint64 screenTop_ = 0;
    int scrolledLines_ = 0;

    std::vector<quint64> rowGen_;
    std::vector<char> dirty_;
    quint64 genCounter_ = 0;

    bool backspaceCtrlH_ = false;
    bool optionAsMeta_ = false;
    bool mouseReporting_ = true;

    bool cursorVisible_ = true;
    std::optional<CursorStyle> remoteCursor_;
    int remoteShape_ = 0;
    bool remoteBlink_ = true;
    bool inReset_ = false;
    bool altScreen_ = false;
    bool reverseVideo_ = false;
    MouseMode mouseMode_ = MouseMode::None;
    QString title_;

    // Events gathered while libvterm runs, delivered once it has returned,
    // so that no slot re-enters the parser.
    QByteArray pendingOutput_;
    bool pendingTitle_ = false;
    int pendingBells_ = 0;
    int pendingQueries_ = 0;
    bool pendingChanged_ = false;
    bool pendingCursorStyle_ = false;
    int depth_ = 0;
    QByteArray *capture_ = nullptr;

    TermPos selAnchor_;
    TermPos selHead_;
    SelectionUnit selUnit_ = SelectionUnit::Character;
    bool selecting_ = false;
};

} // namespace vendrel
