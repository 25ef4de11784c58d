// The terminal view: draws a TerminalEngine's screen and scroll-back,
// turns keys, input-method text, pastes and the mouse into bytes for the
// remote, selects, copies, finds and rings the bell. Everything about the
// text itself lives in the engine; this class is the picture and the input.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QAbstractScrollArea>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTimer>

#include "app/terminal/model/terminal_engine.h"
#include "app/terminal/model/terminal_palette.h"
#include "app/terminal/terminal_view_callbacks.h"

class QScrollBar;

namespace vendrel {

class TerminalFindBar;

class TerminalWidget : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Find actions by their codes: show the bar, next, previous, fill it
    // from the selection, hide it.
    enum FindActionCode {
        FindShow = 1,
        FindNext = 2,
        FindPrevious = 3,
        FindUseSelection = 7,
        FindHide = 11,
    };

    explicit TerminalWidget(QWidget *parent = nullptr);
    ~TerminalWidget() override;

    void setCallbacks(TerminalViewCallbacks callbacks) { callbacks_ = std::move(callbacks); }
    const TerminalViewCallbacks &callbacks() const { return callbacks_; }
    TerminalEngine &engine() { return engine_; }
    const TerminalEngine &engine() const { return engine_; }

    // The remote's output. Small batches are shown at once; a large one is
    // worked through in slices between which the window stays live.
    void feed(const QByteArray &bytes);
    bool hasPendingOutput() const { return feedPos_ < feedQueue_.size(); }
    // A repaint is scheduled for the next frame.
    bool framePending() const { return frameTimer_.isActive(); }

    void setTerminalFont(const QFont &font);
    QFont terminalFont() const { return font_; }
    QSize cellSize() const { return QSize(cellWidth_, cellHeight_); }

    // Colours 0-15, normal then bright.
    void setAnsiColours(const std::array<QColor, 16> &colours);
    void setForegroundColour(const QColor &c);
    void setBackgroundColour(const QColor &c);
    void setCursorColour(const QColor &c);
    void setCursorTextColour(const QColor &c);
    const TerminalColours &colours() const { return colours_; }

    void setBoldAsBright(bool on);
    void setBackspaceSendsControlH(bool on) { engine_.setBackspaceSendsControlH(on); }
    void setOptionAsMeta(bool on) { engine_.setOptionAsMeta(on); }
    void setMouseReporting(bool on) { engine_.setMouseReporting(on); }
    void setCursorStyle(CursorStyle style);
    CursorStyle cursorStyle() const { return cursorStyle_; }
    // The style drawn: the remote's choice (DECSCUSR) over ours.
    CursorStyle effectiveCursorStyle() const;
    void setBellStyle(BellStyle style) { bellStyle_ = style; }
    BellStyle bellStyle() const { return bellStyle_; }
    void setApplicationCursorKeys(bool on) { engine_.setApplicationCursorKeys(on); }
    void setScrollback(int lines);
    // libvterm never reorders bidirectional text: left to right always holds.
    void setLeftToRightOnly() {}
    void setScrollBarStyle(ScrollBarStyle style);
    ScrollBarStyle scrollBarStyle() const { return scrollBarStyle_; }
    void reset();

    // Columns and rows.
    QSize terminalSize() const { return QSize(engine_.columns(), engine_.rows()); }
    QString screenText() const { return engine_.screenText(); }

    void paste();
    void copy();
    void findAction(int code);
    bool findBarShown() const;
    bool selectionActive() const { return engine_.selectionActive(); }
    bool visualBellActive() const { return flashActive_; }

    // Lines scrolled back from the bottom (0: the screen is shown).
    int scrollOffset() const { return scrollOffset_; }
    void scrollToBottom() { setScrollOffset(0); }
    void scrollLines(int lines); // positive: back into the history
    // The first line shown (TermPos::line numbering).
    qint64 viewTopLine() const { return engine_.screenTopLine() - scrollOffset_; }
    std::optional<TermRange> currentFindMatch() const { return currentMatch_; }
    // The cell under a point of the viewport.
    TermPos cellAt(QPoint viewportPos, bool boundary = false) const;

protected:
    bool event(QEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    bool focusNextPrevChild(bool next) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // One row's drawing, built from its cells and kept until they change.
    struct RowPaint {
        qint64 line = -1;
        quint64 generation = 0;
        quint64 epoch = 0;
        struct Fill { int col, cells; QColor colour; };
        struct Glyphs { QGlyphRun run; QColor colour; };
        struct Text { int col; QString text; QColor colour; int variant; };
        struct Line { int col, cells; QColor colour; int kind; };
        std::vector<Fill> fills;
        std::vector<Glyphs> glyphs;
        std::vector<Text> texts;
        std::vector<Line> lines;
    };

    void onEngineChanged();
    void scheduleFrame(const QRect &r);
    void scheduleFullFrame();
    void drainFeed();
    void updateGridSize();
    void placeFindBar();
    void updateScrollBar();
    void setScrollOffset(int offset);
    void showOverlayBar();
    void invalidateCaches();
    void ringBell();
    const RowPaint &rowPaint(int viewRow);
    void buildRow(RowPaint &rp, const TerminalLine &line);
    quint32 glyphFor(int variant, char32_t ch);
    QFont variantFont(int variant) const;
    QRect cellRect(int viewRow, int col, int cells = 1) const;
    void paintCursor(QPainter &p);
    void paintOverlays(QPainter &p, int firstRow, int lastRow);
    void runFind(bool backward, bool fromCurrent);
    void revealLine(qint64 line);
    void setHoverLink(std::optional<TermRange> link);
    void updateHover(QPoint pos, Qt::KeyboardModifiers mods);
    int mouseButtonNumber(Qt::MouseButton b) const;

    TerminalEngine engine_;
    TerminalViewCallbacks callbacks_;
    TerminalColours colours_;

    QFont font_;
    int cellWidth_ = 8;
    int cellHeight_ = 16;
    int ascent_ = 12;
    std::array<QRawFont, 4> rawFonts_;
    std::array<std::vector<quint32>, 4> glyphCache_;
    quint64 epoch_ = 1;
    std::vector<RowPaint> rows_;

    int scrollOffset_ = 0;
    bool syncingBar_ = false;
    ScrollBarStyle scrollBarStyle_ = ScrollBarStyle::Classic;
    QScrollBar *overlayBar_ = nullptr;
    QTimer overlayHide_;

    CursorStyle cursorStyle_ = CursorStyle::SteadyBlock;
    bool blinkOn_ = true;
    QTimer blinkTimer_;
    BellStyle bellStyle_ = BellStyle::Sound;
    bool flashActive_ = false;
    QTimer flashTimer_;

    QTimer frameTimer_;
    QRegion pendingRegion_;

    QByteArray feedQueue_;
    qsizetype feedPos_ = 0;
    QTimer feedTimer_;

    // Mouse: the local selection gesture, buttons reported to the remote.
    bool selecting_ = false;
    int clickCount_ = 0;
    quint64 lastClickTime_ = 0;
    TermPos lastClickCell_;
    int reportedButtons_ = 0;
    std::optional<TermRange> hoverLink_;
    QString preedit_;

    TerminalFindBar *findBar_ = nullptr;
    std::optional<TermRange> currentMatch_;
    QString findNeedle_;

    QSize reportedSize_;
};

} // namespace vendrel
