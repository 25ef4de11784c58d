// Selection, find and links over the scroll-back and the screen.
#include <algorithm>

#include <QRegularExpression>

#include "app/terminal/model/terminal_engine.h"

namespace vendrel {

namespace {

// Keeps a path such as ~/src/a-b.c or a user@host pair in one word; a colon is left out, so
// host:port splits.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u'~' ||
           c == u'/' || c == u'@' || c == u'+' || c == u'%';
}

// The text of cells [from, to) of a line, trailing blanks dropped.
QString cellsText(const TerminalLine &line, int from, int to) {
    QString s;
    // Length of the text up to the last non-blank cell: "a b" followed by blanks keeps 3, so
    // blanks in the middle survive.
    int keep = 0;
    to = std::min(to, int(line.cells.size()));
    for (int col = std::max(from, 0); col < to; ++col) {
        const TerminalCell &c = line.cells[col];
        if (c.width == 0)
            continue;
        s.append(line.cellText(col));
        if (c.ch != 0 && c.ch != U' ')
            keep = int(s.size());
    }
    s.truncate(keep);
    return s;
}

} // namespace

// The column may equal columns_, the boundary after the last cell, so that a range can take in a
// whole row. There must be at least one line, as std::clamp needs its lower bound not above the
// upper.
TermPos TerminalEngine::clampPos(TermPos p) const {
    p.line = std::clamp(p.line, firstLine(), endLine() - 1);
    p.col = std::clamp(p.col, 0, columns_);
    return p;
}

// Stores the raw position at both ends; selection() widens it to words or lines each time it is
// asked.
void TerminalEngine::startSelection(TermPos pos, SelectionUnit unit) {
    selAnchor_ = selHead_ = clampPos(pos);
    selUnit_ = unit;
    selecting_ = true;
}

void TerminalEngine::extendSelection(TermPos pos) {
    if (!selecting_) {
        startSelection(pos, SelectionUnit::Character);
        return;
    }
    selHead_ = clampPos(pos);
}

void TerminalEngine::clearSelection() { selecting_ = false; }

// Worked out afresh from anchor and head, which may be in either order, so it follows scrolled-off
// lines and changed text without being updated.
TermRange TerminalEngine::selection() const {
    if (!selecting_)
        return {};
    TermPos a = std::min(selAnchor_, selHead_);
    TermPos b = std::max(selAnchor_, selHead_);
    // Lines that fell off the scroll-back take the selection's part with them.
    if (b.line < firstLine())
        return {};
    if (a.line < firstLine())
        a = TermPos{firstLine(), 0};
    switch (selUnit_) {
    case SelectionUnit::Character:
        return {a, b};
    case SelectionUnit::Word: {
        TermRange wa = wordAt(a);
        TermPos bb = b;
        // With "foo bar" and the head at column 3, the boundary after "foo", the cell meant is
        // column 2. Looking at column 3 would add the blank to the selection.
        if (b > a && bb.col > 0)
            bb.col -= 1; // the head's cell, not the boundary after it
        TermRange wb = wordAt(bb);
        return {std::min(wa.start, wb.start), std::max(wa.end, wb.end)};
    }
    case SelectionUnit::Line:
        return {TermPos{a.line, 0}, TermPos{b.line, columns_}};
    }
    return {};
}

bool TerminalEngine::isSelected(qint64 line, int col) const {
    TermRange r = selection();
    if (r.empty())
        return false;
    TermPos p{line, col};
    return !(p < r.start) && p < r.end;
}

TermRange TerminalEngine::wordAt(TermPos pos) const {
    pos = clampPos(pos);
    TerminalLine line = lineAt(pos.line);
    int n = int(line.cells.size());
    // The position may be the boundary past the last cell, or beyond a short line. A line without
    // cells gives -1 and so an empty range.
    int col = std::min(pos.col, n - 1);
    if (col < 0)
        return {pos, pos};
    while (col > 0 && line.cells[col].width == 0)
        --col;
    auto charAt = [&](int c) {
        QString t = line.cellText(c);
        return t.isEmpty() ? QChar(u' ') : t[0];
    };
    // 0 for a blank, 1 for a word character, 2 for anything else; cells of kind 2 are not joined
    // to their neighbours.
    auto kind = [&](int c) {
        QChar ch = charAt(c);
        if (line.cells[c].ch == 0 || ch.isSpace())
            return 0;
        return isWordChar(ch) ? 1 : 2;
    };
    int k = kind(col);
    int start = col;
    int end = col + std::max<int>(line.cells[col].width, 1);
    // A word, a run of blanks, or a single other character.
    if (k != 2) {
        while (start > 0 && (line.cells[start - 1].width == 0 || kind(start - 1) == k)) {
            --start;
            while (start > 0 && line.cells[start].width == 0)
                --start;
        }
        // The covered half of a wide character has no text and would count as a blank, so it is
        // let through before kind() can end the word there.
        while (end < n && (line.cells[end].width == 0 || kind(end) == k))
            ++end;
    }
    return {TermPos{pos.line, start}, TermPos{pos.line, end}};
}

QString TerminalEngine::textInRange(const TermRange &range) const {
    if (range.empty())
        return {};
    QStringList parts;
    // If the start has scrolled off, no remaining line equals range.start.line, so the first one
    // left is taken from column 0.
    qint64 first = std::max(range.start.line, firstLine());
    qint64 last = std::min(range.end.line, endLine() - 1);
    for (qint64 l = first; l <= last; ++l) {
        TerminalLine line = lineAt(l);
        int from = l == range.start.line ? range.start.col : 0;
        int to = l == range.end.line ? range.end.col : columns_;
        parts.append(cellsText(line, from, to));
    }
    return parts.join(QChar(u'\n'));
}

