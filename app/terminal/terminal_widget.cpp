/*
 * Takes the remote's bytes through a queue into engine_ and turns what the engine reports as
 * changed into repaints, scroll bar updates and owner callbacks. Keys, composed text, pastes and
 * mouse events go into the engine too, and its output signal hands bytes to the send callback.
 * scrollOffset_ counts the lines the view is scrolled back, 0 being the live screen; painting, hit
 * tests, find and the scroll bar share it. scheduleFrame gathers changed areas in pendingRegion_
 * for one update per frame. Changes to the font or palette must also raise epoch_, or cached rows
 * keep their old look.
 */
#include "app/terminal/terminal_widget.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QStyleHints>

#include "app/terminal/terminal_accessible.h"
#include "app/terminal/terminal_find_bar.h"

namespace vendrel {

namespace {

// A large batch of output is parsed this much at a time, so that painting
// and input get their turn in between.
constexpr qsizetype kFeedSlice = 64 * 1024;
constexpr int kFrameMs = 16;

} // namespace

TerminalWidget::TerminalWidget(QWidget *parent) : QAbstractScrollArea(parent), engine_(80, 24) {
    installTerminalAccessibility();
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // With compression on, Qt may merge the repeats of a held key into one event, and the remote
    // would miss key presses.
    setAttribute(Qt::WA_KeyCompression, false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(kFrameMs);
    connect(&frameTimer_, &QTimer::timeout, this, [this] {
        viewport()->update(pendingRegion_);
        pendingRegion_ = QRegion();
    });
    feedTimer_.setInterval(0);
    connect(&feedTimer_, &QTimer::timeout, this, &TerminalWidget::drainFeed);
    // The flash time is a whole on and off cycle, so a toggle takes half of it: 1000 ms gives 500.
    // Zero or less falls back to 500.
    blinkTimer_.setInterval(QApplication::cursorFlashTime() > 0 ? QApplication::cursorFlashTime() / 2
                                                                : 500);
    connect(&blinkTimer_, &QTimer::timeout, this, [this] {
        blinkOn_ = !blinkOn_;
        QPoint c = engine_.cursorPosition();
        scheduleFrame(cellRect(c.y() + scrollOffset_, c.x(), 2));
    });
    flashTimer_.setSingleShot(true);
    flashTimer_.setInterval(150);
    connect(&flashTimer_, &QTimer::timeout, this, [this] {
        flashActive_ = false;
        viewport()->update();
    });
    overlayHide_.setSingleShot(true);
    overlayHide_.setInterval(1200);
    connect(&overlayHide_, &QTimer::timeout, this, [this] {
        if (overlayBar_ && !overlayBar_->isSliderDown() && !overlayBar_->underMouse())
            overlayBar_->hide();
        else if (overlayBar_ && overlayBar_->isVisible())
            overlayHide_.start();
    });

    connect(&engine_, &TerminalEngine::output, this, [this](const QByteArray &bytes) {
        if (callbacks_.send)
            callbacks_.send(bytes);
    });
    connect(&engine_, &TerminalEngine::titleChanged, this, [this](const QString &t) {
        if (callbacks_.titleChanged)
            callbacks_.titleChanged(t);
    });
    connect(&engine_, &TerminalEngine::clipboardQuery, this, [this] {
        if (callbacks_.clipboardQuery)
            callbacks_.clipboardQuery();
    });
    connect(&engine_, &TerminalEngine::bell, this, &TerminalWidget::ringBell);
    connect(&engine_, &TerminalEngine::changed, this, &TerminalWidget::onEngineChanged);
    connect(&engine_, &TerminalEngine::cursorStyleChanged, this, [this] { setCursorStyle(cursorStyle_); });
    // The bar counts from the top, the offset from the bottom: with 100 lines of history, a value
    // of 90 is an offset of 10. syncingBar_ marks changes made by updateScrollBar, which must not
    // come back here.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        if (!syncingBar_)
            setScrollOffset(engine_.scrollbackCount() - v);
    });

