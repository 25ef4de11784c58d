/*
 * Drives a libvterm instance with the remote's bytes and turns its callbacks into signals,
 * scroll-back lines and dirty rows. feed() runs the bytes through guard_, which passes them to the
 * parser or asks for a character to be repeated. The callbacks record what happened in the pending
 * fields, and flushEvents() emits it once depth_ is back at zero, so slots run outside the parser.
 * Lines leaving the top of the main screen go through pushLine into scrollback_ and return through
 * popLine when the screen grows. screenTop_ moves with them, so an absolute line number keeps
 * naming the same line. Code that writes to libvterm must flush its damage before lowering depth_,
 * or the changed rows miss the batch.
 */
#include "app/terminal/model/terminal_engine.h"

#include <algorithm>
#include <cstring>

#include <vterm.h>

namespace vendrel {

namespace {

// Titles are shown in window bars and lists: printable text only, bounded.
constexpr int kMaxTitle = 1024;

// libvterm 0.1.4 writes out of bounds when a wide character arrives on a
// screen one column wide; two columns is the least it handles.
constexpr int kMinColumns = 2;
// Larger than any window needs; bounds what one screen costs.
constexpr int kMaxSide = 1024;

QString sanitizeTitle(const char *s, size_t len) {
    // A UTF-8 character takes at most four bytes, so 4096 bytes are enough for 1024 characters and
    // a huge title is not decoded in full.
    QString t = QString::fromUtf8(s, qsizetype(std::min<size_t>(len, 4 * kMaxTitle)));
    QString out;
    out.reserve(t.size());
    for (QChar c : t) {
        ushort u = c.unicode();
        // Drops the C0 controls, delete and the C1 controls, tabs and line feeds included. 0x20
        // and 0xa0 are kept.
        if (u < 0x20 || (u >= 0x7f && u < 0xa0))
            continue;
        out.append(c);
    }
    return out.left(kMaxTitle);
}

CellColour fromVTerm(const VTermColor &c, bool foreground) {
    // The default flag is tested first because a default colour also carries a concrete value,
    // which would otherwise be stored as if it had been chosen.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return {};
    if (VTERM_COLOR_IS_INDEXED(&c))
        return CellColour::indexed(c.indexed.idx);
    return CellColour::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

std::uint8_t attrsFromVTerm(const VTermScreenCellAttrs &a) {
    std::uint8_t r = 0;
    if (a.bold) r |= AttrBold;
    if (a.italic) r |= AttrItalic;
    // Double underline has its own bit. Other nonzero styles, such as curly, become a plain
    // underline.
    if (a.underline == VTERM_UNDERLINE_DOUBLE) r |= AttrDoubleUnderline;
    else if (a.underline) r |= AttrUnderline;
    if (a.reverse) r |= AttrReverse;
    if (a.strike) r |= AttrStrike;
    if (a.blink) r |= AttrBlink;
    return r;
}

void appendCell(TerminalLine &line, const VTermScreenCell &c) {
    TerminalCell out;
    // libvterm puts this value in the right half of a wide character.
    if (c.chars[0] == 0xffffffffu) {
        out.width = 0; // covered by the wide character to its left
    } else {
        out.ch = c.chars[0];
        out.width = c.width == 2 ? 2 : 1;
        // marks is a one-based index into line.marks, so zero can mean none. In an empty list, "e"
        // with U+0301 gets index 1 and stores {0x301, 0}, and the next marked cell gets 3. The
        // size bound keeps the index within 16 bits; past it the base character stays and its
        // marks are dropped.
        if (c.chars[0] && c.chars[1] && line.marks.size() < 0xfff0) {
            out.marks = std::uint16_t(line.marks.size() + 1);
            for (int i = 1; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i)
                line.marks.push_back(char32_t(c.chars[i]));
            line.marks.push_back(0);
        }
    }
    out.attrs = attrsFromVTerm(c.attrs);
    out.fg = fromVTerm(c.fg, true);
    out.bg = fromVTerm(c.bg, false);
    line.cells.push_back(out);
}

void appendUcs4(QString &s, char32_t c) {
    // Zero is an empty cell. Like surrogates and values beyond Unicode, it becomes a space, so the
    // text stays aligned with the columns.
    if (c == 0 || c > 0x10ffff || (c >= 0xd800 && c < 0xe000)) {
        s.append(QChar(u' '));
        return;
    }
    char32_t one[1] = {c};
    s.append(QString::fromUcs4(one, 1));
}

} // namespace

// Returns the base character with its combining marks. A column out of range or the covered half
// of a wide character gives an empty string.
QString TerminalLine::cellText(int col) const {
    if (col < 0 || col >= int(cells.size()))
        return {};
    const TerminalCell &c = cells[col];
    if (c.width == 0)
        return {};
    QString s;
    appendUcs4(s, c.ch);
    if (c.marks) {
        // Undoes the one-based index and reads up to the zero that ends this cell's marks.
        for (size_t i = c.marks - 1; i < marks.size() && marks[i]; ++i)
            appendUcs4(s, marks[i]);
    }
    return s;
}

// Joins the cells and cuts trailing blanks. colOf gets the column of each UTF-16 unit and must be
// passed in empty: a wide character, its covered cell, "a" and a blank give two characters with
// columns {0, 2}.
QString TerminalLine::text(std::vector<int> *colOf) const {
    QString s;
    int lastNonBlank = -1;
    for (int col = 0; col < int(cells.size()); ++col) {
        const TerminalCell &c = cells[col];
        if (c.width == 0)
            continue;
        QString t = cellText(col);
        s.append(t);
        if (colOf)
            colOf->insert(colOf->end(), t.size(), col);
        // This is a length, not an index: it points just past the last visible character, so
        // truncate() can use it directly.
        if (c.ch != 0 && c.ch != U' ')
            lastNonBlank = int(s.size());
    }
    s.truncate(std::max(lastNonBlank, 0));
    if (colOf)
        colOf->resize(s.size());
    return s;
}

// libvterm calls plain functions with a user pointer, so these are static and get the engine back
// through self(). Returning 1 reports the event as handled.
struct TerminalEngine::Callbacks {
    static TerminalEngine *self(void *user) { return static_cast<TerminalEngine *>(user); }