QString TerminalEngine::selectedText() const { return textInRange(selection()); }

// Searches one row at a time, so a match that runs over into the next row is not found.
std::vector<TermRange> TerminalEngine::matchesOnLine(qint64 line, const QString &needle) const {
    std::vector<TermRange> out;
    if (needle.isEmpty() || line < firstLine() || line >= endLine())
        return out;
    TerminalLine l = lineAt(line);
    // Text offsets and columns differ once a row holds wide characters, marks or surrogate pairs,
    // so matches are mapped back through this table.
    std::vector<int> colOf;
    QString text = l.text(&colOf);
    // Moves on by one unit, not by the needle's length, so overlapping matches count: "aa" in
    // "aaa" is found at 0 and 1.
    for (qsizetype i = text.indexOf(needle, 0, Qt::CaseInsensitive); i >= 0;
         i = text.indexOf(needle, i + 1, Qt::CaseInsensitive)) {
        qsizetype lastUnit = std::min(i + needle.size(), text.size()) - 1;
        int startCol = colOf[size_t(i)];
        int endCol = colOf[size_t(lastUnit)];
        // The end is exclusive: a match whose last character is wide and starts at column 4 ends
        // at 6.
        endCol += std::max<int>(l.cells[size_t(endCol)].width, 1);
        out.push_back({TermPos{line, startCol}, TermPos{line, endCol}});
    }
    return out;
}

// Walks line by line from the line of `from`, wrapping at either end of the scroll-back, and
// returns the nearest match in the chosen direction.
std::optional<TermRange> TerminalEngine::find(const QString &needle, bool backward,
                                              std::optional<TermRange> from) const {
    if (needle.isEmpty())
        return std::nullopt;
    const qint64 first = firstLine();
    const qint64 count = endLine() - first;
    if (count <= 0)
        return std::nullopt;
    qint64 startLine;
    if (from && from->start.line >= first && from->start.line < endLine())
        startLine = from->start.line;
    else
        startLine = backward ? endLine() - 1 : first;
    // count + 1 steps: the start line is looked at again after wrapping, for
    // the matches on the other side of `from`.
    for (qint64 step = 0; step <= count; ++step) {
        qint64 l = backward ? startLine - step : startLine + step;
        l = first + (((l - first) % count) + count) % count;
        std::vector<TermRange> ms = matchesOnLine(l, needle);
        if (ms.empty())
            continue;
        if (backward) {
            for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
                if (!from || step > 0 || it->start < from->start)
                    return *it;
            }
        } else {
            for (const TermRange &m : ms) {
                // On the starting line only matches beyond `from` count at first; at any later
                // step the first one met is taken. So if the second of two matches on a line is
                // `from` and no other line has any, the full turn returns the first.
                if (!from || step > 0 || from->start < m.start)
                    return m;
            }
        }
        if (step == count) {
            // Wrapped all the way: the only match is `from` itself.
            return ms.front();
        }
    }
    return std::nullopt;
}

// The ranges hold UTF-16 offsets into `text` with the line left at 0; linkAt() turns them into
// columns.
std::vector<TerminalLink> TerminalEngine::linksInText(const QString &text) {
    static const QRegularExpression re(
        QStringLiteral("\\b(?:https?|ftp|file)://[^\\s<>\"'`{}|\\\\^]+"),
        QRegularExpression::CaseInsensitiveOption);
    std::vector<TerminalLink> out;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        QRegularExpressionMatch m = it.next();
        QString url = m.captured(0);
        // Sentence punctuation after a link is not part of it; a closing
        // bracket is, when the link opened one.
        while (!url.isEmpty()) {
            QChar last = url.back();
            if (QStringLiteral(".,;:!?'\"").contains(last) ||
                (last == u')' && url.count(u'(') < url.count(u')')) ||
                (last == u']' && url.count(u'[') < url.count(u']'))) {
                url.chop(1);
                continue;
            }
            break;
        }
        // Skips a match with nothing left after "://" once its punctuation is trimmed. This also
        // keeps every range non-empty, which linkAt() relies on when it looks up the last unit.
        if (url.size() <= url.indexOf(QStringLiteral("://")) + 3)
            continue;
        TerminalLink link;
        link.url = url;
        link.range.start.col = int(m.capturedStart(0));
        link.range.end.col = int(m.capturedStart(0) + url.size());
        out.push_back(link);
    }
    return out;
}

// Scans the row anew on each call and tests the position against each link in cell columns.
std::optional<TerminalLink> TerminalEngine::linkAt(TermPos pos) const {
    if (pos.line < firstLine() || pos.line >= endLine())
        return std::nullopt;
    TerminalLine l = lineAt(pos.line);
    std::vector<int> colOf;
    QString text = l.text(&colOf);
    for (TerminalLink link : linksInText(text)) {
        int startCol = colOf[size_t(link.range.start.col)];
        int lastCol = colOf[size_t(link.range.end.col - 1)];
        int endCol = lastCol + std::max<int>(l.cells[size_t(lastCol)].width, 1);
        if (pos.col >= startCol && pos.col < endCol) {
            // Replaces the text offsets with the real line and columns, in the loop's own copy of
            // the link.
            link.range = {TermPos{pos.line, startCol}, TermPos{pos.line, endCol}};
            return link;
        }
    }
    return std::nullopt;
}

} // namespace vendrel
