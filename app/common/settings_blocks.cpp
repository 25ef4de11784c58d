/*
 * Builds the settings cards and the rows that go inside them. A card is a header over a rounded
 * body; its fold state lives in an outside binding, which header clicks and the chevron write and
 * refresh turns into visibility and arrow. The toggle grid treats its bindings the same way,
 * writing on a toggle and reading in refresh. Text colours are fixed into the child widgets'
 * palettes at construction, so the blocks with text set them again in changeEvent, whereas the
 * card body and the separator resolve theirs while painting.
 */
#include "app/common/settings_blocks.h"

#include <QCoreApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/settings_wrap_layout.h"
#include "app/common/theme.h"

namespace vendrel {
namespace {

// Shared by rows, hints and separators, so that their leading edges line up.
constexpr int kInset = 14;

// Covers the roles that labels, check boxes and tool buttons draw their text with. The callers
// pass a child, so the PaletteChange this causes goes to the child and does not re-enter the
// changeEvent that called it.
void setTextColour(QWidget *w, const QColor &colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::ButtonText, colour);
    w->setPalette(p);
}

// Data texts (names, paths) are shown as they are, never as rich text.
QLabel *plainLabel(const QString &text, qreal size, QFont::Weight weight = QFont::Normal) {
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(theme::kitFont(size, weight));
    return label;
}

// A one-line label that, when its row gives it less than its text needs,
// ends in "…" and shows the whole text as a tooltip (instead of cutting
// the glyphs off at the edge). text() stays the whole text.
class CellLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override {
        const QRect area = contentsRect();
        // Text that fits is left to QLabel. Otherwise the label paints itself, in the font and
        // foreground role QLabel would use, so both cases look alike: a text 120 wide in an area
        // of 80 is elided to 80.
        if (fontMetrics().horizontalAdvance(text()) <= area.width())
            return QLabel::paintEvent(event);
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(foregroundRole()));
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        // The empty string takes the tooltip away again once the label has grown wide enough.
        setToolTip(fontMetrics().horizontalAdvance(text()) > contentsRect().width() ? text() : QString());
    }
};

bool isThemeEvent(const QEvent *event) {
    return event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
           event->type() == QEvent::StyleChange;
}

// The card's rounded body: fill and a 0.5 stroke inside the edge.
class CardBody : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        p.setPen(QPen(Color::cardBorder.resolve(this), 0.5));
        p.setBrush(Color::cardBackground.resolve(this));
        p.drawRoundedRect(r, 12, 12);
    }
};

} // namespace

// ---------------------------------------------------------------- SettingsCard

SettingsCard::SettingsCard(const QString &title, const QString &symbol, QWidget *parent)
    : QWidget(parent), header_(new QWidget), icon_(new QLabel), title_(plainLabel(title, 12.5, QFont::DemiBold)),
      body_(new CardBody), bodyLayout_(new QVBoxLayout(body_)), symbol_(symbol) {
    QFont titleFont = title_->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.1);
    title_->setFont(titleFont);

    auto *headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    headerLayout->addWidget(icon_);
    headerLayout->addWidget(title_);
    headerLayout->addStretch(1);
    // The labels cover parts of the header and receive the clicks made on them, so all three are
    // watched, not just the header.
    header_->installEventFilter(this);
    title_->installEventFilter(this);
    icon_->installEventFilter(this);

    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(0);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(header_);
    layout->addWidget(body_);
    applyTheme();
}

void SettingsCard::setCollapsedBinding(BoolBinding collapsed) {
    collapsed_ = std::move(collapsed);
    // The chevron is made on the first usable binding and kept for later ones, so a card that
    // cannot fold shows none.
    if (collapsed_ && !chevron_) {
        chevron_ = new QToolButton(header_);
        chevron_->setAutoRaise(true);
        chevron_->setObjectName(QStringLiteral("chevron"));
        chevron_->setFocusPolicy(Qt::StrongFocus);
        static_cast<QHBoxLayout *>(header_->layout())->insertWidget(0, chevron_);
        // clicked carries no modifier keys, so they are asked of the application; Alt then works
        // on the chevron as it does on the header.
        connect(chevron_, &QToolButton::clicked, this,
                [this] { headerClicked(QGuiApplication::keyboardModifiers()); });
        // The constructor coloured the header before the chevron existed, so it gets its colour
        // now.
        applyTheme();
    }
    refresh();
}

void SettingsCard::setToggleAll(std::function<void()> toggleAll) { toggleAll_ = std::move(toggleAll); }