    findBar_ = new TerminalFindBar(this);
    findBar_->hide();
    connect(findBar_, &TerminalFindBar::textEdited, this, [this](const QString &t) {
        findNeedle_ = t;
        currentMatch_.reset();
        runFind(true, false);
    });
    connect(findBar_, &TerminalFindBar::nextRequested, this, [this] { findAction(FindNext); });
    connect(findBar_, &TerminalFindBar::previousRequested, this, [this] { findAction(FindPrevious); });
    connect(findBar_, &TerminalFindBar::closeRequested, this, [this] { findAction(FindHide); });

    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::Monospace);
    setTerminalFont(f);
    resize(800, 500);
}

TerminalWidget::~TerminalWidget() = default;

// --- output

void TerminalWidget::feed(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return;
    // The short way is open only while nothing is queued; otherwise new bytes would overtake older
    // ones.
    if (!hasPendingOutput() && bytes.size() <= kFeedSlice) {
        engine_.feed(bytes);
        return;
    }
    // Parsed bytes are cut off once they make up about half of the queue, so it does not grow
    // without end under steady output. Not on each call, since the rest has to move to the front:
    // with 128 KB of 200 parsed, 72 KB move.
    if (feedPos_ > 0 && feedPos_ >= feedQueue_.size() / 2) {
        feedQueue_.remove(0, feedPos_);
        feedPos_ = 0;
    }
    feedQueue_.append(bytes);
    // An active timer will reach these bytes in turn. Otherwise the first slice is parsed at once:
    // 150 KB gives 64 now and then 64 and 22 from the timer.
    if (!feedTimer_.isActive()) {
        drainFeed();
        if (hasPendingOutput())
            feedTimer_.start();
    }
}

void TerminalWidget::drainFeed() {
    qsizetype n = std::min(kFeedSlice, feedQueue_.size() - feedPos_);
    if (n > 0) {
        engine_.feed(feedQueue_.constData() + feedPos_, n);
        feedPos_ += n;
    }
    // Stopping here matters: the timer has an interval of 0 and would otherwise keep the event
    // loop busy.
    if (!hasPendingOutput()) {
        feedTimer_.stop();
        feedQueue_.clear();
        feedPos_ = 0;
    }
}

void TerminalWidget::onEngineChanged() {
    const int pushed = engine_.takeScrolledLines();
    const std::vector<int> dirty = engine_.takeDirtyRows();
    // A view scrolled back stays on the lines it shows.
    if (scrollOffset_ > 0 && pushed > 0)
        scrollOffset_ += pushed;
    // The history may have dropped lines at its limit: an offset of 98 with 5 lines pushed and 100
    // kept becomes 100, not 103.
    scrollOffset_ = std::clamp(scrollOffset_, 0, engine_.scrollbackCount());
    if (pushed > 0 || engine_.reverseVideo()) {
        scheduleFullFrame();
    } else {
        for (int r : dirty) {
            // Dirty rows are counted on the live screen and lie lower in a view scrolled back.
            // With 24 rows and an offset of 10, screen row 13 is the last one visible, at view row
            // 23.
            int viewRow = r + scrollOffset_;
            if (viewRow < engine_.rows())
                scheduleFrame(cellRect(viewRow, 0, engine_.columns()).adjusted(0, 0, cellWidth_, 0));
        }
    }
    if (currentMatch_ && currentMatch_->start.line < engine_.firstLine())
        currentMatch_.reset();
    updateScrollBar();
    // One span from the first to the last dirty row, so unchanged rows between them are included.
    // The list has to be in ascending order for this.
    if (!dirty.empty() && callbacks_.rangeChanged)
        callbacks_.rangeChanged(dirty.front(), dirty.back());
    if (QAccessible::isActive())
        notifyTerminalAccessibility(this);
}