    static int damage(VTermRect rect, void *user) {
        self(user)->markDirty(rect.start_row, rect.end_row);
        return 1;
    }
    static int moveCursor(VTermPos pos, VTermPos old, int, void *user) {
        // The cursor leaves one row and enters another, so both need redrawing.
        self(user)->markDirty(old.row, old.row + 1);
        self(user)->markDirty(pos.row, pos.row + 1);
        return 1;
    }
    static int setTermProp(VTermProp prop, VTermValue *val, void *user) {
        TerminalEngine *e = self(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            e->cursorVisible_ = val->boolean;
            break;
        case VTERM_PROP_CURSORBLINK:
            // A reset reports cursor properties too, and inReset_ keeps those from counting as the
            // remote's choice.
            if (!e->inReset_) {
                e->remoteBlink_ = val->boolean;
                // remoteShape_ is zero until the remote picks a shape. Until then the blink state
                // is only remembered, for styleFor to use later.
                if (e->remoteShape_) {
                    e->remoteCursor_ = styleFor(e->remoteShape_, e->remoteBlink_);
                    e->pendingCursorStyle_ = true;
                }
            }
            break;
        case VTERM_PROP_CURSORSHAPE:
            if (!e->inReset_) {
                e->remoteShape_ = val->number;
                e->remoteCursor_ = styleFor(e->remoteShape_, e->remoteBlink_);
                e->pendingCursorStyle_ = true;
            }
            break;
        case VTERM_PROP_ALTSCREEN:
            e->altScreen_ = val->boolean;
            // The other buffer replaces the text under the selection, so the selection goes and
            // the whole screen is redrawn.
            e->clearSelection();
            e->markDirty(0, e->rows_);
            break;
        case VTERM_PROP_TITLE:
            e->title_ = sanitizeTitle(val->string, std::strlen(val->string));
            // Several titles in one batch lead to one signal, carrying the last of them.
            e->pendingTitle_ = true;
            break;
        case VTERM_PROP_REVERSE:
            e->reverseVideo_ = val->boolean;
            e->markDirty(0, e->rows_);
            break;
        case VTERM_PROP_MOUSE:
            switch (val->number) {
            case VTERM_PROP_MOUSE_CLICK: e->mouseMode_ = MouseMode::Click; break;
            case VTERM_PROP_MOUSE_DRAG: e->mouseMode_ = MouseMode::Drag; break;
            case VTERM_PROP_MOUSE_MOVE: e->mouseMode_ = MouseMode::Move; break;
            default: e->mouseMode_ = MouseMode::None; break;
            }
            break;
        default:
            break;
        }
        // Set for unhandled properties as well, so a property change leads to changed().
        e->pendingChanged_ = true;
        return 1;
    }
    static CursorStyle styleFor(int shape, bool blink) {
        switch (shape) {
        case VTERM_PROP_CURSORSHAPE_UNDERLINE:
            return blink ? CursorStyle::BlinkingUnderline : CursorStyle::SteadyUnderline;
        case VTERM_PROP_CURSORSHAPE_BAR_LEFT:
            return blink ? CursorStyle::BlinkingBar : CursorStyle::SteadyBar;
        default:
            return blink ? CursorStyle::BlinkingBlock : CursorStyle::SteadyBlock;
        }
    }
    static int bell(void *user) {
        self(user)->pendingBells_++;
        return 1;
    }
    static int pushLine(int cols, const VTermScreenCell *cells, void *user) {
        self(user)->pushLine(cols, cells);
        return 1;
    }
    static int popLine(int cols, VTermScreenCell *cells, void *user) {
        return self(user)->popLine(cols, cells) ? 1 : 0;
    }
    static void output(const char *s, size_t len, void *user) { self(user)->emitOutput(s, len); }