// A card without a binding counts as open.
bool SettingsCard::isFolded() const { return collapsed_ && collapsed_.get(); }

// Reads the binding afresh each time and keeps no copy of the state, so it can be called at any
// moment to bring body and chevron in line with it.
void SettingsCard::refresh() {
    const bool folded = isFolded();
    body_->setVisible(!folded);
    if (chevron_) {
        chevron_->setArrowType(folded ? Qt::RightArrow : Qt::DownArrow);
        chevron_->setToolTip(folded ? QCoreApplication::translate("SettingsCard", "Show") : QCoreApplication::translate("SettingsCard", "Hide"));
    }
}

void SettingsCard::addRow(QWidget *row) { bodyLayout_->addWidget(row); }

void SettingsCard::headerClicked(Qt::KeyboardModifiers modifiers) {
    // With Alt and a callback, only the callback runs and this card's own value is not flipped
    // here; the refresh below picks up whatever the callback changed. Alt without a callback acts
    // as a plain click: a value of false becomes true, the body hides and the arrow points right.
    if ((modifiers & Qt::AltModifier) && toggleAll_) {
        toggleAll_();
    } else if (collapsed_) {
        collapsed_.set(!collapsed_.get());
    }
    refresh();
}

bool SettingsCard::eventFilter(QObject *watched, QEvent *event) {
    if ((watched == header_ || watched == title_ || watched == icon_) &&
        event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A card with neither a binding nor a callback lets the click pass on.
        if (mouse->button() == Qt::LeftButton && (collapsed_ || toggleAll_)) {
            headerClicked(mouse->modifiers());
            // Consuming the release matters: left alone, one made on the title or icon would
            // travel up to the header, which is filtered as well, and flip the card back.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsCard::changeEvent(QEvent *event) {
    if (isThemeEvent(event))
        applyTheme();
    QWidget::changeEvent(event);
}

void SettingsCard::applyTheme() {
    const QColor colour = Color::sidebarIcon.resolve(this);
    setTextColour(title_, colour);
    // The pixmap has its colour drawn in, unlike an icon that resolves it at paint time, so it
    // must be rendered again for every theme change.
    icon_->setPixmap(icons::pixmap(symbol_, colour, 13));
    if (chevron_)
        setTextColour(chevron_, colour);
}

// ---------------------------------------------------------------- rows

SettingsRow::SettingsRow(const QString &label, QWidget *content, QWidget *parent)
    : QWidget(parent), label_(plainLabel(label, 12.5)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kInset, 0, kInset, 0);
    layout->setSpacing(10);
    // The stretch gives the label all spare width, which pushes the content to the trailing edge.
    layout->addWidget(label_, 1);
    if (content) {
        layout->addWidget(content);
        // A control without text of its own (a switch, a picker) is named
        // by its row, so a screen reader says what it is.
        if (content->accessibleName().isEmpty())
            content->setAccessibleName(label);
    }
    setMinimumHeight(43);
    setTextColour(label_, Color::textPrimary.resolve(this));
}

void SettingsRow::changeEvent(QEvent *event) {
    // The label's palette holds a colour already resolved for the old appearance, so it is
    // resolved anew.
    if (isThemeEvent(event))
        setTextColour(label_, Color::textPrimary.resolve(this));
    QWidget::changeEvent(event);
}

SettingsCell::SettingsCell(const QString &label, QWidget *content, QWidget *parent)
    : QWidget(parent), label_(new CellLabel(label)) {
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(theme::kitFont(11));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // CellLabel measures and elides its text as a single line, so wrapping must stay off.
    label_->setWordWrap(false);
    layout->addWidget(label_, 0, Qt::AlignLeft);
    if (content)
        layout->addWidget(content);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTextColour(label_, Color::textSecondary.resolve(this));
}

void SettingsCell::changeEvent(QEvent *event) {
    if (isThemeEvent(event))
        setTextColour(label_, Color::textSecondary.resolve(this));
    QWidget::changeEvent(event);
}

SettingsVRow::SettingsVRow(const QString &label, QWidget *content, QWidget *parent)
    : QWidget(parent), label_(plainLabel(label, 12.5)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInset, 10, kInset, 10);
    layout->setSpacing(8);
    layout->addWidget(label_, 0, Qt::AlignLeft);
    if (content)
        layout->addWidget(content);
    setTextColour(label_, Color::textPrimary.resolve(this));
}