// A running timer is left alone; restarting it would let steady output put off painting again and
// again.
void TerminalWidget::scheduleFrame(const QRect &r) {
    pendingRegion_ += r;
    if (!frameTimer_.isActive())
        frameTimer_.start();
}

void TerminalWidget::scheduleFullFrame() { scheduleFrame(viewport()->rect()); }

// --- appearance

void TerminalWidget::setTerminalFont(const QFont &font) {
    font_ = font;
    font_.setKerning(false);
    QFontMetricsF fm(font_);
    // Rounded up so that glyphs fit, less a little so that a width of 8.004 gives 8 and not 9. At
    // least 1, as positions are divided by it.
    cellWidth_ = std::max(1, int(std::ceil(fm.horizontalAdvance(QLatin1Char('M')) - 0.01)));
    ascent_ = int(std::ceil(fm.ascent()));
    cellHeight_ = std::max(1, ascent_ + int(std::ceil(fm.descent())));
    for (int v = 0; v < 4; ++v) {
        rawFonts_[v] = QRawFont::fromFont(variantFont(v));
        glyphCache_[v].clear();
    }
    invalidateCaches();
    updateGridSize();
    updateGeometry();
}

QFont TerminalWidget::variantFont(int variant) const {
    QFont f = font_;
    f.setBold(variant & 1);
    f.setItalic(variant & 2);
    return f;
}

void TerminalWidget::setAnsiColours(const std::array<QColor, 16> &colours) {
    colours_.ansi = colours;
    invalidateCaches();
}
void TerminalWidget::setForegroundColour(const QColor &c) {
    colours_.foreground = c;
    invalidateCaches();
}
void TerminalWidget::setBackgroundColour(const QColor &c) {
    colours_.background = c;
    invalidateCaches();
}
// The cursor is painted afresh each time and its colours are in no cached row, so a repaint is
// enough here and in the next setter.
void TerminalWidget::setCursorColour(const QColor &c) {
    colours_.cursor = c;
    scheduleFullFrame();
}
void TerminalWidget::setCursorTextColour(const QColor &c) {
    colours_.cursorText = c;
    scheduleFullFrame();
}
void TerminalWidget::setBoldAsBright(bool on) {
    colours_.boldAsBright = on;
    invalidateCaches();
}

// Nothing is rebuilt here: rowPaint finds a stored epoch that differs and rebuilds the row when it
// is next painted.
void TerminalWidget::invalidateCaches() {
    ++epoch_;
    scheduleFullFrame();
}

// Also called with the current style, to restart or stop blinking after the focus arrives, a reset
// or a new remote style. A style set by the remote takes precedence over the one stored here.
void TerminalWidget::setCursorStyle(CursorStyle style) {
    cursorStyle_ = style;
    blinkOn_ = true;
    if (cursorBlinks(effectiveCursorStyle()) && hasFocus())
        blinkTimer_.start();
    else
        blinkTimer_.stop();
    scheduleFullFrame();
}

CursorStyle TerminalWidget::effectiveCursorStyle() const {
    return engine_.remoteCursorStyle().value_or(cursorStyle_);
}

void TerminalWidget::setScrollback(int lines) {
    engine_.setScrollbackLimit(lines);
    scrollOffset_ = std::min(scrollOffset_, engine_.scrollbackCount());
    updateScrollBar();
    scheduleFullFrame();
}