    // OSC sequences libvterm leaves to us. OSC 52 reads the clipboard with
    // "?" (reported, never answered); its writes are ignored, so the remote
    // cannot put text on the user's clipboard.
    static int osc(const char *command, size_t len, void *user) {
        // The payload starts after the second semicolon. In "52;c;?" that semicolon is at index 4,
        // which leaves one byte, "?", and counts a query. A longer payload is swallowed with no
        // effect.
        if (len >= 3 && std::memcmp(command, "52;", 3) == 0) {
            const char *data = static_cast<const char *>(std::memchr(command + 3, ';', len - 3));
            if (data && size_t(command + len - (data + 1)) == 1 && data[1] == '?')
                self(user)->pendingQueries_++;
            return 1;
        }
        return 0;
    }
};


TerminalEngine::TerminalEngine(int columns, int rows, QObject *parent)
    : QObject(parent), columns_(std::clamp(columns, kMinColumns, kMaxSide)),
      rows_(std::clamp(rows, 1, kMaxSide)) {
    // libvterm keeps a pointer to these tables instead of copying them, so they must outlive the
    // engine and are static.
    static const VTermScreenCallbacks kScreenCallbacks = {
    &TerminalEngine::Callbacks::damage,
    nullptr, // moverect: scrolls arrive as damage
    &TerminalEngine::Callbacks::moveCursor,
    &TerminalEngine::Callbacks::setTermProp,
    &TerminalEngine::Callbacks::bell,
    nullptr,
    &TerminalEngine::Callbacks::pushLine,
    &TerminalEngine::Callbacks::popLine,
};
    static const VTermParserCallbacks kFallbacks = {
    nullptr, nullptr, nullptr, nullptr, &TerminalEngine::Callbacks::osc, nullptr, nullptr,
};
    vt_ = vterm_new(rows_, columns_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Callbacks::output, this);
    state_ = vterm_obtain_state(vt_);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_set_unrecognised_fallbacks(screen_, &kFallbacks, this);
    // Damage is merged and held back until vterm_screen_flush_damage(), so the paths that write to
    // the terminal call it before they finish.
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCROLL);
    vterm_screen_enable_altscreen(screen_, 1);
    // Sized before the reset below, whose damage callbacks write to these rows through markDirty.
    rowGen_.assign(rows_, 0);
    dirty_.assign(rows_, 1);
    inReset_ = true;
    vterm_screen_reset(screen_, 1);
    inReset_ = false;
    pendingOutput_.clear();
}

TerminalEngine::~TerminalEngine() { vterm_free(vt_); }

void TerminalEngine::feed(const char *data, qsizetype length) {
    if (length <= 0)
        return;
    // Holds signals back while the parser runs, since the callbacks below may reach flushEvents().
    ++depth_;
    guard_.scan(
        data, length, [this](const char *p, qsizetype n) { vterm_input_write(vt_, p, size_t(n)); },
        [this](int count) { repeatLast(count); });
    // Delivers the merged damage while depth_ is still raised, so its rows belong to this batch.
    vterm_screen_flush_damage(screen_);
    --depth_;
    pendingChanged_ = true;
    flushEvents();
}

void TerminalEngine::repeatLast(int count) {
    // REP: the last character again, up to the right margin, never wrapping.
    const QByteArray &ch = guard_.lastCharacter();
    const QPoint at = cursorPosition();
    if (ch.isEmpty() || at.x() >= columns_)
        return;
    // The first copy is written alone, because its width is known only once it is on the screen.
    vterm_input_write(vt_, ch.constData(), size_t(ch.size()));
    VTermScreenCell cell;
    int width = 1;
    if (vterm_screen_get_cell(screen_, VTermPos{at.y(), at.x()}, &cell) && cell.width == 2)
        width = 2;
    // One copy is already written, hence count - 1. With 80 columns, the cursor at 70 and a count
    // of 20, a narrow character gets min(19, 9) = 9 more, ten in total. A wide one gets min(19, 4)
    // = 4 more, five in total.
    const int more = std::min(count - 1, (columns_ - at.x() - width) / width);
    if (more > 0) {
        const QByteArray run = ch.repeated(more);
        vterm_input_write(vt_, run.constData(), size_t(run.size()));
    }
}

void TerminalEngine::reset() {
    ++depth_;
    inReset_ = true;
    vterm_screen_reset(screen_, 1);
    inReset_ = false;
    guard_.reset();
    vterm_screen_flush_damage(screen_);
    --depth_;
    // The callbacks ignored the cursor properties during the reset, so the remote's choice is
    // forgotten here, and the signal lets listeners read the style again.
    remoteCursor_.reset();
    remoteShape_ = 0;
    remoteBlink_ = true;
    pendingCursorStyle_ = true;
    clearSelection();
    markDirty(0, rows_);
    // Answers still waiting from before the reset are dropped, not sent.
    pendingOutput_.clear();
    flushEvents();
}

bool TerminalEngine::resize(int columns, int rows) {
    // Clamping comes before the comparison, so asking for one column when there are two already
    // counts as no change.
    columns = std::clamp(columns, kMinColumns, kMaxSide);
    rows = std::clamp(rows, 1, kMaxSide);
    if (columns == columns_ && rows == rows_)
        return false;
    ++depth_;
    // The row tables and the size are updated before vterm_set_size(), which calls back into
    // markDirty, pushLine and popLine with rows of the new size.
    rowGen_.assign(rows, ++genCounter_);
    dirty_.assign(rows, 1);
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_, rows, columns);
    vterm_screen_flush_damage(screen_);
    --depth_;
    markDirty(0, rows_);
    flushEvents();
    return true;
}