void SettingsVRow::changeEvent(QEvent *event) {
    if (isThemeEvent(event))
        setTextColour(label_, Color::textPrimary.resolve(this));
    QWidget::changeEvent(event);
}

SettingsPairRow::SettingsPairRow(QWidget *left, QWidget *right, QWidget *parent) : QWidget(parent) {
    // Too narrow for both halves, `right` goes under `left`.
    auto *layout = new SettingsWrapLayout(this, 2, 16, 9);
    layout->setContentsMargins(kInset, 9, kInset, 9);
    layout->addWidget(left);
    if (right)
        layout->addWidget(right);
    else
        layout->setAlignment(left, Qt::AlignLeft); // its natural width at the leading edge
}

SettingsHint::SettingsHint(const QString &text, bool warning, QWidget *parent)
    : QWidget(parent), label_(plainLabel(text, 11)), warning_(warning) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInset, 6, kInset, 10);
    layout->setSpacing(0);
    label_->setWordWrap(true);
    layout->addWidget(label_);
    // The warning orange is looked up by appearance, the secondary grey by widget; both are fixed
    // colours once set, which is why changeEvent repeats this choice.
    setTextColour(label_, warning_ ? theme::systemOrange(drawingAppearance(this)) : Color::textSecondary.resolve(this));
}

void SettingsHint::changeEvent(QEvent *event) {
    if (isThemeEvent(event))
        setTextColour(label_, warning_ ? theme::systemOrange(drawingAppearance(this)) : Color::textSecondary.resolve(this));
    QWidget::changeEvent(event);
}

SettingsSeparator::SettingsSeparator(QWidget *parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsSeparator::paintLine(QPainter &painter, const QWidget *widget, qreal y) {
    // Inset at the leading edge only: on a widget 300 wide the line starts at 14 and is 286 long,
    // reaching the trailing edge.
    painter.fillRect(QRectF(kInset, y, widget->width() - kInset, 0.5), Color::hairline.resolve(widget));
}

void SettingsSeparator::paintEvent(QPaintEvent *) {
    QPainter p(this);
    paintLine(p, this, 0);
}

// ---------------------------------------------------------------- toggle grid

SettingsToggleGrid::SettingsToggleGrid(QList<Item> items, QWidget *parent) : QWidget(parent), items_(std::move(items)) {
    // Two columns while every label fits its half, else one.
    auto *grid = new SettingsWrapLayout(this, 2, 16, 8);
    grid->setContentsMargins(kInset, 10, kInset, 10);
    // One box is appended per item, in the same order, so refresh can pair boxes_ and items_ by
    // index.
    for (qsizetype i = 0; i < items_.size(); i++) {
        // A checkbox reads "&" as a mnemonic mark; labels are shown as written.
        auto *box = new QCheckBox(QString(items_[i].label).replace(QLatin1Char('&'), QLatin1String("&&")));
        box->setObjectName(items_[i].id);
        box->setFont(theme::kitFont(11.5));
        setTextColour(box, Color::textPrimary.resolve(this));
        const BoolBinding on = items_[i].on;
        // The lambda holds its own copy of the binding. A value equal to the stored one is not
        // written again, and a box without a binding can be ticked but stores nothing.
        connect(box, &QCheckBox::toggled, this, [on](bool checked) {
            if (on && on.get() != checked)
                on.set(checked);
        });
        grid->addWidget(box);
        grid->setAlignment(box, Qt::AlignLeft | Qt::AlignVCenter);
        boxes_.append(box);
    }
    // Only now do the boxes take their initial state from the bindings.
    refresh();
}

void SettingsToggleGrid::refresh() {
    for (qsizetype i = 0; i < items_.size(); i++) {
        if (items_[i].on) {
            // setChecked would emit toggled and run the handler that writes to the binding; while
            // blocked, reading a value into the box cannot cause a write. The block ends with each
            // item.
            QSignalBlocker block(boxes_[i]);
            boxes_[i]->setChecked(items_[i].on.get());
        }
    }
}

// Looks for the item id stored as the object name. The first match wins if an id occurs twice, and
// an unknown id gives null, which the caller must check.
QCheckBox *SettingsToggleGrid::checkBox(const QString &id) const {
    for (QCheckBox *box : boxes_)
        if (box->objectName() == id)
            return box;
    return nullptr;
}

void SettingsToggleGrid::changeEvent(QEvent *event) {
    if (isThemeEvent(event))
        for (QCheckBox *box : boxes_)
            setTextColour(box, Color::textPrimary.resolve(this));
    QWidget::changeEvent(event);
}

} // namespace vendrel