void TerminalWidget::setScrollBarStyle(ScrollBarStyle style) {
    scrollBarStyle_ = style;
    if (style == ScrollBarStyle::Classic) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        delete overlayBar_;
        overlayBar_ = nullptr;
        return;
    }
    // The overlay bar floats over the text and takes no columns.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!overlayBar_) {
        overlayBar_ = new QScrollBar(Qt::Vertical, viewport());
        overlayBar_->hide();
        // The vertical scroll bar stays the authority while hidden, and the overlay mirrors it
        // both ways. The loop ends because QScrollBar emits valueChanged only on a real change.
        connect(overlayBar_, &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, overlayBar_, &QScrollBar::setRange);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, overlayBar_, &QScrollBar::setValue);
    }
    overlayBar_->setRange(verticalScrollBar()->minimum(), verticalScrollBar()->maximum());
    overlayBar_->setPageStep(verticalScrollBar()->pageStep());
    overlayBar_->setValue(verticalScrollBar()->value());
    // The widget's own size has not changed, so resizeEvent is called by hand to place the new bar
    // and count the columns again.
    QResizeEvent ev(size(), size());
    resizeEvent(&ev);
}

void TerminalWidget::showOverlayBar() {
    if (!overlayBar_ || engine_.scrollbackCount() == 0)
        return;
    overlayBar_->show();
    overlayBar_->raise();
    overlayHide_.start();
}

void TerminalWidget::reset() {
    engine_.reset();
    currentMatch_.reset();
    setCursorStyle(cursorStyle_);
    scrollToBottom();
}

// --- size and scrolling

void TerminalWidget::resizeEvent(QResizeEvent *e) {
    QAbstractScrollArea::resizeEvent(e);
    updateGridSize();
    if (overlayBar_) {
        int w = overlayBar_->sizeHint().width();
        overlayBar_->setGeometry(viewport()->width() - w, 0, w, viewport()->height());
    }
    placeFindBar();
}

void TerminalWidget::placeFindBar() {
    if (!findBar_)
        return;
    QSize s = findBar_->sizeHint();
    int w = std::min(s.width(), viewport()->width());
    findBar_->setGeometry(viewport()->x() + viewport()->width() - w - 8, viewport()->y() + 4, w,
                          s.height());
}

void TerminalWidget::updateGridSize() {
    const QSize vp = viewport()->size();
    // Rounded down, so 800 pixels with 9-pixel cells give 88 columns and 8 pixels to spare. A tiny
    // viewport still gets one cell, so the engine is not asked for a size of 0.
    int cols = std::max(1, vp.width() / cellWidth_);
    int rows = std::max(1, vp.height() / cellHeight_);
    if (engine_.resize(cols, rows)) {
        rows_.assign(size_t(rows), RowPaint{});
        updateScrollBar();
        scheduleFullFrame();
    }
    QSize now(engine_.columns(), engine_.rows());
    if (now != reportedSize_) {
        reportedSize_ = now;
        if (callbacks_.sizeChanged)
            callbacks_.sizeChanged(now.width(), now.height());
    }
}

void TerminalWidget::updateScrollBar() {
    QScrollBar *bar = verticalScrollBar();
    // setRange and setValue emit valueChanged, which would otherwise call setScrollOffset halfway
    // through this update.
    syncingBar_ = true;
    const int count = engine_.scrollbackCount();
    bar->setRange(0, count);
    bar->setPageStep(engine_.rows());
    bar->setSingleStep(1);
    bar->setValue(count - scrollOffset_);
    if (overlayBar_)
        overlayBar_->setPageStep(engine_.rows());
    syncingBar_ = false;
}

void TerminalWidget::setScrollOffset(int offset) {
    offset = std::clamp(offset, 0, engine_.scrollbackCount());
    if (offset == scrollOffset_)
        return;
    scrollOffset_ = offset;
    updateScrollBar();
    showOverlayBar();
    scheduleFullFrame();
    // The position is the share of history above the view: 200 lines with an offset of 50 give
    // 0.75. With no history it is 1.0, which also avoids dividing by zero.
    if (callbacks_.scrolled) {
        int count = engine_.scrollbackCount();
        callbacks_.scrolled(count ? double(count - offset) / count : 1.0);
    }
}

void TerminalWidget::scrollLines(int lines) { setScrollOffset(scrollOffset_ + lines); }

void TerminalWidget::scrollContentsBy(int, int) {
    // Scrolling is drawn from the offset; the scroll bar's own moves come
    // through its valueChanged.
}

