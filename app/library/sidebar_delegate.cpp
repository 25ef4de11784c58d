/*
 * Paints the sidebar's rows and finds the tooltip under the mouse, both from the same geometry.
 * The view gets a row's height through sizeHint, which calls rowHeight; paint then switches on the
 * row's kind, and helpEvent tests the mouse position through tooltipAt. No rectangle is cached:
 * painting and hit testing rebuild them from the row and the item rectangle with shared helpers,
 * so the two agree. The row arrives as a SidebarRow pointer under kRowRole and may be null.
 * rowHeight and sessionLayout add up the same parts separately, so a change to one needs the same
 * change in the other.
 */
#include "app/library/sidebar_delegate.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/library/library_fonts.h"
#include "app/library/monitor_line.h"
#include "app/library/sidebar_list.h"

namespace vendrel {

namespace {

using library::monoFont;
using Kind = SidebarRow::Kind;

constexpr int kRowInset = 8;      // list-row insets, leading and trailing
constexpr int kFolderIndent = 14; // a folder's sessions
constexpr int kChipHeight = 16;


// Measured with the font paintSession uses for the host. rowHeight and sessionLayout both take the
// height from here, so the row grows by exactly what the line occupies.
int hostLineHeight() { return QFontMetrics(monoFont(11)).height(); }

QFont captionFont() {
    QFont f = monoFont(10, QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    return f;
}

void fillRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &fill) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
}

// The half-pixel inset puts the centre of the 1-pixel pen in the middle of the border pixels, so
// the line stays inside `r` and is not smeared over two pixel rows.
void strokeRounded(QPainter &p, const QRectF &r, qreal radius, const QColor &colour) {
    QPainterPath path;
    path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.strokePath(path, QPen(colour, 1));
}

// Centres a square icon in `box`, whatever the box's own size: an 11-pixel icon in the 22-pixel
// tile starts 5 pixels in. The pixmap is requested at the device's pixel ratio, or at 2.0 when the
// painter has no device.
void drawIcon(QPainter &p, const QString &name, const QColor &colour, int size, const QRect &box) {
    const QPixmap pm = icons::pixmap(name, colour, size, p.device() ? p.device()->devicePixelRatioF() : 2.0);
    p.drawPixmap(QRect(box.x() + (box.width() - size) / 2, box.y() + (box.height() - size) / 2, size, size), pm);
}

// A soft one-pixel-down shadow under a selected row ("lift").
void lift(QPainter &p, const QRectF &r, qreal radius, const QColor &accent) {
    QColor c = accent;
    // Three translucent layers, largest first. For i = 3 the rectangle grows by 2 at the sides, 1
    // at the top and 3 at the bottom, which is an outset of 2 moved down by 1; i = 1 is only the
    // shift. The layers overlap, so the shadow is densest near the row. Callers fill the row
    // afterwards, which leaves just the rim visible.
    for (int i = 3; i >= 1; --i) {
        c.setAlphaF(0.2f / 3);
        fillRounded(p, r.adjusted(-i + 1, -i + 2, i - 1, i), radius + i, c);
    }
}

// Places of a session row's parts, in the same coordinates as the item rectangle. A part the row
// lacks keeps a default, null rectangle, and the painting code tests isNull() to skip it.
struct SessionLayout {
    QRect content, tile, name, dot, ecg, host, tags, monitor;
};

// Lays the first line out from the right: `right` is the exclusive edge still free, and each
// indicator present moves it left. With an item 240 wide at x = 0, not indented, the monitor
// symbol takes 212 to 221, the live dot 201 to 207, and the name 48 to 196. The optional lines
// below then stack downwards through `y`, 5 pixels apart.
SessionLayout sessionLayout(const SidebarRow &row, const QRect &item) {
    SessionLayout l;
    l.content = SidebarDelegate::contentRect(row, item);
    const QRect in = l.content.adjusted(10, 10, -10, -10);
    int y = in.top();
    l.tile = QRect(in.left(), y, 22, 22);
    int right = in.right() + 1;
    // The symbol needs a monitor in the live state, while the monitor line further down appears
    // for any non-null monitor.
    if (row.monitor && row.monitor->state.kind == MonitorState::Kind::live) {
        l.ecg = QRect(right - 10, y + 6, 10, 10);
        right = l.ecg.left() - 4;
    }
    if (row.live) {
        l.dot = QRect(right - 7, y + 7, 7, 7);
        right = l.dot.left() - 4;
    }
    // right() is inclusive, so adding 9 leaves a gap of 8 pixels after the tile. The clamp keeps
    // the width from going negative in a very narrow sidebar.
    l.name = QRect(l.tile.right() + 9, y, std::max(right - l.tile.right() - 9, 0), 22);
    y += 22;
    if (!row.host.isEmpty()) {
        y += 5;
        l.host = QRect(in.left(), y, in.width(), hostLineHeight());
        y += l.host.height();
    }
    if (!row.tags.isEmpty()) {
        y += 5;
        l.tags = QRect(in.left(), y, in.width(), kChipHeight);
        y += kChipHeight;
    }
    if (row.monitor) {
        y += 5;
        l.monitor = QRect(in.left(), y, in.width(), monitorLineHeight());
    }
    return l;
}

} // namespace

