/*
 * Shows a sidebar of entries beside the page of the selected one. The selection lives in the
 * caller's binding as an id, and update() brings the screen in line with it: it marks the rows and
 * swaps the page if the id changed. Clicks, arrow keys, preference changes and showing the widget
 * all lead there. rebuildSidebar() makes the rows anew when the entries, the narrow rail mode or
 * the palette change, then calls update() to mark them.
 */
#include "app/settings/settings_nav_layout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/settings/settings_look.h"
#include "core/settings/preferences.h"

namespace vendrel {
namespace {

// A filled block of one theme colour (the separator lines).
class Hairline : public QWidget {
public:
    Hairline(QWidget *parent, qreal width, qreal height) : QWidget(parent), w_(width), h_(height) {
        // Widget sizes are whole numbers, so a 20 by 0.5 line gets a 20 by 1 widget, and
        // paintEvent() fills just the upper half unit of it.
        setFixedSize(qMax(1, qCeil(width)), qMax(1, qCeil(height)));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, w_, h_), settingslook::separator(this));
    }

private:
    qreal w_;
    qreal h_;
};

// The vertical line between sidebar and page: 0.5 wide, full height.
class VerticalLine : public QWidget {
public:
    explicit VerticalLine(QWidget *parent) : QWidget(parent) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 0, 0.5, height()), settingslook::separator(this));
    }
};

// A plain child widget does not paint its own background, so the palette colour needs
// autoFillBackground to show. The palette is copied first to keep its other roles.
void fill(QWidget *w, const QColor &colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

} // namespace

// ---------------------------------------------------------------- side row

SettingsSideRow::SettingsSideRow(SettingsNavItem item, bool rail, QWidget *parent)
    : QAbstractButton(parent), item_(std::move(item)), rail_(rail) {
    setObjectName(item_.id);
    setFocusPolicy(Qt::NoFocus); // the sidebar takes the keys
    setCursor(Qt::PointingHandCursor);
    // The rail paints no title, so the tooltip carries it there.
    setToolTip(rail_ ? item_.title : QString());
    setAccessibleName(item_.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsSideRow::setSelected(bool selected) {
    if (selected_ != selected) {
        selected_ = selected;
        QWidget::update();
    }
}

QSize SettingsSideRow::sizeHint() const {
    const QFontMetricsF m(settingslook::font(12));
    // The taller of text and icon frame sets the height. In the rail, with a font no taller than
    // 20, that is 20 + 9 = 29; in the full sidebar a 16-high font gives 16 + 9 = 25.
    const qreal content = qMax<qreal>(m.height(), rail_ ? 20 : 14);
    const qreal padding = rail_ ? 4 + 5 : 4.5 + 4.5;
    return {rail_ ? 40 : 170, qCeil(content + padding)};
}

void SettingsSideRow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, settingslook::selectionFill(this));
    }
    const qreal iconSize = rail_ ? 13 : 11;
    const qreal frame = rail_ ? 20 : 14;
    // frame is a qreal, so the halving keeps fractions. A rail row 40 wide puts the 20-wide frame
    // at 10.
    const qreal left = rail_ ? (width() - frame) / 2 : 6;
    const QColor iconColour = selected_ ? settingslook::accent(this) : settingslook::textFaint(this);
    const QIcon icon = settingslook::symbol(item_.symbol, iconColour);
    const QRectF iconRect(left + (frame - iconSize) / 2, (height() - iconSize) / 2, iconSize, iconSize);
    icon.paint(&p, iconRect.toAlignedRect());
    if (!rail_) {
        p.setFont(settingslook::font(12));
        p.setPen(selected_ ? settingslook::textPrimary(this) : settingslook::textSecondary(this));
        // The title starts 6 after the icon frame and stops 6 before the edge: in a row 170 wide
        // it starts at 6 + 14 + 6 = 26 and has 170 - 26 - 6 = 138 to fit in before it is elided.
        const QRectF textRect(left + frame + 6, 0, width() - (left + frame + 6) - 6, height());
        const QString shown = p.fontMetrics().elidedText(item_.title, Qt::ElideRight, int(textRect.width()));
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}

