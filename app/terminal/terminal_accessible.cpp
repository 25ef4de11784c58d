/*
 * Presents the terminal's screen to assistive technology as one string, rows joined by newlines.
 * Nothing is cached: screen() rebuilds the string from the engine on each call, and the offset
 * methods use the row starts it collects to convert between offsets, rows and points. The factory
 * creates the interface for a terminal widget, and notifyTerminalAccessibility() announces the
 * cursor and then the changed contents.
 */
#include "app/terminal/terminal_accessible.h"

#include <QScrollBar>

#include "app/terminal/terminal_widget.h"

namespace vendrel {

TerminalAccessible::TerminalAccessible(TerminalWidget *widget)
    : QAccessibleWidget(widget, QAccessible::Terminal) {}

TerminalWidget *TerminalAccessible::terminal() const { return static_cast<TerminalWidget *>(widget()); }

// The result travels as a void pointer, so the cast to the text base must happen here: with two
// base classes that base may lie at another address than this.
void *TerminalAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

QString TerminalAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return screen();
    if (t == QAccessible::Name) {
        // A name set on the widget wins; the engine's title is only the fallback.
        QString name = QAccessibleWidget::text(t);
        return name.isEmpty() ? terminal()->engine().title() : name;
    }
    return QAccessibleWidget::text(t);
}

// Rows "ab", "" and "c" give "ab\n\nc" with row starts 0, 3 and 4. The last row gets no newline,
// and an empty row still has a start of its own.
QString TerminalAccessible::screen(std::vector<int> *rowStarts) const {
    const TerminalEngine &e = terminal()->engine();
    QString s;
    for (int r = 0; r < e.rows(); ++r) {
        if (rowStarts)
            rowStarts->push_back(int(s.size()));
        s.append(e.lineText(e.screenTopLine() + r));
        if (r + 1 < e.rows())
            s.append(QChar(u'\n'));
    }
    return s;
}

// No selection is reported, and the calls that would change the selection, cursor or scrolling do
// nothing.
void TerminalAccessible::selection(int, int *startOffset, int *endOffset) const {
    *startOffset = *endOffset = 0;
}
int TerminalAccessible::selectionCount() const { return 0; }
void TerminalAccessible::addSelection(int, int) {}
void TerminalAccessible::removeSelection(int) {}
void TerminalAccessible::setSelection(int, int, int) {}
void TerminalAccessible::setCursorPosition(int) {}
void TerminalAccessible::scrollToSubstring(int, int) {}

int TerminalAccessible::cursorPosition() const {
    std::vector<int> starts;
    QString s = screen(&starts);
    const TerminalEngine &e = terminal()->engine();
    QPoint c = e.cursorPosition();
    // A cursor outside the screen's rows has no offset in the text and is reported as 0.
    if (c.y() < 0 || c.y() >= int(starts.size()))
        return 0;
    // The cursor's column in the row's text (wide characters take one unit
    // or two, blanks past the row's end count as the row's end).
    std::vector<int> colOf;
    QString row = e.lineAt(e.screenTopLine() + c.y()).text(&colOf);
    int offset = 0;
    // Stops at the first text unit at or past the cursor's column: with colOf 0, 2, 3 and the
    // cursor in column 2, the offset in the row is 1.
    while (offset < int(colOf.size()) && colOf[size_t(offset)] < c.x())
        ++offset;
    return starts[size_t(c.y())] + offset;
}

QString TerminalAccessible::text(int startOffset, int endOffset) const {
    QString s = screen();
    startOffset = std::clamp(startOffset, 0, int(s.size()));
    // Clamped against the start already corrected, so the length is never negative: on five
    // characters, 3 to 9 gives the last two, and 4 to 1 gives an empty string.
    endOffset = std::clamp(endOffset, startOffset, int(s.size()));
    return s.mid(startOffset, endOffset - startOffset);
}

int TerminalAccessible::characterCount() const { return int(screen().size()); }

QRect TerminalAccessible::characterRect(int offset) const {
    std::vector<int> starts;
    screen(&starts);
    int row = 0;
    // Finds the last row starting at or before the offset. With starts 0, 3 and 4, offset 3 is row
    // 1, while offset 2, the newline, still belongs to row 0.
    while (row + 1 < int(starts.size()) && starts[size_t(row + 1)] <= offset)
        ++row;
    int col = offset - (starts.empty() ? 0 : starts[size_t(row)]);
    TerminalWidget *t = terminal();
    QSize cell = t->cellSize();
    // Rows count from the top of the screen, so the view's scroll offset is added to get the row
    // in the viewport.
    QPoint topLeft(col * cell.width(), (row + t->scrollOffset()) * cell.height());
    return QRect(t->viewport()->mapToGlobal(topLeft), cell);
}

int TerminalAccessible::offsetAtPoint(const QPoint &point) const {
    TerminalWidget *t = terminal();
    QPoint local = t->viewport()->mapFromGlobal(point);
    TermPos pos = t->cellAt(local);
    std::vector<int> starts;
    QString s = screen(&starts);
    // The cell's line is absolute; lines above the screen's top come out negative and are answered
    // with -1.
    int row = int(pos.line - t->engine().screenTopLine());
    if (row < 0 || row >= int(starts.size()))
        return -1;
    // The row's end is its newline, or the end of the text in the last row. With starts 0, 3 and
    // 4, a point at column 10 of row 0 gives offset 2 and does not spill into row 1.
    int end = row + 1 < int(starts.size()) ? starts[size_t(row + 1)] - 1 : int(s.size());
    return std::min(starts[size_t(row)] + pos.col, end);
}

QString TerminalAccessible::attributes(int offset, int *startOffset, int *endOffset) const {
    *startOffset = *endOffset = offset;
    return {};
}

namespace {

QAccessibleInterface *terminalFactory(const QString &className, QObject *object) {
    // Qt offers the class names up the inheritance chain, so subclasses are served as well;
    // nullptr leaves other objects to other factories.
    if (className == QLatin1String("vendrel::TerminalWidget") && object && object->isWidgetType())
        return new TerminalAccessible(static_cast<TerminalWidget *>(object));
    return nullptr;
}

} // namespace

void installTerminalAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(terminalFactory);
        return true;
    }();
    (void)installed;
}

void notifyTerminalAccessibility(TerminalWidget *widget) {
    // The position stays 0 when the widget has no text interface.
    QAccessibleTextCursorEvent cursor(widget, 0);
    if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget)) {
        if (QAccessibleTextInterface *text = iface->textInterface())
            cursor.setCursorPosition(text->cursorPosition());
    }
    QAccessible::updateAccessibility(&cursor);
    // The screen's contents changed. (TextUpdated belongs to
    // QAccessibleTextUpdateEvent alone, which names the old and new text;
    // a bare event of that type is read as one by the AT-SPI bridge.)
    QAccessibleEvent changed(widget, QAccessible::VisibleDataChanged);
    QAccessible::updateAccessibility(&changed);
}

} // namespace vendrel
