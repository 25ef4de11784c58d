/*
 * Shows transfer history as a foldable list, with one row widget per entry id. The model's change
 * signal does not touch the rows directly: it starts a short timer, and the sync that follows
 * creates, moves, fills and deletes rows until they match the history, then sets the list's
 * height. A click on the fold button writes a preference, and the strip takes its folded state
 * from that preference. Text colours are remembered on the widgets and resolved again when the
 * appearance changes; pixmaps and the bar's style sheet carry fixed colours, so they are made
 * anew.
 */
#include "app/sftp/views/transfer_strip.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/views/busy_spinner.h"
#include "app/sftp/views/history_titles.h"
#include "core/settings/preferences.h"

namespace vendrel {

namespace {

// Failure texts: the platform's red in either appearance.
constexpr Color kErrorRed = Color::dynamic(0xDC2626, 0xF87171);
// The done mark: the platform's green.
constexpr Color kDoneGreen = Color::dynamic(0x28A745, 0x32D74B);

// Texts keep their palette colour's name, so a change of appearance can
// resolve them again.
void applyColour(QWidget *w, const Color &colour) {
    QPalette pal = w->palette();
    // Both roles are set because labels draw with WindowText and tool buttons with ButtonText.
    pal.setColor(QPalette::WindowText, colour.resolve(w));
    pal.setColor(QPalette::ButtonText, colour.resolve(w));
    w->setPalette(pal);
}

void setColour(QWidget *w, const Color &colour) {
    // Only the address is stored, so the colour must outlive the widget. Pass a named constant; a
    // temporary would leave recolour() reading freed storage.
    w->setProperty("vnColour", QVariant::fromValue(quintptr(&colour)));
    applyColour(w, colour);
}

void recolour(QWidget *root) {
    // The search goes through all levels below `root` but leaves out `root` itself. Widgets
    // without the property keep their palette.
    for (QWidget *w : root->findChildren<QWidget *>())
        if (const QVariant v = w->property("vnColour"); v.isValid())
            applyColour(w, *reinterpret_cast<const Color *>(v.value<quintptr>()));
}

QLabel *textLabel(qreal size, const Color &colour, QWidget *parent, QFont::Weight weight = QFont::Normal) {
    auto *l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(theme::kitFont(size, weight));
    setColour(l, colour);
    // Fixed width makes the label take just the room its text needs, so a narrow row is made up by
    // the eliding labels instead.
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return l;
}

QPixmap symbolPixmap(const char *name, const Color &colour, const QWidget *w, int size) {
    return icons::pixmap(QLatin1String(name), colour.resolve(w), size, w->devicePixelRatioF());
}

} // namespace

// -- ElidingLabel ------------------------------------------------------------------------------

ElidingLabel::ElidingLabel(Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), mode_(mode) {
    // QLabel guesses the format by default; a file name that looks like markup, such as
    // "<b>a</b>", has to appear literally.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidingLabel::setFullText(const QString &text, const QString &toolTip) {
    // Set before the early return, since the tooltip can change while the text stays the same.
    setToolTip(toolTip);
    if (full_ == text)
        return;
    full_ = text;
    // The size hint follows the full text, so the layout has to ask again. The elide() after it is
    // still needed: if the width does not change, no resize event comes to do it.
    updateGeometry();
    elide();
}

// Measured from the full text, not the shown one. Otherwise a label once cut would ask only for
// its cut width and never grow back.
QSize ElidingLabel::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(full_) + 2, fm.height()};
}

QSize ElidingLabel::minimumSizeHint() const {
    const QFontMetrics fm(font());
    // A label can shrink to about one letter, the ellipsis and one letter, but a text shorter than
    // that asks for no more than its own width.
    return {std::min(sizeHint().width(), fm.horizontalAdvance(QStringLiteral("M\u2026M"))), fm.height()};
}

void ElidingLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, mode_, std::max(width(), 1));
    // setText() makes the layout work again, so it is called only when the cut text really
    // differs.
    if (shown != text())
        setText(shown);
}

// -- HistoryRow --------------------------------------------------------------------------------

