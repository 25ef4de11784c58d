/*
 * Converts local and remote directory entries into one row type, serves those rows through a flat
 * list model and paints them. Names, sizes and dates pass through the display functions on their
 * way to the screen, while keys and paths stay raw for lookups. The model holds no selection: it
 * asks a callback by key, and the callback's owner must call selectionChanged() when the answers
 * change. Painting and tooltips both measure a row with the same layout function, so what is
 * hovered matches what was drawn. The icon cache and its counter are shared by the whole process
 * without a lock, so they belong to the GUI thread.
 */
#include "app/sftp/panes/pane_rows.h"

#include <cmath>
#include <limits>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "core/client/session_types.h"

namespace vendrel {

// Local rows are keyed by full path. A missing or negative size leaves row.size unset, and the
// size column then stays empty instead of showing a huge unsigned number.
SftpPaneRow SftpPaneRow::fromLocal(const LocalEntry &entry) {
    SftpPaneRow row;
    row.kind = Kind::local;
    row.key = entry.path;
    row.name = entry.name;
    row.path = entry.path;
    row.isDirectory = entry.isDirectory;
    row.isSymlink = entry.isSymlink;
    row.isUnavailable = entry.isUnavailable;
    if (entry.size && *entry.size >= 0)
        row.size = static_cast<std::uint64_t>(*entry.size);
    row.mtime = entry.mtime;
    return row;
}

// Remote rows are keyed by bare name, which identifies an entry within one directory listing but
// not across directories. The path field is left at its default, and ".." is marked as the parent
// row, which keeps it out of selection and key lookup.
SftpPaneRow SftpPaneRow::fromRemote(const SftpEntry &entry, std::optional<RemoteEditInfo> edit) {
    SftpPaneRow row;
    row.kind = Kind::remote;
    row.key = entry.name;
    row.name = entry.name;
    row.longname = entry.longname;
    row.isDirectory = entry.isDirectory();
    row.isSymlink = entry.isSymlink();
    row.isParent = entry.name == QLatin1String("..");
    row.size = entry.attrs.size;
    row.mtime = entry.attrs.mtime;
    row.edit = std::move(edit);
    return row;
}

namespace {

// Covers the Unicode marks, embeddings, overrides and isolates that change text direction. Drawn
// as they are, they could make a name read in a different order from its real characters.
bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

} // namespace

QString displayFileName(const QString &name) {
    bool plain = true;
    for (char32_t c : name.toUcs4())
        if (isControl(c) || isBidiControl(c)) {
            plain = false;
            break;
        }
    if (plain)
        return name;
    QString out;
    for (char32_t c : name.toUcs4()) {
        if (c == U'\n')
            out += QLatin1String("\\n");
        else if (c == U'\t')
            out += QLatin1String("\\t");
        else if (c == U'\r')
            out += QLatin1String("\\r");
        else if (isControl(c) || isBidiControl(c))
            out += QStringLiteral("\\u{%1}").arg(
                QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString displayFileSize(std::uint64_t bytes) {
    const QLocale locale;
    // formattedDataSize() takes a signed number, so a value above its maximum would turn negative
    // in the cast. Such sizes are written out as plain bytes. Others use SI steps of 1000 with one
    // decimal, so 1500 bytes read as 1.5 kB in an English locale.
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        return QCoreApplication::translate("SftpRows", "%1 bytes").arg(locale.toString(static_cast<qulonglong>(bytes)));
    return locale.formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

QString displayFileDate(const QDateTime &mtime) {
    const QLocale locale;
    const QDateTime local = mtime.toLocalTime();
    // Hours and minutes only.
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // Some locales include seconds in their short format. Cutting them from the pattern, not from
    // the finished text, turns HH:mm:ss into HH:mm and keeps the locale's own order.
    time.remove(QLatin1String(":ss"));
    time.remove(QLatin1String(".ss"));
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(local.time(), time);
}

namespace {

// Created on first use, so no QIcon container is built during static initialisation, before the
// application object exists.
QHash<QString, QIcon> &iconCache() {
    static QHash<QString, QIcon> cache;
    return cache;
}
// Counts cache misses, not calls: a repeated key leaves it unchanged.
qsizetype g_iconLookups = 0;

} // namespace

QIcon localFileIcon(const QString &path, bool isDirectory) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Directories and .app bundles are cached per path, other files per lower-case suffix. So
    // /a/x.TXT and /b/y.txt share the entry "ext:txt", and files without a suffix share "ext:".
    const QString key = isDirectory || suffix == QLatin1String("app") ? QLatin1String("path:") + path
                                                                       : QLatin1String("ext:") + suffix;
    auto &cache = iconCache();
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    ++g_iconLookups;
    static const QMimeDatabase mimes;
    const QMimeType type = isDirectory ? mimes.mimeTypeForName(QStringLiteral("inode/directory"))
                                       : mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The type comes from the name alone, without opening the file. The search goes from the exact
    // theme icon to the generic one and then to a bundled symbol, and the outcome is cached
    // whichever step supplied it.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = isDirectory ? icons::icon("folder.fill", Color::accent) : icons::icon("doc", Color::indicatorInactive);
    cache.insert(key, icon);
    return icon;
}

qsizetype localIconLookups() { return g_iconLookups; }

// -- the list model -----------------------------------------------------------------

SftpRowListModel::SftpRowListModel(QObject *parent) : QAbstractListModel(parent) {}

void SftpRowListModel::setRows(QList<SftpPaneRow> rows) {
    // The swap has to happen between these two calls, so that views drop their old indexes before
    // reading the new rows.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// Replacing the test does not repaint anything; selectionChanged() has to follow for the view to
// ask again.
void SftpRowListModel::setSelectedTest(std::function<bool(const QString &)> test) {
    selected_ = std::move(test);
}

void SftpRowListModel::selectionChanged() {
    // An empty list has no first or last index to report. Otherwise the whole range is announced,
    // since the model does not know which keys changed.
    if (!rows_.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {SelectedRole});
}

// Linear search for the first match, or -1. The parent row is skipped even if its key is the one
// asked for.
int SftpRowListModel::rowOfKey(const QString &key) const {
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (!rows_[i].isParent && rows_[i].key == key)
            return static_cast<int>(i);
    return -1;
}

int SftpRowListModel::rowCount(const QModelIndex &parent) const {
    // A list has no children, so a valid parent must give 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SftpRowListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const SftpPaneRow &row = rows_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return displayFileName(row.name);
    case SelectedRole:
        // The parent row is never selected, whatever the test would say, and without a test no row
        // is.
        return !row.isParent && selected_ && selected_(row.key);
    default:
        return {};
    }
}

// -- painting -----------------------------------------------------------------------

namespace {

// A part the row does not have keeps its null rectangle, which painting and tooltips test before
// using it.
struct RowGeometry {
    QRect icon;
    QRect name;
    QRect mark; // the pencil (remote) or the unavailable mark (local)
    QRect date;
    QRect size;
};

constexpr int kPadding = 6;
constexpr int kSpacing = 8;

// Local rows show no date even though they carry an mtime, and the space goes to the name.
QString dateText(const SftpPaneRow &row) {
    return row.kind == SftpPaneRow::Kind::remote && row.mtime ? displayFileDate(*row.mtime) : QString();
}

QString sizeText(const SftpPaneRow &row) {
    return !row.isDirectory && row.size ? displayFileSize(*row.size) : QString();
}

bool hasMark(const SftpPaneRow &row) {
    return row.kind == SftpPaneRow::Kind::remote ? row.edit.has_value() : row.isUnavailable;
}

// Places size and date from the right edge inwards, then gives the name what is left. For a row
// 300 wide at x 0, the content runs from 6 to 293. A size 52 wide starts at 242 and the next part
// must end before 234. The icon takes 6 to 21 and the name starts at 30, so without a date it has
// 204 pixels, or 186 with a mark. The fonts measured here must match those used for drawing.
RowGeometry layoutRow(const SftpPaneRow &row, const QRect &rect) {
    RowGeometry g;
    const QRect inner = rect.adjusted(kPadding, 0, -kPadding, 0);
    const int cy = inner.center().y();
    // QRect::right() is the last pixel inside, so `right` is kept one past it and widths can be
    // subtracted directly.
    int right = inner.right() + 1;
    const QString size = sizeText(row);
    if (!size.isEmpty()) {
        int w = int(std::ceil(QFontMetricsF(theme::kitFont(11)).horizontalAdvance(size))) + 1;
        // The minimum width lines up the dates of remote rows whose sizes are narrower than this.
        if (row.kind == SftpPaneRow::Kind::remote)
            w = std::max(w, 52);
        g.size = QRect(right - w, inner.top(), w, inner.height());
        right = g.size.left() - kSpacing;
    }
    const QString date = dateText(row);
    if (!date.isEmpty()) {
        const int w = int(std::ceil(QFontMetricsF(theme::kitFont(10.5)).horizontalAdvance(date))) + 1;
        g.date = QRect(right - w, inner.top(), w, inner.height());
        right = g.date.left() - kSpacing;
    }
    g.icon = QRect(inner.left(), cy - 8, 16, 16);
    int left = g.icon.right() + 1 + kSpacing;
    const int markWidth = hasMark(row) ? 10 + kSpacing : 0;
    // Rounded up, so a name that fits is never elided by a fraction.
    const int nameWidth =
        int(std::ceil(QFontMetricsF(theme::kitFont(12.5)).horizontalAdvance(displayFileName(row.name)))) + 1;
    const int room = std::max(0, right - left - markWidth);
    // The name gets no more than its own width, so the mark sits right behind the text. In a
    // narrow row `room` stops at 0 and does not go negative.
    g.name = QRect(left, inner.top(), std::min(nameWidth, room), inner.height());
    if (markWidth)
        g.mark = QRect(g.name.right() + 1 + kSpacing, cy - 5, 10, 10);
    return g;
}

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

} // namespace

void SftpRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
    // The row data is read straight from this model type; with another model, such as a proxy in
    // between, nothing is drawn. Returning before save() keeps the painter's save and restore
    // calls paired.
    const auto *model = qobject_cast<const SftpRowListModel *>(index.model());
    if (!model)
        return;
    const SftpPaneRow &row = model->rows()[index.row()];
    const bool selected = index.data(SftpRowListModel::SelectedRole).toBool();
    const QWidget *w = option.widget;
    const Appearance appearance = drawingAppearance(w);
    const QColor white(Qt::white);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(QRectF(option.rect), 5, 5);
        painter->fillPath(path, Color::accent.resolve(appearance));
    }
    const RowGeometry g = layoutRow(row, option.rect);
    // Pixmaps are requested at the device's pixel ratio so that they stay sharp on high-density
    // screens.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;

    // Icon and link badge.
    if (row.kind == SftpPaneRow::Kind::local && !row.isParent) {
        // Local files keep their own icon when selected, while remote and parent rows use a symbol
        // that is recoloured white against the accent fill.
        painter->drawPixmap(g.icon, localFileIcon(row.path, row.isDirectory).pixmap(QSize(16, 16), dpr));
    } else {
        const QColor c = selected ? white
                         : row.isDirectory ? Color::accent.resolve(appearance)
                                           : Color::indicatorInactive.resolve(appearance);
        painter->drawPixmap(g.icon, icons::pixmap(row.isDirectory ? "folder.fill" : "doc", c, 16, dpr));
    }
    if (row.isSymlink) {
        const QColor c = row.kind == SftpPaneRow::Kind::local
                             ? (selected ? white : Color::indicatorInactive.resolve(appearance))
                             : (selected ? withAlpha(white, 0.9) : Color::placeholderIcon.resolve(appearance));
        // With the icon at 6 to 21 the badge covers 14 to 22, so it overlaps the lower right
        // corner and sticks out by one pixel.
        const QRect badge(g.icon.right() - 7, g.icon.bottom() - 7, 9, 9);
        painter->drawPixmap(badge, icons::pixmap("arrowshape.turn.up.right.fill", c, 9, dpr));
    }

    // Name.
    const QColor primary = Color::textPrimary.resolve(appearance);
    const QColor secondary = Color::textSecondary.resolve(appearance);
    const QColor muted = Color::textTertiary.resolve(appearance);
    QFont nameFont = theme::kitFont(12.5);
    painter->setFont(nameFont);
    // Unavailability wins over selection, so such a name stays muted even on the accent fill.
    painter->setPen(row.kind == SftpPaneRow::Kind::local && row.isUnavailable ? muted
                    : selected                                                ? white
                                                                              : primary);
    const QString name = QFontMetrics(nameFont).elidedText(displayFileName(row.name), Qt::ElideRight,
                                                           g.name.width());
    painter->drawText(g.name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, name);

    // The pencil of an edited file, or the unavailable mark.
    if (!g.mark.isNull()) {
        QColor c;
        const char *icon = "pencil";
        if (row.kind == SftpPaneRow::Kind::remote) {
            // A remote row has a mark exactly when `edit` is set, so reading it here is valid.
            // Selection hides the conflict colour, but the tooltip still tells the two states
            // apart.
            c = selected ? withAlpha(white, 0.85)
                : row.edit->conflicted ? theme::systemOrange(appearance)
                                       : Color::accent.resolve(appearance);
        } else {
            icon = "exclamationmark.triangle";
            c = muted;
        }
        painter->drawPixmap(g.mark, icons::pixmap(icon, c, 10, dpr));
    }

    if (!g.date.isNull()) {
        // Same sizes as in layoutRow(): 10.5 for the date and 11 for the size. A larger font here
        // would no longer fit the measured rectangles.
        painter->setFont(theme::kitFont(10.5));
        painter->setPen(selected ? withAlpha(white, 0.7) : muted);
        painter->drawText(g.date, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, dateText(row));
    }
    if (!g.size.isNull()) {
        painter->setFont(theme::kitFont(11));
        painter->setPen(selected ? withAlpha(white, 0.75) : secondary);
        painter->drawText(g.size, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, sizeText(row));
    }
    painter->restore();
}

QSize SftpRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const {
    // The height is the same for each row, which the view's uniform item sizes depend on.
    return {100, kRowHeight};
}

// Picks the first text that applies: the mark's explanation, then a remote row's long name, then
// the full name if it was cut short. An empty result means no tooltip.
QString SftpRowDelegate::toolTipAt(const SftpPaneRow &row, const QRect &rect, const QPoint &pos,
                                   const QWidget *) {
    const RowGeometry g = layoutRow(row, rect);
    // The 10 by 10 mark is widened to a 16 by 22 target, so the pointer need not hit the tiny
    // symbol exactly.
    if (!g.mark.isNull() && g.mark.adjusted(-3, -6, 3, 6).contains(pos)) {
        if (row.kind == SftpPaneRow::Kind::local)
            return QCoreApplication::translate("SftpRows", "Folder is unavailable — it may be on a disconnected volume");
        return row.edit->conflicted
                   ? QCoreApplication::translate("SftpRows", "Remote file changed — resolve on next save")
                   : QCoreApplication::translate("SftpRows", "Open in editor — uploads on save");
    }
    if (row.kind == SftpPaneRow::Kind::remote && !row.longname.isEmpty())
        return displayFileName(row.longname);
    const QString shown = displayFileName(row.name);
    if (QFontMetricsF(theme::kitFont(12.5)).horizontalAdvance(shown) > g.name.width())
        return shown;
    return {};
}

bool SftpRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                const QStyleOptionViewItem &option, const QModelIndex &index) {
    const auto *model = qobject_cast<const SftpRowListModel *>(index.model());
    if (!model || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = toolTipAt(model->rows()[index.row()], option.rect, event->pos(), view);
    if (tip.isEmpty()) {
        // Hides a tip left over from another row; returning true reports the event as handled.
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

} // namespace vendrel