QRect TerminalWidget::cellRect(int viewRow, int col, int cells) const {
    return QRect(col * cellWidth_, viewRow * cellHeight_, cells * cellWidth_, cellHeight_);
}

TermPos TerminalWidget::cellAt(QPoint pos, bool boundary) const {
    // A boundary is the nearest edge between two cells, so it can equal the column count. With
    // 10-pixel cells, x 17 is in cell 1 and nearest to boundary 2.
    int col = boundary ? int(std::lround(double(pos.x()) / cellWidth_)) : pos.x() / cellWidth_;
    // Above the view, plain division would give row 0 for y -1; this gives -1, and with 18-pixel
    // cells -19 gives -2. The row is not clamped, so a drag can reach lines outside the view.
    int row = pos.y() >= 0 ? pos.y() / cellHeight_ : -1 - (-pos.y() - 1) / cellHeight_;
    col = std::clamp(col, 0, boundary ? engine_.columns() : engine_.columns() - 1);
    return TermPos{viewTopLine() + row, col};
}

// --- the bell

void TerminalWidget::ringBell() {
    // The owner hears of the bell first: it may silence this very one.
    if (callbacks_.bell)
        callbacks_.bell();
    switch (bellStyle_) {
    case BellStyle::None: break;
    case BellStyle::Sound: QApplication::beep(); break;
    case BellStyle::Visual:
        flashActive_ = true;
        flashTimer_.start();
        viewport()->update();
        break;
    }
}

// --- keys

bool TerminalWidget::event(QEvent *e) {
    // Accepting the override makes Qt deliver the chord as a key press instead of running a
    // shortcut: Ctrl+W reaches the terminal, Ctrl+Shift+W stays free for a menu.
    if (e->type() == QEvent::ShortcutOverride) {
        auto *k = static_cast<QKeyEvent *>(e);
        const Qt::KeyboardModifiers m = k->modifiers();
        const bool ctrl = m & Qt::ControlModifier, alt = m & Qt::AltModifier,
                   shift = m & Qt::ShiftModifier;
        // Ctrl and Alt chords belong to the terminal; Ctrl+Shift ones
        // (with or without Alt) are the application's menus.
        if (((ctrl || alt) && !(ctrl && shift)) ||
            (shift && !ctrl && !alt &&
             (k->key() == Qt::Key_Insert || k->key() == Qt::Key_PageUp ||
              k->key() == Qt::Key_PageDown))) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool TerminalWidget::focusNextPrevChild(bool) {
    // Tab and Shift+Tab are keys for the remote, never focus moves.
    return false;
}

void TerminalWidget::keyPressEvent(QKeyEvent *e) {
    // Other flags, such as the keypad one, are masked out, or the exact comparisons below would
    // fail for keypad keys. sendKey still gets the full set.
    const Qt::KeyboardModifiers m =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = e->key();
    if (m == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_C) {
        copy();
        return;
    }
    if ((m == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_V) ||
        (m == Qt::ShiftModifier && key == Qt::Key_Insert)) {
        paste();
        return;
    }
    if (m == Qt::ShiftModifier && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        // One row less than a page, so that a line of the old page stays in view: 23 lines with 24
        // rows. Positive goes back into history.
        scrollLines(key == Qt::Key_PageUp ? engine_.rows() - 1 : -(engine_.rows() - 1));
        return;
    }
    // Ctrl is passed by hand because the event's modifiers may not include the key that is just
    // going down.
    if (key == Qt::Key_Control) {
        // Links underline as soon as Ctrl goes down over them.
        updateHover(viewport()->mapFromGlobal(QCursor::pos()), Qt::ControlModifier);
        e->ignore();
        return;
    }
    // Has to come after the copy and paste tests, which are Ctrl+Shift chords too; the rest are
    // left to the application.
    if ((m & Qt::ControlModifier) && (m & Qt::ShiftModifier)) {
        e->ignore();
        return;
    }
    // On success the view returns to the live screen with the cursor in its visible phase. A key
    // the engine refuses is ignored and goes on to the parent.
    if (engine_.sendKey(key, e->modifiers(), e->text())) {
        scrollToBottom();
        blinkOn_ = true;
        setHoverLink(std::nullopt);
        e->accept();
        return;
    }
    e->ignore();
}

void TerminalWidget::keyReleaseEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Control)
        setHoverLink(std::nullopt);
    QAbstractScrollArea::keyReleaseEvent(e);
}

