// The history strip under the Files tab's panes: a header that folds the
// list away (the choice is one preference shared by every browser and
// kept over restarts), the number of entries and "Clear", then one row per
// history entry, oldest first. Rows follow their entries in place; the
// model's bursts of progress are folded into one update per frame.
#pragma once

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include "app/sftp/model/sftp_history.h"

class QProgressBar;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vendrel {

class BusySpinner;
class Preferences;
class SftpBrowserModel;

// A one-line label that elides its text to the room it gets (middle or
// end) and shows the whole text as its tooltip when asked.
class ElidingLabel : public QLabel {
    Q_OBJECT

public:
    ElidingLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);
    void setFullText(const QString &text, const QString &toolTip);
    const QString &fullText() const { return full_; }
    // The text as drawn now.
    QString shownText() const { return text(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    Qt::TextElideMode mode_;
    QString full_;
};

// One history row.
class HistoryRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int kBarWidth = 110;
    static constexpr int kErrorWidth = 260;

    explicit HistoryRow(SftpBrowserModel &model, QWidget *parent = nullptr);
    void setEntry(const SftpHistoryEntry &entry);
    // Draws its colours again (after a change of appearance).
    void restyle();
    const QUuid &id() const { return id_; }

    QLabel *symbol() const { return symbol_; }
    QLabel *title() const { return title_; }
    ElidingLabel *name() const { return name_; }
    ElidingLabel *detail() const { return detail_; }
    QLabel *time() const { return time_; }
    QProgressBar *bar() const { return bar_; }
    QLabel *bytes() const { return bytes_; }
    QToolButton *cancelButton() const { return cancel_; }
    BusySpinner *spinner() const { return spinner_; }
    QLabel *doneSize() const { return doneSize_; }
    QLabel *check() const { return check_; }
    ElidingLabel *error() const { return error_; }
    // The icon name shown in the symbol column.
    const QString &symbolName() const { return symbolName_; }

private:
    void styleBar();

    SftpBrowserModel &model_;
    QUuid id_;
    QString symbolName_;
    QLabel *symbol_;
    QLabel *title_;
    ElidingLabel *name_;
    ElidingLabel *detail_;
    QLabel *time_;
    QProgressBar *bar_;
    QLabel *bytes_;
    QToolButton *cancel_;
    BusySpinner *spinner_;
    QLabel *doneSize_;
    QLabel *check_;
    ElidingLabel *error_;
};

class TransferStrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaxListHeight = 120;
    // Updates are folded into one per this interval.
    static constexpr int kUpdateIntervalMs = 33;

    TransferStrip(SftpBrowserModel &model, Preferences &preferences, QWidget *parent = nullptr);

    bool collapsed() const { return collapsed_; }
    QAbstractButton *foldButton() const { return fold_; }
    QLabel *countLabel() const { return count_; }
    QToolButton *clearButton() const { return clear_; }
    QScrollArea *list() const { return scroll_; }
    // The rows in the order shown.
    QList<HistoryRow *> rows() const;
    // Updates from the model now instead of at the next frame.
    void syncNow();
    // How often the rows were brought up to date, and how often the list
    // scrolled to its end (for the tests of folding and scrolling).
    int syncs() const { return syncs_; }
    int scrolls() const { return scrolls_; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleSync();
    void readCollapsed();
    void scrollToEnd();

    SftpBrowserModel &model_;
    Preferences &preferences_;
    bool collapsed_ = false;
    QAbstractButton *fold_;
    QLabel *chevron_;
    QLabel *count_;
    QToolButton *clear_;
    QScrollArea *scroll_;
    QWidget *body_;
    QVBoxLayout *rowsLayout_;
    QHash<QUuid, HistoryRow *> rowsById_;
    QTimer syncTimer_;
    qsizetype lastCount_ = -1;
    int syncs_ = 0;
    int scrolls_ = 0;
};

} // namespace vendrel