void TerminalEngine::setScrollbackLimit(int lines) {
    // A negative limit counts as zero, which keeps no history. Lines are dropped from the oldest
    // end, so firstLine() rises while screenTop_ stays.
    scrollbackLimit_ = std::max(lines, 0);
    while (int(scrollback_.size()) > scrollbackLimit_)
        scrollback_.pop_front();
}

void TerminalEngine::setApplicationCursorKeys(bool on) {
    // The mode is set by feeding the sequence as if the remote had sent it, so a later sequence
    // from the remote simply overrides it.
    const char *seq = on ? "\x1b[?1h" : "\x1b[?1l";
    feed(seq, qsizetype(std::strlen(seq)));
}

void TerminalEngine::flushEvents() {
    // Inside feed(), reset() or resize() the events stay queued. The outermost call flushes them.
    if (depth_ > 0)
        return;
    // Take everything first: a slot may call back into the engine.
    QByteArray out;
    std::swap(out, pendingOutput_);
    bool title = std::exchange(pendingTitle_, false);
    int bells = std::exchange(pendingBells_, 0);
    int queries = std::exchange(pendingQueries_, 0);
    bool changedNow = std::exchange(pendingChanged_, false);
    bool cursorStyle = std::exchange(pendingCursorStyle_, false);
    if (!out.isEmpty())
        emit output(out);
    if (title)
        emit titleChanged(title_);
    // Queries are not merged as bells are: each one gets its own signal.
    for (int i = 0; i < queries; ++i)
        emit clipboardQuery();
    if (cursorStyle)
        emit cursorStyleChanged();
    if (changedNow)
        emit changed();
    // Several bells in one batch ring once: the ear cannot tell them apart.
    if (bells > 0)
        emit bell();
}