// Returns the tags unchanged up to kShownTags; beyond that, the first kShownTags and a "+N" entry
// for the rest. Two tags too many give "+2", so the result can be one entry longer than
// kShownTags.
QStringList SidebarDelegate::chipTexts(const QStringList &tags) {
    if (tags.size() <= kShownTags)
        return tags;
    QStringList shown = tags.mid(0, kShownTags);
    shown.append(QStringLiteral("+%1").arg(tags.size() - kShownTags));
    return shown;
}

// The final 2 in each sum is the 1-pixel margin that contentRect takes off the top and bottom. The
// caption kinds also have 10 pixels of space above their 22.
int SidebarDelegate::rowHeight(const SidebarRow &row) {
    switch (row.kind) {
    case Kind::defaults:
        return 32 + 2;
    case Kind::caption:
    case Kind::foldersHeader:
        return 10 + 22 + 2;
    case Kind::folder:
        return 26 + 2;
    case Kind::connection:
        return 46 + 2;
    case Kind::session: {
        // Mirrors sessionLayout: 10 of padding, the 22-pixel first line, 5 plus the height of each
        // optional line, 10 of padding. A session with only a name is 44 high; tags make it 65.
        int h = 10 + 22;
        if (!row.host.isEmpty())
            h += 5 + hostLineHeight();
        if (!row.tags.isEmpty())
            h += 5 + kChipHeight;
        if (row.monitor)
            h += 5 + monitorLineHeight();
        return h + 10 + 2;
    }
    }
    return 24;
}

// The row's visible box without its margins. Only the caption kinds lose a further 10 at the top,
// and only indented rows start 14 further in.
QRect SidebarDelegate::contentRect(const SidebarRow &row, const QRect &item) {
    QRect r = item.adjusted(kRowInset + (row.indented ? kFolderIndent : 0), 1, -kRowInset, -1);
    if (row.kind == Kind::caption || row.kind == Kind::foldersHeader)
        r.setTop(r.top() + 10);
    return r;
}

// The 32-pixel square at the trailing end of the defaults row. paintDefaults draws in it and sizes
// the capsule from it, and tooltipAt tests it, so moving it here moves them together.
QRect SidebarDelegate::snippetsTileRect(const QRect &item) {
    const QRect c = item.adjusted(kRowInset, 1, -kRowInset, -1);
    return QRect(c.right() - 31, c.top(), 32, 32);
}

// The top of 11 is the row's 1-pixel margin plus the 10 pixels of space above a caption. The
// button ends 6 pixels inside the content edge: for an item 240 wide at x = 0 it covers 204 to
// 225.
QRect SidebarDelegate::newFolderButtonRect(const QRect &item) {
    const QRect c = item.adjusted(kRowInset, 11, -kRowInset, -1);
    return QRect(c.right() - 8 - 19, c.top(), 22, 22);
}