HistoryRow::HistoryRow(SftpBrowserModel &model, QWidget *parent) : QWidget(parent), model_(model) {
    // Every widget for every state is made here once. setEntry() then only shows, hides and fills
    // them, so a row can go from running to done or failed without being rebuilt.
    setObjectName(QStringLiteral("historyRow"));
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);

    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("symbol"));
    symbol_->setFixedWidth(14);
    symbol_->setAlignment(Qt::AlignCenter);
    title_ = textLabel(11, Color::textSecondary, this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred); // never cut
    name_ = new ElidingLabel(Qt::ElideMiddle, this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setFont(theme::kitFont(11.5));
    setColour(name_, Color::textPrimary);
    detail_ = new ElidingLabel(Qt::ElideMiddle, this);
    detail_->setObjectName(QStringLiteral("detail"));
    detail_->setFont(theme::kitFont(11));
    setColour(detail_, Color::textSecondary);
    time_ = textLabel(10.5, Color::textSecondary, this);
    time_->setObjectName(QStringLiteral("time"));

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progress"));
    bar_->setFixedWidth(kBarWidth);
    bar_->setFixedHeight(6);
    // The bar counts in thousandths, because QProgressBar takes int values and byte counts can be
    // larger than an int.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    styleBar();
    bytes_ = textLabel(10.5, Color::textSecondary, this);
    bytes_->setObjectName(QStringLiteral("bytes"));
    cancel_ = new QToolButton(this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoRaise(true);
    cancel_->setIcon(icons::icon("xmark.circle", Color::textSecondary));
    cancel_->setIconSize(QSize(13, 13));
    cancel_->setToolTip(QCoreApplication::translate("TransferStrip", "Cancel"));
    // `id_` is read at the time of the click, so the button acts on the entry last given to
    // setEntry().
    connect(cancel_, &QToolButton::clicked, this, [this] { model_.cancelTransfer(id_); });
    spinner_ = new BusySpinner(12, this);
    spinner_->setObjectName(QStringLiteral("spinner"));
    doneSize_ = textLabel(10.5, Color::textSecondary, this);
    doneSize_->setObjectName(QStringLiteral("doneSize"));
    check_ = new QLabel(this);
    check_->setObjectName(QStringLiteral("check"));
    check_->setPixmap(symbolPixmap("checkmark.circle.fill", kDoneGreen, this, 12));
    error_ = new ElidingLabel(Qt::ElideRight, this);
    error_->setObjectName(QStringLiteral("error"));
    error_->setFont(theme::kitFont(10.5));
    error_->setMaximumWidth(kErrorWidth);
    setColour(error_, kErrorRed);

    h->addWidget(symbol_);
    h->addWidget(title_);
    // Name and detail have no stretch, so spare width goes to the stretch after them and the state
    // widgets stay at the right edge. When the row is too narrow, these two shrink and elide.
    h->addWidget(name_, 0);
    h->addWidget(detail_, 0);
    h->addStretch(1);
    h->addWidget(time_);
    for (QWidget *w : std::initializer_list<QWidget *>{bar_, bytes_, cancel_, spinner_, doneSize_, check_, error_})
        h->addWidget(w, 0, Qt::AlignVCenter);
}

void HistoryRow::styleBar() {
    // The colours go into the style sheet as plain text, which a palette change does not reach.
    // That is why restyle() calls this again.
    bar_->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                                       "QProgressBar::chunk { border-radius: 3px; background: %2; }")
                            .arg(Color::divider.resolve(this).name(), Color::accent.resolve(this).name()));
}

void HistoryRow::restyle() {
    styleBar();
    recolour(this);
    check_->setPixmap(symbolPixmap("checkmark.circle.fill", kDoneGreen, this, 12));
    // The name is empty until the first setEntry(), when there is no symbol to draw yet.
    if (!symbolName_.isEmpty())
        symbol_->setPixmap(icons::pixmap(symbolName_, Color::browserIcon.resolve(this), 12, devicePixelRatioF()));
}