// Marks the half-open range from startRow to endRow, clipped to the screen. A range that is empty
// after clipping changes nothing, not even the counter.
void TerminalEngine::markDirty(int startRow, int endRow) {
    startRow = std::max(startRow, 0);
    endRow = std::min(endRow, rows_);
    if (startRow >= endRow)
        return;
    // One counter serves the whole screen. Rows marked together share a number, and a row's number
    // only grows.
    ++genCounter_;
    for (int r = startRow; r < endRow && r < int(rowGen_.size()); ++r) {
        rowGen_[r] = genCounter_;
        dirty_[r] = 1;
    }
    pendingChanged_ = true;
}

quint64 TerminalEngine::rowGeneration(int row) const {
    return row >= 0 && row < int(rowGen_.size()) ? rowGen_[row] : 0;
}

// Returns the changed rows in ascending order and clears their flags, so a second call without new
// damage returns an empty list.
std::vector<int> TerminalEngine::takeDirtyRows() {
    std::vector<int> rows;
    for (int r = 0; r < int(dirty_.size()); ++r) {
        if (dirty_[r]) {
            rows.push_back(r);
            dirty_[r] = 0;
        }
    }
    return rows;
}

int TerminalEngine::takeScrolledLines() { return std::exchange(scrolledLines_, 0); }

void TerminalEngine::emitOutput(const char *s, size_t len) {
    // While capture_ is set, the bytes go to that array and no signal is sent.
    if (capture_) {
        capture_->append(s, qsizetype(len));
        return;
    }
    pendingOutput_.append(s, qsizetype(len));
    // During a batch this returns at once and the bytes wait. Outside one they leave immediately.
    flushEvents();
}

void TerminalEngine::pushLine(int cols, const void *cellsPtr) {
    // The alternate screen keeps no history.
    if (altScreen_)
        return;
    // Counted even when no history is kept, so absolute line numbers advance the same way whatever
    // the limit.
    ++screenTop_;
    ++scrolledLines_;
    if (scrollbackLimit_ == 0)
        return;
    const auto *cells = static_cast<const VTermScreenCell *>(cellsPtr);
    TerminalLine line;
    line.cells.reserve(size_t(cols));
    for (int i = 0; i < cols; ++i)
        appendCell(line, cells[i]);
    // Blank cells at the end carry nothing worth keeping.
    while (!line.cells.empty()) {
        const TerminalCell &c = line.cells.back();
        // Only cells that were never written and look blank are cut. A typed space, a coloured
        // background or an attribute stops the trimming.
        if (c.ch != 0 || c.width != 1 || c.attrs || c.bg.kind != CellColour::Default)
            break;
        line.cells.pop_back();
    }
    line.cells.shrink_to_fit();
    scrollback_.push_back(std::move(line));
    while (int(scrollback_.size()) > scrollbackLimit_)
        scrollback_.pop_front();
}