QString SidebarDelegate::tooltipAt(const SidebarRow &row, const QRect &item, const QPoint &pos) {
    switch (row.kind) {
    case Kind::defaults:
        return snippetsTileRect(item).contains(pos) ? QCoreApplication::translate("SidebarRows", "Snippets") : QString();
    case Kind::foldersHeader:
        return newFolderButtonRect(item).contains(pos) ? QCoreApplication::translate("SidebarRows", "New Folder") : QString();
    case Kind::session: {
        const SessionLayout l = sessionLayout(row, item);
        // The target is widened by 3 pixels a side because the dot is only 7 across. When both
        // indicators show, the widened areas share two pixel columns, and the dot wins there
        // because it is tested first.
        if (row.live && l.dot.adjusted(-3, -3, 3, 3).contains(pos))
            return QCoreApplication::translate("SidebarRows", "Connected");
        // The null test has to come before the widening: a null rectangle grown by 3 becomes a
        // real one around the origin and would match positions there.
        if (!l.ecg.isNull() && l.ecg.adjusted(-3, -3, 3, 3).contains(pos))
            return QCoreApplication::translate("SidebarRows", "Monitor live");
        // Built from the same arguments as in paintSession, so the tooltip belongs to the line as
        // drawn.
        if (row.monitor && l.monitor.contains(pos))
            return monitorLine(*row.monitor, row.monitorConfig, row.selected).tooltip;
        return {};
    }
    case Kind::caption:
    case Kind::folder:
    case Kind::connection:
        break;
    }
    return {};
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    // Without a row the height falls back to 24, the same value rowHeight returns for a kind it
    // does not handle.
    const auto *row = index.data(SidebarModel::kRowRole).value<const SidebarRow *>();
    return QSize(option.rect.width(), row ? rowHeight(*row) : 24);
}

bool SidebarDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index) {
    const auto *row = index.data(SidebarModel::kRowRole).value<const SidebarRow *>();
    // Other help events, and indexes without a row, go to the base class. Tooltips for real rows
    // do not reach it, so its own tooltip handling does not apply to them.
    if (!row || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = tooltipAt(*row, option.rect, event->pos());
    // Hides a tip left over from another part of the row; returning true stops further handling by
    // the caller.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip.toHtmlEscaped(), view);
    return true;
}

void SidebarDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const auto *row = index.data(SidebarModel::kRowRole).value<const SidebarRow *>();
    if (!row)
        return;
    QPainter &p = *painter;
    // The painter is shared with the view's other items, so the fonts, pens, brushes and hints set
    // below must be undone by the restore at the end. The early return for a missing row comes
    // before this, which keeps the pair balanced.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The keyboard's row, when the list has the focus: a thin accent ring.
    const bool current = (option.state & QStyle::State_HasFocus) && !row->selected;
    switch (row->kind) {
    case Kind::defaults:
        paintDefaults(p, *row, option.rect);
        break;
    case Kind::caption:
        paintCaption(p, row->caption, option.rect, false);
        break;
    case Kind::foldersHeader:
        paintCaption(p, QCoreApplication::translate("SidebarRows", "FOLDERS"), option.rect, true);
        break;
    case Kind::folder:
        paintFolder(p, *row, option.rect);
        break;
    case Kind::session:
        paintSession(p, *row, option.rect);
        break;
    case Kind::connection:
        paintConnection(p, *row, option.rect);
        break;
    }
    // Drawn after the row's content so that the row's own fill cannot cover it. The two caption
    // kinds get no ring.
    if (current && row->kind != Kind::caption && row->kind != Kind::foldersHeader) {
        QColor ring = Color::accent.resolve(source_);
        ring.setAlphaF(0.5f);
        strokeRounded(p, contentRect(*row, option.rect), 8, ring);
    }
    p.restore();
}

void SidebarDelegate::paintDefaults(QPainter &p, const SidebarRow &row, const QRect &item) const {
    const QRect tile = snippetsTileRect(item);
    // Fills the space from the leading inset to 6 pixels before the tile. With an item 240 wide at
    // x = 0 the tile covers 200 to 231 and the capsule 8 to 193.
    const QRect capsule(item.left() + kRowInset, tile.top(), tile.left() - 6 - item.left() - kRowInset, 32);
    const QColor accent = Color::accent.resolve(source_);
    if (row.selected) {
        fillRounded(p, capsule, 8, accent);
    } else {
        fillRounded(p, capsule, 8, Color::searchFieldBackground.resolve(source_));
        strokeRounded(p, capsule, 8, Color::searchFieldBorder.resolve(source_));
    }
    const QColor iconColour = row.selected ? QColor(Qt::white) : Color::sidebarIcon.resolve(source_);
    drawIcon(p, QStringLiteral("gearshape"), iconColour, 12, QRect(capsule.left() + 8, capsule.top(), 12, 32));
    p.setFont(theme::kitFont(12.5, QFont::Medium));
    p.setPen(row.selected ? QColor(Qt::white) : Color::textPrimary.resolve(source_));
    const QRect text = capsule.adjusted(8 + 12 + 8, 0, -8, 0);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(QCoreApplication::translate("LibraryWindow", "Default Settings"),
                                          Qt::ElideRight, text.width()));

    // The tile has a selection flag of its own, separate from the capsule's, since this one row
    // holds two targets.
    if (row.snippetsSelected) {
        fillRounded(p, tile, 8, accent);
    } else {
        fillRounded(p, tile, 8, Color::searchFieldBackground.resolve(source_));
        strokeRounded(p, tile, 8, Color::searchFieldBorder.resolve(source_));
    }
    drawIcon(p, QStringLiteral("chevron.left.forwardslash.chevron.right"),
             row.snippetsSelected ? QColor(Qt::white) : Color::sectionLabel.resolve(source_), 11, tile);
}