// ---------------------------------------------------------------- layout

StringBinding SettingsNavLayout::preferenceSelection(Preferences &preferences, const QString &key) {
    // The binding holds a pointer, so the preferences must outlive every copy of it.
    Preferences *prefs = &preferences;
    return {[prefs, key] { return prefs->stringValue(key); }, [prefs, key](QString id) { prefs->setString(key, id); }};
}

void SettingsNavLayout::followPreference(Preferences &preferences, const QString &key) {
    preferences.watch(key, this, [this] { update(); });
}

SettingsNavLayout::SettingsNavLayout(StringBinding selection, ContentFactory content, QWidget *parent)
    : QWidget(parent), selection_(std::move(selection)), factory_(std::move(content)),
      sidebar_(new QScrollArea(this)), line_(new VerticalLine(this)), page_(new QScrollArea(this)) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(sidebar_);
    row->addWidget(line_);
    row->addWidget(page_, 1);

    sidebar_->setObjectName(QStringLiteral("sidebar"));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setWidgetResizable(true);
    sidebar_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_->setFocusPolicy(Qt::StrongFocus);
    // A slim bar, so the 52-wide rail keeps room for its icons.
    sidebar_->verticalScrollBar()->setFixedWidth(6);
    // The rows take no focus, so arrow keys arrive at the scroll area, where eventFilter() sees
    // them before it would scroll.
    sidebar_->installEventFilter(this);
    page_->setObjectName(QStringLiteral("page"));
    page_->setFrameShape(QFrame::NoFrame);
    page_->setWidgetResizable(true);
    page_->setFocusPolicy(Qt::NoFocus);
    applyTheme();
    rebuildSidebar();
}

QWidget *SettingsNavLayout::sidebar() const { return sidebar_; }

void SettingsNavLayout::setItems(QList<SettingsNavItem> items) {
    // Callers may set the entries after every edit; an equal list leaves the rows and the page
    // alone.
    if (items == items_)
        return;
    items_ = std::move(items);
    rebuildSidebar();
    update();
}

qsizetype SettingsNavLayout::selectedIndex() const {
    // A missing binding reads as an empty id. The index refers to items_, not to the order of the
    // rows in the sidebar.
    return settingsnav::selectedIndex(items_, selection_ ? selection_.get() : QString());
}

std::optional<SettingsNavItem> SettingsNavLayout::selectedItem() const {
    const qsizetype i = selectedIndex();
    if (i < 0)
        return std::nullopt;
    return items_[i];
}

void SettingsNavLayout::choose(const QString &id) {
    if (selection_)
        selection_.set(id);
    update(); // also when the stored value was already `id`
}

void SettingsNavLayout::rebuildSidebar() {
    // These lists point into the old body, which is deleted below, so they are emptied first.
    rows_.clear();
    headers_.clear();
    // A new body each time: the old one with its rows goes as a whole.
    auto *body = new QWidget;
    fill(body, settingslook::cardFill());
    auto *stack = new QVBoxLayout(body);
    const int side = rail_ ? 6 : 7;
    stack->setContentsMargins(side, 6, side, 10);
    stack->setSpacing(2);
    const Qt::Alignment align = rail_ ? Qt::AlignHCenter : Qt::Alignment();
    for (const SettingsNavSection &section : settingsnav::sections(items_)) {
        // The rail has no room for group titles, so a short line stands in for each one.
        if (rail_) {
            auto *holder = new QWidget(body);
            auto *h = new QVBoxLayout(holder);
            h->setContentsMargins(0, 6, 0, 6);
            h->addWidget(new Hairline(holder, 20, 0.5), 0, Qt::AlignHCenter);
            stack->addWidget(holder, 0, align);
            headers_.append(holder);
        } else {
            auto *title = new QLabel(settingsnav::title(section.group), body);
            title->setTextFormat(Qt::PlainText);
            QFont f = settingslook::font(9.5, QFont::DemiBold);
            f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            title->setFont(f);
            title->setContentsMargins(8, 12, 8, 3);
            QPalette p = title->palette();
            p.setColor(QPalette::WindowText, settingslook::sidebarHeader());
            title->setPalette(p);
            stack->addWidget(title);
            headers_.append(title);
        }
        for (const SettingsNavItem &item : section.items) {
            auto *r = new SettingsSideRow(item, rail_, body);
            connect(r, &QAbstractButton::clicked, this, [this, id = item.id] { choose(id); });
            stack->addWidget(r);
            rows_.append(r);
        }
    }
    stack->addStretch(1);
    const int width = rail_ ? kRailWidth : kSidebarWidth;
    sidebar_->setFixedWidth(width);
    delete sidebar_->takeWidget();
    sidebar_->setWidget(body);
    // The new rows start unselected; this marks the current one and keeps the page if its entry is
    // unchanged.
    update();
}

