/*
 * Builds the shared parts of a detail page, with colours looked up from the theme when they are
 * applied or painted. The header keeps its full texts and puts cut copies into the labels, so new
 * texts and resizes all go through one fitting routine. The banner is fixed at construction: its
 * options decide which buttons and whether a spinner exist, and the buttons call the stored
 * callbacks. The divider holds only the state of a drag and leaves moving itself to its listener.
 */
#include "app/library/detail_scaffold.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace vendrel {

namespace {

void setTextColour(QLabel *label, const QColor &colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

// --- DetailHeader ------------------------------------------------------------

DetailHeader::DetailHeader(const QString &icon, const QString &title, const QString &subtitle, QWidget *trailing,
                           QWidget *parent)
    : QWidget(parent), icon_(icon), title_(title), subtitle_(subtitle) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(30, 10, 30, 14);
    row->setSpacing(14);

    badge_ = new QLabel(this);
    badge_->setFixedSize(46, 46);
    badge_->setAlignment(Qt::AlignCenter);
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    titleLabel_ = new QLabel(this);
    titleLabel_->setTextFormat(Qt::PlainText);
    QFont tf = theme::kitFont(22, QFont::DemiBold);
    tf.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    titleLabel_->setFont(tf);
    subtitleLabel_ = new QLabel(this);
    subtitleLabel_->setTextFormat(Qt::PlainText);
    subtitleLabel_->setFont(theme::kitFont(12.5));
    for (QLabel *l : {titleLabel_, subtitleLabel_}) {
        // The text must have no say in the width: a long title would widen the header, and a cut
        // one would ask only for its cut width and never grow back.
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        l->setMinimumWidth(0);
    }
    // Cut again whenever a label's own width changes: the trailing
    // controls can grow or shrink (the compact toolbar) while the header
    // keeps its size.
    titleLabel_->installEventFilter(this);
    subtitleLabel_->installEventFilter(this);
    texts->addWidget(titleLabel_);
    texts->addWidget(subtitleLabel_);
    row->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    applyColours();
    // Nothing has been laid out yet, so this first cut goes by a provisional width; later resize
    // events redo it.
    elide();
}

void DetailHeader::setTitle(const QString &title) {
    title_ = title;
    elide();
}

void DetailHeader::setSubtitle(const QString &subtitle) {
    subtitle_ = subtitle;
    elide();
}

void DetailHeader::elide() {
    // One line each, cut at the end; the full text is the tooltip.
    const auto fit = [](QLabel *label, const QString &text) {
        const int width = std::max(label->width(), 1);
        // A 300 px text in a 200 px label is shortened and gets a tooltip. At 320 px it comes back
        // unchanged, and the empty tooltip clears the one left from the narrower width.
        const QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, width);
        label->setText(shown);
        label->setToolTip(shown == text ? QString() : text.toHtmlEscaped());
    };
    fit(titleLabel_, title_);
    fit(subtitleLabel_, subtitle_);
}

// The icon's colour is baked into its pixmap, so a palette change needs a new one. Only the
// labels' palettes are written, not the header's own, so changeEvent() does not set itself off
// again.
void DetailHeader::applyColours() {
    setTextColour(titleLabel_, Color::textPrimary.resolve(this));
    setTextColour(subtitleLabel_, Color::textSecondary.resolve(this));
    badge_->setPixmap(icons::pixmap(icon_, Color::accent.resolve(this), 20, devicePixelRatioF()));
}

// The header paints the badge's rounded tint itself, beneath the badge label, which adds the icon
// on top.
void DetailHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(badge_->geometry()), 12, 12);
    p.fillPath(path, Color::accentTint.resolve(this));
}

// The resize event arrives after the label's geometry has changed, so elide() already reads the
// new width. Setting the text cannot start a loop, because the labels' width does not depend on
// it.
bool DetailHeader::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Resize && (watched == titleLabel_ || watched == subtitleLabel_))
        elide();
    return QWidget::eventFilter(watched, event);
}

void DetailHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    elide();
}

void DetailHeader::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
}

// --- DetailScaffold ----------------------------------------------------------

DetailScaffold::DetailScaffold(const QString &icon, const QString &title, const QString &subtitle,
                               bool scrollable, QWidget *content, QWidget *trailing, QWidget *parent)
    : QWidget(parent), content_(content) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new DetailHeader(icon, title, subtitle, trailing, this);
    column->addWidget(header_);
    if (scrollable) {
        scroll_ = new QScrollArea(this);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *body = new QWidget;
        body->setAutoFillBackground(false);
        stack_ = new QVBoxLayout(body);
        stack_->setContentsMargins(30, 0, 30, 26);
        stack_->setSpacing(18);
        stack_->setAlignment(Qt::AlignTop);
        if (content)
            stack_->addWidget(content);
        // QScrollArea::setWidget() turns the body's background fill on, so it has to be switched
        // off after this call; the setting made above does not survive it.
        scroll_->setWidget(body);
        // The page's background is the detail column's.
        body->setAutoFillBackground(false);
        scroll_->viewport()->setAutoFillBackground(false);
        column->addWidget(scroll_, 1);
    } else {
        if (content) {
            content->setParent(this);
            column->addWidget(content, 1);
        } else {
            column->addStretch(1);
        }
    }
}

