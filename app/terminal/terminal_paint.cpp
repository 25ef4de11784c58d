// Drawing: each row's fills and glyph runs are built once from its cells
// and kept until the row changes, the palette or the font does.
#include <algorithm>

#include <QPaintEvent>
#include <QPainter>

#include "app/terminal/terminal_find_bar.h"
#include "app/terminal/terminal_widget.h"

namespace vendrel {

namespace {

// Exclusive bound: U+2FFF is cached, U+3000 and beyond are looked up in the font on each call. A
// variant in use takes 12,288 entries of four bytes, 48 KB.
constexpr char32_t kGlyphCacheSize = 0x3000; // Latin, Greek, Cyrillic, symbols, boxes
// Marks a slot that has not been looked up. Zero cannot do this, because it is a result worth
// keeping: the font has no single glyph for the character.
constexpr quint32 kUnknownGlyph = 0xffffffffu;

enum LineKind { Underline, DoubleUnderline, Strike };

} // namespace

// Gives 0 when the character does not map to exactly one glyph, which buildRow takes as the sign
// to draw it as text. The indexes belong to one font, so setTerminalFont empties the caches when
// it replaces rawFonts_.
quint32 TerminalWidget::glyphFor(int variant, char32_t ch) {
    std::vector<quint32> &cache = glyphCache_[variant];
    if (ch < kGlyphCacheSize) {
        if (cache.empty())
            cache.assign(kGlyphCacheSize, kUnknownGlyph);
        if (cache[ch] != kUnknownGlyph)
            return cache[ch];
    }
    char32_t one[1] = {ch};
    QString s = QString::fromUcs4(one, 1);
    QList<quint32> g = rawFonts_[variant].glyphIndexesForString(s);
    quint32 index = g.size() == 1 ? g[0] : 0;
    if (ch < kGlyphCacheSize)
        cache[ch] = index;
    return index;
}

// Works in columns and in pixels from the row's own top, so the result does not depend on where
// the row is shown; paintEvent adds the vertical offset.
void TerminalWidget::buildRow(RowPaint &rp, const TerminalLine &line) {
    rp.fills.clear();
    rp.glyphs.clear();
    rp.texts.clear();
    rp.lines.clear();
    const bool screenReverse = engine_.reverseVideo();
    struct Pending {
        QList<quint32> glyphs;
        QList<QPointF> positions;
        QColor colour;
        int variant = -1;
    } pending;
    auto flushGlyphs = [&] {
        if (pending.glyphs.isEmpty())
            return;
        QGlyphRun run;
        run.setRawFont(rawFonts_[pending.variant]);
        run.setGlyphIndexes(pending.glyphs);
        run.setPositions(pending.positions);
        rp.glyphs.push_back({run, pending.colour});
        pending.glyphs.clear();
        pending.positions.clear();
    };

    const int n = std::min<int>(int(line.cells.size()), engine_.columns());
    for (int col = 0; col < n; ++col) {
        const TerminalCell &c = line.cells[col];
        if (c.width == 0)
            continue;
        const bool bold = c.attrs & AttrBold;
        QColor fg = colours_.resolve(c.fg, true, bold);
        QColor bg = colours_.resolve(c.bg, false, false);
        if (bool(c.attrs & AttrReverse) != screenReverse)
            std::swap(fg, bg);
        const int cells = std::max<int>(c.width, 1);
        if (bg != colours_.background) {
            if (!rp.fills.empty() && rp.fills.back().colour == bg &&
                rp.fills.back().col + rp.fills.back().cells == col)
                rp.fills.back().cells += cells;
            else
                rp.fills.push_back({col, cells, bg});
        }
        // Bit 0 is bold and bit 1 italic, so bold italic is 3. variantFont reads the same bits,
        // and rawFonts_ and glyphCache_ are indexed by them.
        const int variant = (bold ? 1 : 0) | ((c.attrs & AttrItalic) ? 2 : 0);
        if (c.ch != 0 && c.ch != U' ') {
            quint32 glyph = c.marks ? 0 : glyphFor(variant, c.ch);
            if (glyph == 0) {
                // Marks and characters the font lacks: Qt shapes and falls back.
                rp.texts.push_back({col, line.cellText(col), fg, variant});
            } else {
                if (pending.variant != variant || pending.colour != fg) {
                    flushGlyphs();
                    pending.variant = variant;
                    pending.colour = fg;
                }
                pending.glyphs.append(glyph);
                // Placed by column and not by the font's advance, so a run can skip blanks and
                // text cells and still keep to the grid: with 9-pixel cells, column 10 starts at
                // 90.
                pending.positions.append(QPointF(col * cellWidth_, ascent_));
            }
        }
        // Extends the last entry when kind and colour match and it ends where this cell starts:
        // three underlined single-width cells from column 4 become one entry of 3 cells.
        auto addLine = [&](int kind) {
            if (!rp.lines.empty() && rp.lines.back().kind == kind && rp.lines.back().colour == fg &&
                rp.lines.back().col + rp.lines.back().cells == col)
                rp.lines.back().cells += cells;
            else
                rp.lines.push_back({col, cells, fg, kind});
        };
        // Outside the test for a visible character, so underlined blanks get their line too.
        if (c.attrs & AttrUnderline) addLine(Underline);
        if (c.attrs & AttrDoubleUnderline) addLine(DoubleUnderline);
        if (c.attrs & AttrStrike) addLine(Strike);
    }
    flushGlyphs();
}

// Rebuilds a row when the line it shows, that line's generation or the epoch differs from what was
// stored. The reference lasts until rows_ is reassigned.
const TerminalWidget::RowPaint &TerminalWidget::rowPaint(int viewRow) {
    if (rows_.size() != size_t(engine_.rows()))
        rows_.assign(size_t(engine_.rows()), RowPaint{});
    RowPaint &rp = rows_[size_t(viewRow)];
    const qint64 line = viewTopLine() + viewRow;
    const qint64 screenRow = line - engine_.screenTopLine();
    const quint64 gen = screenRow >= 0 ? engine_.rowGeneration(int(screenRow)) : 0;
    if (rp.line != line || rp.generation != gen || rp.epoch != epoch_) {
        buildRow(rp, engine_.lineAt(line));
        rp.line = line;
        rp.generation = gen;
        rp.epoch = epoch_;
    }
    return rp;
}

void TerminalWidget::paintEvent(QPaintEvent *e) {
    QPainter p(viewport());
    const QColor background = engine_.reverseVideo() ? colours_.foreground : colours_.background;
    // The viewport is marked opaque in the constructor, so Qt does not clear it first; the strips
    // beyond the last column and row would keep old pixels without this fill.
    p.fillRect(e->rect(), background);
    const int rows = engine_.rows();
    const int first = std::clamp(e->rect().top() / cellHeight_, 0, rows - 1);
    const int last = std::clamp(e->rect().bottom() / cellHeight_, 0, rows - 1);
    const int lineThickness = std::max(1, cellHeight_ / 14);
    for (int v = first; v <= last; ++v) {
        const RowPaint &rp = rowPaint(v);
        const int y = v * cellHeight_;
        for (const auto &f : rp.fills)
            p.fillRect(cellRect(v, f.col, f.cells), f.colour);
        for (const auto &g : rp.glyphs) {
            p.setPen(g.colour);
            p.drawGlyphRun(QPointF(0, y), g.run);
        }
        for (const auto &t : rp.texts) {
            p.setFont(variantFont(t.variant));
            p.setPen(t.colour);
            p.drawText(QPointF(t.col * cellWidth_, y + ascent_), t.text);
        }
        for (const auto &l : rp.lines) {
            QRect r = cellRect(v, l.col, l.cells);
            int ly = l.kind == Strike ? y + cellHeight_ / 2 : y + ascent_ + lineThickness + 1;
            // Keeps the line inside its row. With a cell height of 18, an ascent of 16 and a
            // thickness of 1, the underline would start at 18, in the next row, and is moved to
            // 17.
            ly = std::min(ly, y + cellHeight_ - lineThickness);
            p.fillRect(QRect(r.left(), ly, r.width(), lineThickness), l.colour);
            if (l.kind == DoubleUnderline)
                p.fillRect(QRect(r.left(), std::max(y, ly - 2 * lineThickness), r.width(), lineThickness),
                           l.colour);
        }
    }
    // Drawn over the finished rows and kept out of the row cache, so a new selection or match
    // needs a repaint but no rebuild.
    paintOverlays(p, first, last);
    paintCursor(p);
    if (flashActive_)
        p.fillRect(viewport()->rect(), QColor(255, 255, 255, 110));
}

void TerminalWidget::paintOverlays(QPainter &p, int first, int last) {
    const qint64 top = viewTopLine();
    const int cols = engine_.columns();
    // Find matches, the current one stronger.
    if (findBarShown() && !findNeedle_.isEmpty()) {
        for (int v = first; v <= last; ++v) {
            for (const TermRange &m : engine_.matchesOnLine(top + v, findNeedle_)) {
                bool current = currentMatch_ && *currentMatch_ == m;
                QRect r = cellRect(v, m.start.col, m.end.col - m.start.col);
                p.fillRect(r, current ? QColor(255, 150, 0, 170) : QColor(255, 230, 0, 90));
                if (current) {
                    p.setPen(QColor(255, 150, 0));
                    // One pixel less each way, because a one-pixel pen draws an outline larger
                    // than its rectangle by one at the right and bottom.
                    p.drawRect(r.adjusted(0, 0, -1, -1));
                }
            }
        }
    }
    // The selection.
    const TermRange sel = engine_.selection();
    if (!sel.empty()) {
        const QColor highlight(90, 140, 230, 120);
        for (int v = first; v <= last; ++v) {
            const qint64 line = top + v;
            if (line < sel.start.line || line > sel.end.line)
                continue;
            int from = line == sel.start.line ? sel.start.col : 0;
            int to = line == sel.end.line ? sel.end.col : cols;
            if (to > from)
                p.fillRect(cellRect(v, from, to - from), highlight);
        }
    }
    // The link under a Ctrl-hover.
    if (hoverLink_) {
        qint64 v = hoverLink_->start.line - top;
        if (v >= first && v <= last) {
            const TerminalLine line = engine_.lineAt(hoverLink_->start.line);
            int c = std::clamp(hoverLink_->start.col, 0, std::max(0, int(line.cells.size()) - 1));
            QColor colour = line.cells.empty() ? colours_.foreground
                                               : colours_.resolve(line.cells[size_t(c)].fg, true, false);
            QRect r = cellRect(int(v), hoverLink_->start.col, hoverLink_->end.col - hoverLink_->start.col);
            p.fillRect(QRect(r.left(), r.top() + ascent_ + 1, r.width(), std::max(1, cellHeight_ / 14)),
                       colour);
        }
    }
}

void TerminalWidget::paintCursor(QPainter &p) {
    if (!engine_.cursorVisible())
        return;
    const QPoint c = engine_.cursorPosition();
    // The cursor's row is counted on the live screen, so scrolling back moves it down: row 20 with
    // an offset of 5 is view row 25, out of sight with 24 rows.
    const int v = c.y() + scrollOffset_;
    if (v < 0 || v >= engine_.rows())
        return;
    const CursorStyle style = effectiveCursorStyle();
    const bool focused = hasFocus() || (findBarShown() && findBar_->isAncestorOf(focusWidget()));
    if (focused && cursorBlinks(style) && !blinkOn_)
        return;
    const TerminalLine line = engine_.lineAt(engine_.screenTopLine() + c.y());
    int width = 1;
    if (c.x() < int(line.cells.size()) && line.cells[size_t(c.x())].width == 2)
        width = 2;
    const QRect r = cellRect(v, c.x(), width);

    // Composing text takes the cursor's place, so none of the shapes below is drawn with it.
    if (!preedit_.isEmpty()) {
        // Text the input method is composing, drawn where it will land.
        QRect pr(r.topLeft(), QSize(int(preedit_.size()) * cellWidth_, cellHeight_));
        p.fillRect(pr, colours_.background);
        p.setFont(font_);
        p.setPen(colours_.foreground);
        p.drawText(QPointF(pr.left(), pr.top() + ascent_), preedit_);
        p.fillRect(QRect(pr.left(), pr.bottom() - 1, pr.width(), 1), colours_.foreground);
        return;
    }
    const int thickness = std::max(2, cellWidth_ / 6);
    switch (cursorShapeOf(style)) {
    case CursorShape::Block:
        // Tests hasFocus() alone: with the keyboard in the find bar the block is an outline.
        if (!hasFocus()) {
            p.setPen(colours_.cursor);
            p.setBrush(Qt::NoBrush);
            p.drawRect(r.adjusted(0, 0, -1, -1));
            return;
        }
        // The block hides the character painted with the row, so it is drawn again on top in the
        // cursor text colour.
        p.fillRect(r, colours_.cursor);
        if (c.x() < int(line.cells.size())) {
            const TerminalCell &cell = line.cells[size_t(c.x())];
            QString t = line.cellText(c.x());
            if (cell.ch != 0 && !t.trimmed().isEmpty()) {
                int variant = ((cell.attrs & AttrBold) ? 1 : 0) | ((cell.attrs & AttrItalic) ? 2 : 0);
                p.setFont(variantFont(variant));
                p.setPen(colours_.cursorText);
                p.drawText(QPointF(r.left(), r.top() + ascent_), t);
            }
        }
        break;
    case CursorShape::Underline:
        p.fillRect(QRect(r.left(), r.bottom() - thickness + 1, r.width(), thickness), colours_.cursor);
        break;
    case CursorShape::Bar:
        p.fillRect(QRect(r.left(), r.top(), thickness, r.height()), colours_.cursor);
        break;
    }
}

} // namespace vendrel