// This hides QWidget::update(): on the layout it syncs rows and page with the selection and does
// not ask for a repaint.
void SettingsNavLayout::update() {
    const std::optional<SettingsNavItem> selected = selectedItem();
    for (SettingsSideRow *r : rows_)
        r->setSelected(selected && r->item().id == selected->id);
    const QString id = selected ? selected->id : QString();
    // The page stays while its entry stays selected.
    if (content_ && id == contentId_)
        return;
    // The old page may be the sender of what led here: it goes one turn later.
    if (QWidget *old = page_->takeWidget())
        old->deleteLater();
    content_ = nullptr;
    contentId_ = id;
    // With no selection or no factory the page area stays empty.
    if (!selected || !factory_)
        return;
    auto *padded = new QWidget;
    auto *v = new QVBoxLayout(padded);
    v->setContentsMargins(16, 16, 16, 16);
    QWidget *content = factory_(*selected);
    if (content)
        v->addWidget(content);
    // The stretch takes the spare height, so short content stays at the top.
    v->addStretch(1);
    // QScrollArea needs the widget's layout in place before setWidget(), or the widget would not
    // become visible.
    page_->setWidget(padded);
    content_ = content;
}

void SettingsNavLayout::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The layout's own width is tested, not the sidebar's, which the rebuild itself changes.
    // Resizes that stay on one side of the limit rebuild nothing.
    const bool rail = width() < kRailBelow;
    if (rail != rail_) {
        rail_ = rail;
        rebuildSidebar();
    }
}

void SettingsNavLayout::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The binding may have changed while the widget was hidden, so the selection is read again.
    update();
}

bool SettingsNavLayout::eventFilter(QObject *watched, QEvent *event) {
    if (watched == sidebar_ && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && key->modifiers() == Qt::NoModifier &&
            !rows_.isEmpty()) {
            // Sidebar order, which groups the entries.
            const std::optional<SettingsNavItem> selected = selectedItem();
            // With nothing selected, counting starts from the first row: Up picks row 0 and Down
            // picks row 1, if there is one.
            qsizetype at = 0;
            for (qsizetype i = 0; i < rows_.size(); ++i)
                if (selected && rows_[i]->item().id == selected->id)
                    at = i;
            // The ends do not wrap: with 5 rows and row 4 selected, Down gives 5, bounded back to
            // 4, and nothing is chosen.
            const qsizetype next = qBound<qsizetype>(0, at + (key->key() == Qt::Key_Down ? 1 : -1), rows_.size() - 1);
            if (next != at || !selected)
                choose(rows_[next]->item().id);
            sidebar_->ensureWidgetVisible(rows_[next]);
            // The key is consumed even at the ends, so the scroll area does not scroll on it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SettingsNavLayout::changeEvent(QEvent *event) {
    // The header labels and the sidebar body hold colours fixed when they were made, so they are
    // rebuilt. applyTheme() sets palettes on child widgets, which does not send this event back to
    // the layout.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        applyTheme();
        rebuildSidebar();
    }
    QWidget::changeEvent(event);
}

void SettingsNavLayout::applyTheme() {
    fill(sidebar_, settingslook::cardFill());
    // The viewport is a separate widget covering the scroll area's inside, so it needs the colour
    // as well.
    fill(sidebar_->viewport(), settingslook::cardFill());
}

} // namespace vendrel