void SidebarDelegate::paintCaption(QPainter &p, const QString &title, const QRect &item, bool withButton) const {
    // Vertically the same 22-pixel band that contentRect gives for caption rows; the text starts 8
    // pixels further in.
    const QRect r = item.adjusted(kRowInset + 8, 11, -kRowInset - 8, -1);
    p.setFont(captionFont());
    p.setPen(Color::sectionLabel.resolve(source_));
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (withButton)
        drawIcon(p, QStringLiteral("folder.badge.plus"), Color::sectionLabel.resolve(source_), 12,
                 newFolderButtonRect(item));
}

void SidebarDelegate::paintFolder(QPainter &p, const SidebarRow &row, const QRect &item) const {
    const QRect c = contentRect(row, item);
    if (row.dropTarget) {
        QColor fill = Color::accent.resolve(source_);
        fill.setAlphaF(0.15f);
        fillRounded(p, c, 6, fill);
        strokeRounded(p, c, 6, Color::accent.resolve(source_));
    }
    const QRect in = c.adjusted(10, 0, -10, 0);
    drawIcon(p, row.expanded ? QStringLiteral("folder.fill") : QStringLiteral("folder"),
             Color::sectionLabel.resolve(source_), 12, QRect(in.left(), in.top(), 12, in.height()));
    // The count is measured before the name is placed because it is drawn whole, and the name gets
    // the remaining width and is elided to it.
    const QString count = QString::number(row.count);
    const QFont countFont = monoFont(10);
    const int cw = QFontMetrics(countFont).horizontalAdvance(count);
    p.setFont(countFont);
    p.setPen(Color::folderCount.resolve(source_));
    p.drawText(QRect(in.right() - cw, in.top(), cw + 1, in.height()), Qt::AlignRight | Qt::AlignVCenter, count);
    p.setFont(theme::kitFont(12, QFont::Medium));
    p.setPen(Color::folderName.resolve(source_));
    const QRect name(in.left() + 12 + 7, in.top(), std::max(in.width() - 12 - 7 - cw - 7, 0), in.height());
    p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(row.folder, Qt::ElideRight, name.width()));
}

void SidebarDelegate::paintSession(QPainter &p, const SidebarRow &row, const QRect &item) const {
    const SessionLayout l = sessionLayout(row, item);
    const bool sel = row.selected;
    const QColor accent = Color::accent.resolve(source_);
    const QColor white(Qt::white);
    if (sel) {
        // The shadow goes first, so the solid fill hides its middle.
        lift(p, l.content, 10, accent);
        fillRounded(p, l.content, 10, accent);
    }
    QColor tileFill = sel ? QColor(255, 255, 255, 46) : Color::chipBackground.resolve(source_);
    fillRounded(p, l.tile, 6, tileFill);
    drawIcon(p, QStringLiteral("terminal"), sel ? white : Color::rowDetail.resolve(source_), 11, l.tile);

    // The font must be set before the name is elided: p.fontMetrics() measures with the painter's
    // current font.
    p.setFont(theme::kitFont(13, QFont::DemiBold));
    p.setPen(sel ? white : Color::textPrimary.resolve(source_));
    p.drawText(l.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(row.name, Qt::ElideRight, l.name.width()));
    if (row.live) {
        p.setPen(Qt::NoPen);
        p.setBrush(sel ? white : accent);
        p.drawEllipse(l.dot);
    }
    // A non-null rectangle also means row.monitor is set, which the dereference below relies on.
    // On a selected row the symbol is white even when the metrics would warn, as the accent fill
    // lies behind it.
    if (!l.ecg.isNull()) {
        const QColor c = sel ? white
                             : (monitor_line::symbolWarns(row.monitor->metrics, row.monitorConfig)
                                    ? Color::warning.resolve(source_)
                                    : accent);
        drawIcon(p, QStringLiteral("waveform.path.ecg"), c, 10, l.ecg);
    }
    if (!l.host.isNull()) {
        p.setFont(monoFont(11));
        p.setPen((sel ? Color::selectedRowDetail : Color::rowDetail).resolve(source_));
        p.drawText(l.host, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(row.host, Qt::ElideRight, l.host.width()));
    }
    if (!l.tags.isNull()) {
        const QFont chipFont = theme::kitFont(10, QFont::Medium);
        p.setFont(chipFont);
        const QFontMetrics fm(chipFont);
        int x = l.tags.left();
        for (const QString &text : chipTexts(row.tags)) {
            // Chips run left to right until fewer than 16 pixels remain; the rest are dropped,
            // including the "+N" chip, which comes last.
            const int room = l.tags.right() - x;
            if (room < 16)
                break;
            // 12 is the chip's horizontal padding, 6 a side, and 120 caps the text of a long tag.
            // With 50 pixels of room the text may take 38; with plenty of room a chip reaches at
            // most about 132.
            const QString shown = fm.elidedText(text, Qt::ElideRight, std::min(room - 12, 120));
            const QRect chip(x, l.tags.top(), fm.horizontalAdvance(shown) + 12, kChipHeight);
            fillRounded(p, chip, kChipHeight / 2.0, sel ? QColor(255, 255, 255, 51) : Color::chipBackground.resolve(source_));
            p.setPen(sel ? white : Color::chipText.resolve(source_));
            p.drawText(chip, Qt::AlignCenter | Qt::TextSingleLine, shown);
            // right() is inclusive, so the 1 steps past the chip and the 4 is the gap to the next.
            x = chip.right() + 1 + 4;
        }
    }
    if (row.monitor)
        paintMonitorLine(p, l.monitor, monitorLine(*row.monitor, row.monitorConfig, sel), sel, source_);
}