void TerminalWidget::inputMethodEvent(QInputMethodEvent *e) {
    // One event can both commit text and change what is being composed. Committed text goes to the
    // engine; composed text is kept for paintCursor and not sent.
    if (!e->commitString().isEmpty()) {
        engine_.sendText(e->commitString());
        scrollToBottom();
    }
    if (preedit_ != e->preeditString()) {
        preedit_ = e->preeditString();
        scheduleFullFrame();
    }
    e->accept();
}

QVariant TerminalWidget::inputMethodQuery(Qt::InputMethodQuery query) const {
    QPoint c = engine_.cursorPosition();
    QRect r = cellRect(c.y() + scrollOffset_, c.x()).translated(viewport()->pos());
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return r;
    case Qt::ImFont: return font_;
    case Qt::ImCursorPosition: return c.x();
    case Qt::ImSurroundingText: return engine_.lineText(engine_.screenTopLine() + c.y());
    case Qt::ImHints: return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TerminalWidget::focusInEvent(QFocusEvent *e) {
    QAbstractScrollArea::focusInEvent(e);
    engine_.focusChanged(true);
    setCursorStyle(cursorStyle_);
}

void TerminalWidget::focusOutEvent(QFocusEvent *e) {
    QAbstractScrollArea::focusOutEvent(e);
    engine_.focusChanged(false);
    blinkTimer_.stop();
    // The timer may have stopped in the dark half of a blink, and with the keyboard in the find
    // bar the cursor would then stay hidden.
    blinkOn_ = true;
    setHoverLink(std::nullopt);
    scheduleFullFrame();
}

// --- clipboard

void TerminalWidget::copy() {
    const QString text = engine_.selectedText();
    if (text.isEmpty())
        return;
    if (callbacks_.copyToClipboard)
        callbacks_.copyToClipboard(text.toUtf8());
    else
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void TerminalWidget::paste() {
    const QString text = QGuiApplication::clipboard()->text(QClipboard::Clipboard);
    if (text.isEmpty())
        return;
    engine_.paste(text);
    scrollToBottom();
}

// --- mouse

bool TerminalWidget::viewportEvent(QEvent *e) {
    // No more moves arrive once the pointer has left, so the underline would stay.
    if (e->type() == QEvent::Leave)
        setHoverLink(std::nullopt);
    return QAbstractScrollArea::viewportEvent(e);
}

// Numbers for the engine; 4 and 5 are the wheel, sent from wheelEvent. 0 means the button is not
// reported.
int TerminalWidget::mouseButtonNumber(Qt::MouseButton b) const {
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
    }
}

void TerminalWidget::mousePressEvent(QMouseEvent *e) {
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = e->position().toPoint();
    const Qt::KeyboardModifiers mods = e->modifiers();
    // Claims are tried in order: a link under Ctrl, then the remote's mouse reporting, then the
    // middle-button paste, then selection. A Ctrl+click with no link under it falls through to the
    // rest.
    if (e->button() == Qt::LeftButton && (mods & Qt::ControlModifier)) {
        if (auto link = engine_.linkAt(cellAt(pos))) {
            if (callbacks_.openLink)
                callbacks_.openLink(link->url, {});
            return;
        }
    }
    const int button = mouseButtonNumber(e->button());
    if (button && engine_.mouseReportingActive(mods)) {
        TermPos cell = cellAt(pos);
        engine_.mouseMove(int(cell.line - engine_.screenTopLine()), cell.col, mods);
        engine_.mouseButton(button, true, mods);
        // Remembers which presses the remote was told of, so that mouseReleaseEvent reports the
        // release even if reporting has ended meanwhile. Button 3 sets bit 3, value 8.
        reportedButtons_ |= 1 << button;
        return;
    }
    if (e->button() == Qt::MiddleButton) {
        QClipboard *cb = QGuiApplication::clipboard();
        QString text = cb->supportsSelection() ? cb->text(QClipboard::Selection) : QString();
        if (!text.isEmpty()) {
            engine_.paste(text);
            scrollToBottom();
        }
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;

    const TermPos cell = cellAt(pos);
    // Event times, not the wall clock: a double click is what the window
    // system says it is, and a third press soon after makes a triple.
    const bool soon = lastClickTime_ != 0 &&
                      e->timestamp() - lastClickTime_ <
                          quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const bool near = cell.line == lastClickCell_.line && std::abs(cell.col - lastClickCell_.col) <= 1;
    // A press, a double click and another press soon and near count 1, 2, 3; a plain press after
    // that finds 3 and starts at 1 again.
    if (e->type() == QEvent::MouseButtonDblClick)
        clickCount_ = 2;
    else
        clickCount_ = (soon && near && clickCount_ == 2) ? 3 : 1;
    lastClickTime_ = e->timestamp();
    lastClickCell_ = cell;

    if ((mods & Qt::ShiftModifier) && clickCount_ == 1 && engine_.selectionActive()) {
        engine_.extendSelection(cellAt(pos, true));
    } else {
        // Words and lines go by the cell under the pointer, characters by the nearest edge, so a
        // press on the right half of a character starts after it.
        switch (clickCount_) {
        case 2: engine_.startSelection(cell, TerminalEngine::SelectionUnit::Word); break;
        case 3: engine_.startSelection(cell, TerminalEngine::SelectionUnit::Line); break;
        default: engine_.startSelection(cellAt(pos, true), TerminalEngine::SelectionUnit::Character); break;
        }
    }
    selecting_ = true;
    scheduleFullFrame();
}

void TerminalWidget::mouseDoubleClickEvent(QMouseEvent *e) {
    // Counted in mousePressEvent, which sees every click of a series.
    mousePressEvent(e);
}

void TerminalWidget::mouseMoveEvent(QMouseEvent *e) {
    const QPoint pos = e->position().toPoint();
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (reportedButtons_ || (engine_.mouseMode() == MouseMode::Move && engine_.mouseReportingActive(mods))) {
        TermPos cell = cellAt(pos);
        engine_.mouseMove(int(cell.line - engine_.screenTopLine()), cell.col, mods);
        return;
    }
    if (selecting_ && (e->buttons() & Qt::LeftButton)) {
        // Dragging past the top or bottom scrolls the history along.
        if (pos.y() < 0)
            scrollLines(1);
        else if (pos.y() >= viewport()->height())
            scrollLines(-1);
        // Read after any scrolling, since cellAt depends on the offset.
        TermPos p = clickCount_ == 1 ? cellAt(pos, true) : cellAt(pos);
        engine_.extendSelection(p);
        scheduleFullFrame();
        return;
    }
    updateHover(pos, mods);
}

void TerminalWidget::mouseReleaseEvent(QMouseEvent *e) {
    const int button = mouseButtonNumber(e->button());
    if (button && (reportedButtons_ & (1 << button))) {
        TermPos cell = cellAt(e->position().toPoint());
        engine_.mouseMove(int(cell.line - engine_.screenTopLine()), cell.col, e->modifiers());
        engine_.mouseButton(button, false, e->modifiers());
        reportedButtons_ &= ~(1 << button);
        return;
    }
    if (e->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        // A selection is the X11 primary selection as well.
        QClipboard *cb = QGuiApplication::clipboard();
        if (engine_.selectionActive() && cb->supportsSelection())
            cb->setText(engine_.selectedText(), QClipboard::Selection);
    }
}

void TerminalWidget::wheelEvent(QWheelEvent *e) {
    const int notches = e->angleDelta().y() / 120;
    if (notches == 0) {
        e->accept();
        return;
    }
    if (engine_.mouseReportingActive(e->modifiers())) {
        TermPos cell = cellAt(e->position().toPoint());
        engine_.mouseMove(int(cell.line - engine_.screenTopLine()), cell.col, e->modifiers());
        // A wheel turn has no release, so one press is sent for a notch: a delta of -240 is two
        // presses of button 5.
        for (int i = 0; i < std::abs(notches); ++i)
            engine_.mouseButton(notches > 0 ? 4 : 5, true, e->modifiers());
    } else {
        scrollLines(notches * 3);
    }
    e->accept();
}

void TerminalWidget::updateHover(QPoint pos, Qt::KeyboardModifiers mods) {
    if (!(mods & Qt::ControlModifier)) {
        setHoverLink(std::nullopt);
        return;
    }
    auto link = engine_.linkAt(cellAt(pos));
    setHoverLink(link ? std::optional<TermRange>(link->range) : std::nullopt);
}

void TerminalWidget::setHoverLink(std::optional<TermRange> link) {
    // Mouse moves with Ctrl held come here again and again; without this test each would repaint
    // the whole view.
    if (link == hoverLink_)
        return;
    hoverLink_ = link;
    viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::IBeamCursor);
    scheduleFullFrame();
}

// --- find

bool TerminalWidget::findBarShown() const { return findBar_ && findBar_->isVisible(); }

void TerminalWidget::findAction(int code) {
    switch (code) {
    case FindShow:
        findBar_->show();
        findBar_->raise();
        placeFindBar();
        findBar_->focusField();
        break;
    case FindNext:
    case FindPrevious:
        if (findNeedle_.isEmpty()) {
            findAction(FindShow);
            break;
        }
        runFind(code == FindPrevious, true);
        break;
    case FindUseSelection: {
        QString sel = engine_.selectedText().section(QChar(u'\n'), 0, 0);
        if (sel.isEmpty())
            break;
        findNeedle_ = sel;
        findBar_->setText(sel);
        if (!findBarShown())
            findAction(FindShow);
        currentMatch_.reset();
        runFind(true, false);
        break;
    }
    case FindHide:
        // The needle is kept, so FindNext still works with the bar hidden.
        findBar_->hide();
        currentMatch_.reset();
        findBar_->setMiss(false);
        setFocus(Qt::OtherFocusReason);
        scheduleFullFrame();
        break;
    default:
        break;
    }
}

void TerminalWidget::runFind(bool backward, bool fromCurrent) {
    if (findNeedle_.isEmpty()) {
        currentMatch_.reset();
        findBar_->setMiss(false);
        scheduleFullFrame();
        return;
    }
    // Without a current match the search starts afresh; passing one lets it move on from there. A
    // failed search clears currentMatch_, so the next one starts afresh too.
    auto m = engine_.find(findNeedle_, backward, fromCurrent ? currentMatch_ : std::nullopt);
    currentMatch_ = m;
    if (findBar_->miss() != !m) {
        findBar_->setMiss(!m);
        placeFindBar();
    }
    if (m)
        revealLine(m->start.line);
    scheduleFullFrame();
}

void TerminalWidget::revealLine(qint64 line) {
    const qint64 top = viewTopLine();
    if (line >= top && line < top + engine_.rows())
        return;
    // Put the line a third of the way down, where the eye finds it.
    qint64 wantTop = line - engine_.rows() / 3;
    setScrollOffset(int(std::clamp<qint64>(engine_.screenTopLine() - wantTop, 0, engine_.scrollbackCount())));
}

} // namespace vendrel