// The reverse of pushLine: hands the newest history line back to libvterm and lowers screenTop_ to
// match. False means there is no line to give, and nothing moves.
bool TerminalEngine::popLine(int cols, void *cellsPtr) {
    if (scrollback_.empty() || altScreen_)
        return false;
    auto *cells = static_cast<VTermScreenCell *>(cellsPtr);
    const TerminalLine &line = scrollback_.back();
    VTermColor defFg, defBg;
    vterm_state_get_default_colors(state_, &defFg, &defBg);
    auto toVTerm = [&](const CellColour &c, bool fg) {
        VTermColor v;
        switch (c.kind) {
        // An indexed colour keeps its palette number in r.
        case CellColour::Indexed: vterm_color_indexed(&v, c.r); break;
        case CellColour::Rgb: vterm_color_rgb(&v, c.r, c.g, c.b); break;
        default: v = fg ? defFg : defBg; break;
        }
        return v;
    };
    for (int i = 0; i < cols; ++i) {
        VTermScreenCell &out = cells[i];
        std::memset(&out, 0, sizeof out);
        out.width = 1;
        out.fg = defFg;
        out.bg = defBg;
        // pushLine trimmed the blank end, and the line may be narrower than the screen, so the
        // remaining columns keep the blank default cell set above.
        if (i >= int(line.cells.size()))
            continue;
        const TerminalCell &c = line.cells[i];
        if (c.width == 0) {
            out.chars[0] = 0xffffffffu;
        } else {
            out.chars[0] = c.ch;
            out.width = char(c.width);
            if (c.marks) {
                int k = 1;
                // libvterm's cell has a fixed number of character slots, the first taken by the
                // base character, so k limits how many marks are copied.
                for (size_t m = c.marks - 1;
                     m < line.marks.size() && line.marks[m] && k < VTERM_MAX_CHARS_PER_CELL; ++m)
                    out.chars[k++] = line.marks[m];
            }
        }
        out.attrs.bold = (c.attrs & AttrBold) != 0;
        out.attrs.italic = (c.attrs & AttrItalic) != 0;
        out.attrs.underline = (c.attrs & AttrDoubleUnderline) ? VTERM_UNDERLINE_DOUBLE
                              : (c.attrs & AttrUnderline)     ? VTERM_UNDERLINE_SINGLE
                                                              : 0;
        out.attrs.reverse = (c.attrs & AttrReverse) != 0;
        out.attrs.strike = (c.attrs & AttrStrike) != 0;
        out.attrs.blink = (c.attrs & AttrBlink) != 0;
        out.fg = toVTerm(c.fg, true);
        out.bg = toVTerm(c.bg, false);
    }
    // line refers to this element, so it can be removed only after the last cell has been copied.
    scrollback_.pop_back();
    --screenTop_;
    return true;
}

TerminalLine TerminalEngine::screenLine(int row) const {
    TerminalLine line;
    line.cells.reserve(size_t(columns_));
    VTermScreenCell cell;
    for (int col = 0; col < columns_; ++col) {
        if (!vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell)) {
            // A cell that cannot be read becomes a blank one, which keeps the later cells in their
            // columns.
            line.cells.push_back(TerminalCell{});
            continue;
        }
        appendCell(line, cell);
    }
    return line;
}

TerminalLine TerminalEngine::lineAt(qint64 line) const {
    if (line >= screenTop_) {
        qint64 row = line - screenTop_;
        return row < rows_ ? screenLine(int(row)) : TerminalLine{};
    }
    qint64 index = line - firstLine();
    if (index < 0)
        return {};
    return scrollback_[size_t(index)];
}

QString TerminalEngine::screenText() const {
    QStringList lines;
    // Blank rows stay as empty strings, so line n of the text is row n of the screen.
    for (int r = 0; r < rows_; ++r)
        lines.append(screenLine(r).text());
    return lines.join(QChar(u'\n'));
}

QPoint TerminalEngine::cursorPosition() const {
    VTermPos pos;
    vterm_state_get_cursorpos(state_, &pos);
    return QPoint(pos.col, pos.row);
}

} // namespace vendrel