void SidebarDelegate::paintConnection(QPainter &p, const SidebarRow &row, const QRect &item) const {
    const QRect c = contentRect(row, item);
    const bool sel = row.selected;
    const QColor accent = Color::accent.resolve(source_);
    const QColor white(Qt::white);
    if (sel) {
        lift(p, c, 8, accent);
        fillRounded(p, c, 8, accent);
    }
    const QRect in = c.adjusted(10, 0, -10, 0);
    drawIcon(p, row.isLocal ? QStringLiteral("apple.terminal") : QStringLiteral("terminal"),
             sel ? white : Color::rowIcon.resolve(source_), 13, QRect(in.left(), in.top(), 13, in.height()));
    // An 11-pixel square ending at the inner right edge. It is reserved for either indicator, so
    // the texts keep their width when the state changes.
    const QRect mark(in.right() - 10, in.center().y() - 5, 11, 11);
    // Attention takes the place of the running dot, so a row that needs it does not show whether
    // it is running.
    if (row.attention) {
        drawIcon(p, QStringLiteral("exclamationmark.circle.fill"), sel ? white : QColor(0xFF, 0x95, 0x00), 11, mark);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(sel ? white : (row.running ? accent : Color::textTertiary.resolve(source_)));
        p.drawEllipse(QRect(mark.center().x() - 3, mark.center().y() - 3, 7, 7));
    }
    const QRect texts(in.left() + 13 + 9, in.top(), std::max(mark.left() - 9 - in.left() - 13 - 9, 0), in.height());
    const QFont titleFont = theme::kitFont(13, QFont::Medium);
    const QFont subFont = theme::kitFont(11);
    const int th = QFontMetrics(titleFont).height();
    // Includes the 1-pixel gap above the subtitle, and 0 doubles as the sign that there is none.
    const int sh = row.subtitle.isEmpty() ? 0 : QFontMetrics(subFont).height() + 1;
    // Centres title and subtitle as one block. In the 46-pixel content, a title of 16 and a
    // subtitle of 13 plus the gap start 8 down; the title alone starts 15 down.
    const int top = texts.top() + (texts.height() - th - sh) / 2;
    p.setFont(titleFont);
    p.setPen(sel ? white : Color::textPrimary.resolve(source_));
    p.drawText(QRect(texts.left(), top, texts.width(), th), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(row.title, Qt::ElideRight, texts.width()));
    if (sh) {
        p.setFont(subFont);
        p.setPen((sel ? Color::selectedRowDetail : Color::textSecondary).resolve(source_));
        p.drawText(QRect(texts.left(), top + th + 1, texts.width(), sh - 1),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(row.subtitle, Qt::ElideRight, texts.width()));
    }
}

} // namespace vendrel
