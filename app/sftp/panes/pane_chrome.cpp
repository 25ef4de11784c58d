/*
 * Supplies the small widgets that frame a file pane: its buttons, the header with an editable
 * path, the toolbar and a spinner. The path field switches between a label and a line edit, and
 * only emits what was typed; the shown path changes when the owner calls setPath. The header
 * passes that signal and the up click on to its owner. Colours are resolved while painting, or
 * again on a palette change where a style sheet has fixed them.
 */
#include "app/sftp/panes/pane_chrome.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "app/common/icons.h"
#include "app/common/theme.h"

namespace vendrel {

QToolButton *makeToolButton(const char *icon, const QString &help, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(icons::icon(icon, Color::textSecondary));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(20, 20);
    button->setToolTip(help);
    // Only a symbol is drawn: screen readers name the button by its help.
    button->setAccessibleName(help);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

QPushButton *makeTextButton(const QString &title, const QString &help, QWidget *parent) {
    auto *button = new QPushButton(title, parent);
    button->setToolTip(help);
    button->setFont(theme::kitFont(11));
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(20);
    return button;
}

// -- path field -----------------------------------------------------------------

SftpPathField::SftpPathField(QWidget *parent)
    : QStackedWidget(parent), label_(new QPushButton(this)), field_(new QLineEdit(this)) {
    label_->setFlat(true);
    label_->setFont(theme::kitFont(11.5));
    label_->setToolTip(QCoreApplication::translate("SftpPanes", "Click to type a path"));
    label_->setCursor(Qt::IBeamCursor);
    label_->setFocusPolicy(Qt::NoFocus);
    // The label's size hint is ignored, so a long path can't force the pane wider. updateLabel
    // shortens the text to the width it is given.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    applyColours();
    field_->setPlaceholderText(QCoreApplication::translate("SftpPanes", "Path"));
    field_->setFont(theme::kitFont(11.5));
    field_->setFrame(false);
    field_->installEventFilter(this);
    label_->installEventFilter(this);
    // The order matters: the label becomes page 0 and the field page 1, the numbers used with
    // setCurrentIndex.
    addWidget(label_);
    addWidget(field_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(20);
    connect(label_, &QPushButton::clicked, this, &SftpPathField::startEditing);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        // Back to the label first. It still shows the old path until the owner answers with
        // setPath, so a refused path needs no undoing here.
        setCurrentIndex(0);
        emit navigate(field_->text());
    });
}

// The style sheet holds a fixed colour value, so it must be written again when the palette
// changes.
void SftpPathField::applyColours() {
    label_->setStyleSheet(QStringLiteral("QPushButton { border: none; text-align: left; padding: 0; color: %1; }")
                              .arg(Color::textSecondary.resolve(this).name()));
}

void SftpPathField::changeEvent(QEvent *event) {
    // The appearance changes by a new application palette.
    if (event->type() == QEvent::PaletteChange)
        applyColours();
    QStackedWidget::changeEvent(event);
}

void SftpPathField::setPath(const QString &path) {
    path_ = path;
    updateLabel();
}

void SftpPathField::updateLabel() {
    const QFontMetrics metrics(label_->font());
    // Cuts at the left, so the end of the path stays readable. path_ keeps the full text, and a
    // wider label can show more of it again.
    label_->setText(metrics.elidedText(path_, Qt::ElideLeft, std::max(0, label_->width())));
}

void SftpPathField::startEditing() {
    setCurrentIndex(1);
    // Filled once the field is on screen, as one queued step.
    QTimer::singleShot(0, this, [this] {
        // Editing may have ended before this queued step ran. Filling from path_ also drops any
        // text left from an edit that was cancelled.
        if (!isEditing())
            return;
        field_->setText(path_);
        field_->setFocus(Qt::OtherFocusReason);
    });
}

bool SftpPathField::eventFilter(QObject *watched, QEvent *event) {
    if (watched == field_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        setCurrentIndex(0);
        // Escape stops here, so it does not also close a surrounding dialog. The resize below is
        // only observed and goes on to the label.
        return true;
    }
    if (watched == label_ && event->type() == QEvent::Resize)
        updateLabel();
    return QStackedWidget::eventFilter(watched, event);
}

// -- header ---------------------------------------------------------------------

SftpPaneHeader::SftpPaneHeader(const char *icon, QWidget *parent)
    : QWidget(parent), layout_(new QHBoxLayout(this)),
      up_(makeToolButton("arrow.up", QCoreApplication::translate("SftpPanes", "Up"), this)),
      pathField_(new SftpPathField(this)) {
    setFixedHeight(32);
    layout_->setContentsMargins(10, 0, 10, 0);
    layout_->setSpacing(8);
    auto *iconLabel = makeToolButton(icon, QString(), this);
    iconLabel->setIcon(icons::icon(icon, Color::browserIcon));
    iconLabel->setIconSize(QSize(13, 13));
    iconLabel->setFixedSize(14, 20);
    // A tool button used as a plain picture: mouse events pass through it, so it can't be pressed.
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout_->addWidget(iconLabel);
    layout_->addWidget(up_);
    layout_->addWidget(pathField_, 1);
    connect(up_, &QToolButton::clicked, this, &SftpPaneHeader::upClicked);
    connect(pathField_, &SftpPathField::navigate, this, &SftpPaneHeader::navigate);
}

void SftpPaneHeader::setPath(const QString &path) {
    pathField_->setPath(path);
    up_->setEnabled(path != QLatin1String("/"));
}

// Actions land to the right of the path field, which takes all the spare width, and keep the order
// in which they are added.
void SftpPaneHeader::addAction(QWidget *widget) { layout_->addWidget(widget); }

void SftpPaneHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Half a unit high along the bottom edge, from 31.5 to 32, which is one device pixel at a
    // scale of 2.
    p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), Color::divider.resolve(this));
}