// In a scaffold that does not scroll this does nothing: the widget is not laid out and keeps its
// parent.
void DetailScaffold::addToStack(QWidget *widget) {
    if (stack_)
        stack_->addWidget(widget);
}

// --- SessionBanner -------------------------------------------------------------

SessionBanner::SessionBanner(Options options, QWidget *parent) : QFrame(parent), options_(std::move(options)) {
    auto *outer = new QHBoxLayout(this);
    // Inset inside the rounded background and once more outside it.
    const int inset = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    // With a style margin of 9, paintEvent() draws the background 9 px in from the edge and the
    // contents start at 18. Both places must use the same measure to keep that gap.
    outer->setContentsMargins(2 * inset, 2 * inset, 2 * inset, 2 * inset);
    if (options_.showSpinner) {
        spinner_ = new Spinner(this);
        outer->addWidget(spinner_, 0, Qt::AlignVCenter);
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QLabel(options_.title, this);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("bannerTitle"));
    QFont hf = title->font();
    hf.setBold(true);
    title->setFont(hf);
    texts->addWidget(title);
    if (!options_.message.isEmpty()) {
        auto *message = new QLabel(options_.message, this);
        message->setTextFormat(Qt::PlainText);
        message->setObjectName(QStringLiteral("bannerMessage"));
        message->setWordWrap(true);
        texts->addWidget(message);
    }
    outer->addLayout(texts);
    outer->addStretch(1);
    if (options_.onClose) {
        close_ = new QPushButton(options_.closeTitle, this);
        // As an auto-default button in a dialog, a focused close button would take Return as its
        // own click before keyPressEvent() could give it to reconnect.
        close_->setAutoDefault(false);
        connect(close_, &QPushButton::clicked, this, [this] { options_.onClose(); });
        outer->addWidget(close_);
    }
    if (options_.onReconnect) {
        reconnect_ = new QPushButton(options_.reconnectTitle, this);
        reconnect_->setDefault(true);
        connect(reconnect_, &QPushButton::clicked, this, [this] { options_.onReconnect(); });
        outer->addWidget(reconnect_);
        // Lets the banner itself take the focus by click or Tab, so Return reaches keyPressEvent()
        // without a button being focused first.
        setFocusPolicy(Qt::StrongFocus);
    }
}

void SessionBanner::keyPressEvent(QKeyEvent *event) {
    // Return is the reconnect button's wherever the focus is in the banner.
    if (reconnect_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        reconnect_->click();
        return;
    }
    QFrame::keyPressEvent(event);
}

void SessionBanner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int inset = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 10, 10);
    p.fillPath(path, Color::cardBackground.resolve(this));
    p.setPen(QPen(Color::cardBorder.resolve(this), 1));
    p.drawPath(path);
}

// --- Spinner -------------------------------------------------------------------

Spinner::Spinner(QWidget *parent) : QWidget(parent) {
    setFixedSize(16, 16);
    timer_ = startTimer(80);
}

void Spinner::timerEvent(QTimerEvent *) {
    // Twelve ticks of 30 degrees, 80 ms apart, make a full turn in 960 ms; 330 wraps to 0.
    angle_ = (angle_ + 30) % 360;
    update();
}

void Spinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Color::textSecondary.resolve(this), 2, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree and count counterclockwise, so the minus sign makes the
    // arc turn clockwise: at 30 it starts at -480. Its length is three quarters of the circle.
    p.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
}

// --- SplitDivider --------------------------------------------------------------

SplitDivider::SplitDivider(QWidget *parent) : QWidget(parent) {
    setFixedWidth(kHitWidth);
    setCursor(Qt::SplitHCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void SplitDivider::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Paints only the column at x = 4 of the 9 px. The 4 px on either side stay unpainted but
    // still catch the mouse.
    p.fillRect(QRect(kHitGrow, 0, kLineWidth, height()), Color::divider.resolve(this));
}

void SplitDivider::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    dragging_ = true;
    pressX_ = event->position().x();
    emit dragged(0);
}

void SplitDivider::mouseMoveEvent(QMouseEvent *event) {
    // Pressed at x = 4 and moved to 10, this reports 6. If the listener then moves the divider by
    // 6, the pointer is at 4 again, so the next value counts from the new place and is not the
    // total since the press.
    if (dragging_)
        emit dragged(event->position().x() - pressX_);
}

void SplitDivider::mouseReleaseEvent(QMouseEvent *event) {
    // Releasing another button leaves the drag running.
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

} // namespace vendrel
