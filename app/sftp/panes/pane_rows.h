// The rows of both file panes: one list model over the pane's rows and one
// delegate that paints them (no widget per row), the texts a row shows and
// the local icon cache.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QAbstractListModel>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QHelpEvent;

#include "app/sftp/model/sftp_browser_types.h"

namespace vendrel {

// One row as a pane hands it to the list: a local or a remote entry, or
// the made-up ".." row.
struct SftpPaneRow {
    enum class Kind : std::uint8_t { local, remote };
    Kind kind = Kind::local;
    QString key;  // the selection key: the local path or the remote name
    QString name; // as listed (shown escaped)
    QString path; // local: the absolute path
    QString longname; // remote: the server's long name (the row's tooltip)
    bool isDirectory = false;
    bool isSymlink = false;
    bool isUnavailable = false;
    bool isParent = false; // the ".." row
    std::optional<std::uint64_t> size;
    std::optional<QDateTime> mtime;
    std::optional<RemoteEditInfo> edit;

    static SftpPaneRow fromLocal(const LocalEntry &entry);
    static SftpPaneRow fromRemote(const SftpEntry &entry, std::optional<RemoteEditInfo> edit);
};

// The name as a row shows it: control characters (C0, DEL, C1) and the
// bidirectional controls written as escapes ("\n", "\t", "\u{202E}"), so a
// name can neither break the row nor reorder what follows it.
QString displayFileName(const QString &name);
// The size in the locale's decimal units; from 2^63 bytes on, which the
// locale's formatter cannot take, the exact number of bytes.
QString displayFileSize(std::uint64_t bytes);
// The modification time in the locale's short date and time.
QString displayFileDate(const QDateTime &mtime);

// The icon of a local item, asked once per key for the process's life:
// "path:" and the path for folders, "ext:" and the lower-cased extension
// for everything else. Types from QMimeDatabase, images from the icon
// theme, else the bundled symbols.
QIcon localFileIcon(const QString &path, bool isDirectory);
// How many icons the cache has asked for (each key once).
qsizetype localIconLookups();

class SftpRowListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { RowRole = Qt::UserRole + 1, SelectedRole };

    explicit SftpRowListModel(QObject *parent = nullptr);

    void setRows(QList<SftpPaneRow> rows);
    const QList<SftpPaneRow> &rows() const { return rows_; }
    // Whether the row with this key is shown selected.
    void setSelectedTest(std::function<bool(const QString &)> test);
    // Repaints the selection marks.
    void selectionChanged();
    int rowOfKey(const QString &key) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<SftpPaneRow> rows_;
    std::function<bool(const QString &)> selected_;
};

class SftpRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kRowHeight = 24;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The tooltip at a point of a row (the pencil's, the unavailable
    // mark's, else the long name or a name too long for the row).
    static QString toolTipAt(const SftpPaneRow &row, const QRect &rect, const QPoint &pos,
                             const QWidget *widget);
};

} // namespace vendrel