// -- toolbar --------------------------------------------------------------------

namespace {

class ToolbarDivider final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), Color::divider.resolve(this));
    }
};

} // namespace

SftpPaneToolbar::SftpPaneToolbar(QWidget *parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
    setFixedHeight(30);
    layout_->setContentsMargins(10, 0, 10, 0);
    layout_->setSpacing(10);
    // Equal stretches at both ends keep the items centred between them.
    layout_->addStretch(1);
    layout_->addStretch(1);
}

void SftpPaneToolbar::addItem(QWidget *widget) {
    // Inserts just before the last stretch. The first item finds a count of 2 and goes to index 1,
    // the next finds 3 and goes to index 2.
    layout_->insertWidget(layout_->count() - 1, widget, 0, Qt::AlignVCenter);
}

void SftpPaneToolbar::addDivider() {
    auto *line = new ToolbarDivider(this);
    line->setFixedSize(1, 14);
    addItem(line);
}

void SftpPaneToolbar::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), 0.5), Color::divider.resolve(this));
}

// -- spinner --------------------------------------------------------------------

SftpSpinner::SftpSpinner(QWidget *parent) : QWidget(parent) {
    setFixedSize(16, 16);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // 30 degrees every 80 ms makes 12 steps, so a full turn takes 960 ms.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void SftpSpinner::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Color::textSecondary.resolve(this), 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts arcs in sixteenths of a degree, anticlockwise, so the negative start turns the gap
    // clockwise: an angle of 30 starts at -480. The inset of 2 leaves room for the pen's width.
    p.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
}

// The timer runs only between show and hide, so a hidden spinner causes no wakeups. The angle is
// kept, and the next show carries on from it.
void SftpSpinner::showEvent(QShowEvent *) { timer_.start(); }
void SftpSpinner::hideEvent(QHideEvent *) { timer_.stop(); }

} // namespace vendrel