// Runs for every row on every sync, changed or not. Each visibility is set both ways, so nothing
// from an earlier state stays on screen.
void HistoryRow::setEntry(const SftpHistoryEntry &e) {
    using Kind = SftpHistoryEntry::State::Kind;
    using Op = SftpHistoryEntry::Op;
    id_ = e.id;
    const QString symbol = QLatin1String(sftpHistorySymbolName(e.op));
    // The pixmap is rendered only when the symbol differs, not on each progress update.
    if (symbol != symbolName_) {
        symbolName_ = symbol;
        symbol_->setPixmap(icons::pixmap(symbol, Color::browserIcon.resolve(this), 12, devicePixelRatioF()));
    }
    title_->setText(sftpHistoryTitle(e));
    name_->setFullText(e.name, e.name);
    const bool rename = e.op == Op::renameRemote || e.op == Op::renameLocal;
    detail_->setVisible(e.detail.has_value());
    // A rename puts an arrow before the detail, as in "→ b.txt", while the tooltip keeps the bare
    // "b.txt".
    if (e.detail)
        detail_->setFullText(rename ? QStringLiteral("\u2192 ") + *e.detail : *e.detail, *e.detail);
    time_->setText(sftpHistoryTime(e));

    const bool running = e.state.kind == Kind::running;
    // A running entry shows either the bar with its cancel button or the spinner, never both,
    // depending on whether its operation reports progress.
    const bool transfer = running && sftpHistoryShowsProgress(e.op);
    bar_->setVisible(transfer);
    cancel_->setVisible(transfer);
    bytes_->setVisible(transfer && e.total != 0);
    if (transfer) {
        // With 1536 of 4096 bytes the fraction is 0.375 and the bar stands at 375. A total of 0
        // would divide by zero, so the bar stays at 0 and the byte text is hidden. The cap holds
        // the bar at 1000 when `done` exceeds `total`; adding 0.5 rounds, so 2 of 3 gives 667.
        const double fraction = e.total == 0 ? 0.0 : std::min(1.0, double(e.done) / double(e.total));
        bar_->setValue(int(fraction * 1000.0 + 0.5));
        if (e.total != 0)
            bytes_->setText(sftpByteCount(e.done) + QStringLiteral(" / ") + sftpByteCount(e.total));
    }
    spinner_->setVisible(running && !transfer);
    const bool done = e.state.kind == Kind::done;
    check_->setVisible(done);
    doneSize_->setVisible(done && e.total != 0);
    if (done && e.total != 0)
        doneSize_->setText(sftpByteCount(e.total));
    const bool failed = e.state.kind == Kind::failed;
    error_->setVisible(failed);
    if (failed)
        error_->setFullText(e.state.error, e.state.error);
}

// -- TransferStrip -----------------------------------------------------------------------------

namespace {

// The fold button: its whole label is the click target.
class FoldButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    // QAbstractButton leaves painting to its subclasses. The child labels draw the visible
    // content, so only the focus line is left to draw here.
    void paintEvent(QPaintEvent *) override {
        if (!underline_)
            return;
        // Keyboard focus only: a line under the label.
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), Color::accent.resolve(this));
    }
    void focusInEvent(QFocusEvent *e) override {
        QAbstractButton::focusInEvent(e);
        // Focus that arrives in another way, such as the window becoming active again, draws no
        // line.
        underline_ = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
        update();
    }
    void focusOutEvent(QFocusEvent *e) override {
        QAbstractButton::focusOutEvent(e);
        underline_ = false;
        update();
    }

private:
    bool underline_ = false;
};

} // namespace

TransferStrip::TransferStrip(SftpBrowserModel &model, Preferences &preferences, QWidget *parent)
    : QWidget(parent), model_(model), preferences_(preferences) {
    setObjectName(QStringLiteral("transferStrip"));
    // The size hint is also the greatest height, so the strip does not take spare room from what
    // is above it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 1, 0, 0); // the top line
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(12, 5, 12, 5);
    h->setSpacing(8);
    fold_ = new FoldButton(header);
    fold_->setObjectName(QStringLiteral("foldButton"));
    fold_->setCursor(Qt::PointingHandCursor);
    // The button can be reached with Tab, but a click leaves the keyboard focus where it was.
    fold_->setFocusPolicy(Qt::TabFocus);
    // This layout also gives the button its size hint, as QAbstractButton has none of its own.
    auto *label = new QHBoxLayout(fold_);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(5);
    chevron_ = new QLabel(fold_);
    chevron_->setObjectName(QStringLiteral("chevron"));
    auto *title = textLabel(11, Color::textPrimary, fold_, QFont::Medium);
    title->setText(QCoreApplication::translate("TransferStrip", "History"));
    count_ = textLabel(10.5, Color::textSecondary, fold_);
    count_->setObjectName(QStringLiteral("count"));
    for (QLabel *l : {chevron_, title, count_}) {
        // Without this the labels would receive the mouse events over them, in place of the button
        // below.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->addWidget(l);
    }
    connect(fold_, &QAbstractButton::clicked, this, [this] {
        // If the preference watcher has already run by the time of the direct call, that call
        // finds the value unchanged and returns early.
        preferences_.setBool(prefs::kSftpHistoryCollapsed, !collapsed_);
        readCollapsed(); // also when the write failed: this strip follows the click
    });
    clear_ = new QToolButton(header);
    clear_->setObjectName(QStringLiteral("clearButton"));
    clear_->setAutoRaise(true);
    clear_->setText(QCoreApplication::translate("TransferStrip", "Clear"));
    clear_->setFont(theme::kitFont(10.5));
    setColour(clear_, Color::textSecondary);
    connect(clear_, &QToolButton::clicked, this, [this] { model_.clearFinishedHistory(); });
    h->addWidget(fold_);
    h->addStretch(1);
    h->addWidget(clear_);
    column->addWidget(header);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("historyList"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The rows follow the width of the viewport, so long names elide; with the horizontal bar off,
    // anything wider could not be reached.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    body_ = new QWidget(scroll_);
    body_->setObjectName(QStringLiteral("historyRows"));
    rowsLayout_ = new QVBoxLayout(body_);
    rowsLayout_->setContentsMargins(12, 0, 12, 8);
    rowsLayout_->setSpacing(4);
    // The stretch stays last and keeps a short list at the top. Rows are inserted before it, so a
    // row's layout index equals its index in the history.
    rowsLayout_->addStretch(1);
    scroll_->setWidget(body_);
    scroll_->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which switches the body's background filling on.
    body_->setAutoFillBackground(false);
    column->addWidget(scroll_);

    syncTimer_.setSingleShot(true);
    syncTimer_.setInterval(kUpdateIntervalMs);
    connect(&syncTimer_, &QTimer::timeout, this, &TransferStrip::syncNow);
    // Goes through the timer, not straight to syncNow(). If the model emits during a row's cancel
    // click, a direct sync could delete that row while its click is still being handled.
    connect(&model_, &SftpBrowserModel::historyChanged, this, &TransferStrip::scheduleSync);
    preferences_.watch(prefs::kSftpHistoryCollapsed, this, [this] { readCollapsed(); });
    // These two calls come last because they use the widgets and layouts made above.
    readCollapsed();
    syncNow();
}

QList<HistoryRow *> TransferStrip::rows() const {
    // Read from the layout, since the hash has no order. The closing stretch has no widget, so the
    // cast gives null and it is skipped.
    QList<HistoryRow *> out;
    for (int i = 0; i < rowsLayout_->count(); ++i)
        if (auto *row = qobject_cast<HistoryRow *>(rowsLayout_->itemAt(i)->widget()))
            out.append(row);
    return out;
}

void TransferStrip::readCollapsed() {
    const bool on = preferences_.boolValue(prefs::kSftpHistoryCollapsed);
    // A chevron without a pixmap means nothing has been drawn yet. `collapsed_` starts as false,
    // so without this test an expanded strip would return early and never get its chevron or
    // tooltip. event() clears the pixmap to force the same path.
    const bool first = chevron_->pixmap().isNull();
    if (on == collapsed_ && !first)
        return;
    collapsed_ = on;
    chevron_->setPixmap(icons::pixmap(on ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"),
                                      Color::textSecondary.resolve(this), 9, devicePixelRatioF()));
    fold_->setToolTip(on ? QCoreApplication::translate("TransferStrip", "Show history")
                         : QCoreApplication::translate("TransferStrip", "Hide history"));
    scroll_->setVisible(!on);
    updateGeometry();
}

void TransferStrip::scheduleSync() {
    // A running timer is not restarted, or a steady stream of changes would keep pushing the
    // update back. Changes at 0, 10 and 20 ms share the one sync due at about 33 ms.
    if (!syncTimer_.isActive())
        syncTimer_.start();
}

void TransferStrip::syncNow() {
    // A direct call already does the work of a pending timeout.
    syncTimer_.stop();
    ++syncs_;
    const QList<SftpHistoryEntry> &history = model_.history();
    count_->setText(QString::number(history.size()));
    bool anyFinished = false;
    QSet<QUuid> seen;
    for (qsizetype i = 0; i < history.size(); ++i) {
        const SftpHistoryEntry &e = history.at(i);
        anyFinished |= !e.isRunning();
        seen.insert(e.id);
        HistoryRow *row = rowsById_.value(e.id);
        if (!row) {
            row = new HistoryRow(model_, body_);
            rowsById_.insert(e.id, row);
        }
        // At step i the places before i are already right, so inserting at i pushes outdated rows
        // towards the end. With rows A, B, C and a history of B, C: B moves to 0, C to 1, and A
        // ends up at 2, to be deleted below. A new row has index -1 and so is always inserted.
        if (rowsLayout_->indexOf(row) != int(i)) {
            rowsLayout_->removeWidget(row);
            rowsLayout_->insertWidget(int(i), row);
            row->show(); // now, not when the layout gets round to it
        }
        row->setEntry(e);
    }
    // Drops the rows whose entries have left the history. erase() returns the next position, so
    // the iterator advances only in the other branch.
    for (auto it = rowsById_.begin(); it != rowsById_.end();) {
        if (!seen.contains(it.key())) {
            rowsLayout_->removeWidget(it.value());
            delete it.value();
            it = rowsById_.erase(it);
        } else {
            ++it;
        }
    }
    clear_->setEnabled(anyFinished);

    // As tall as the rows, up to the limit.
    rowsLayout_->activate();
    // The layout was activated just before so that this hint counts rows added or removed above. A
    // hint of 68 gives a list 68 high; 300 is cut to 120 and the list scrolls.
    const int wanted = body_->sizeHint().height();
    scroll_->setFixedHeight(std::min(kMaxListHeight, wanted));

    const qsizetype count = history.size();
    // -1 means no sync has run yet, so a strip that opens with five entries does not scroll.
    // Progress alone leaves the count as it is, and with it the reader's scroll position.
    const bool countChanged = lastCount_ >= 0 && count != lastCount_;
    lastCount_ = count;
    if (countChanged && count > 0 && !collapsed_)
        scrollToEnd();
}

void TransferStrip::scrollToEnd() {
    ++scrolls_;
    // After the layout has taken the new row in.
    QTimer::singleShot(0, this, [this] {
        // Brings the body to its new size first, so that the bar's maximum read below covers the
        // new row.
        body_->adjustSize();
        QScrollBar *bar = scroll_->verticalScrollBar();
        auto *move = new QPropertyAnimation(bar, "value", this);
        move->setDuration(200);
        move->setEasingCurve(QEasingCurve::InOutQuad);
        move->setStartValue(bar->value());
        move->setEndValue(bar->maximum());
        // The animation frees itself when it ends, so no pointer to it is kept.
        move->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

bool TransferStrip::event(QEvent *event) {
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange) {
        recolour(this);
        for (HistoryRow *row : std::as_const(rowsById_))
            row->restyle();
        // An empty pixmap makes readCollapsed() draw the chevron in the new colour although the
        // preference has not changed.
        chevron_->setPixmap(QPixmap());
        readCollapsed();
    }
    return QWidget::event(event);
}

void TransferStrip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setPen(QPen(Color::divider.resolve(this), 0)); // a hairline
    // Lies in the one-pixel top margin set in the constructor, so the header does not cover it;
    // 0.5 is the middle of that pixel row.
    p.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
}

} // namespace vendrel
