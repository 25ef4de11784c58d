/*
 * Shows a browser model as one of two stacked pages: a spinner while it is idle or connecting, the
 * panes otherwise. Phase changes, width changes and the narrow layout's side switch can each lead
 * to buildPanes(), which destroys the current panes and makes new ones for the present layout. The
 * split fraction and the chosen side are kept in this view, so they outlive a rebuild. The
 * transfer strip shares the content page's layout but is no part of the panes; refreshStrip() adds
 * and removes it as the history fills and empties.
 */
#include "app/sftp/views/sftp_browser_view.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/views/browser_sheets.h"
#include "app/sftp/views/busy_spinner.h"
#include "app/sftp/views/dual_browser.h"
#include "app/sftp/views/sftp_panes.h"
#include "app/sftp/views/transfer_strip.h"

namespace vendrel {

namespace {

// The narrow layout's bar: the side switch, a line along the bottom.
class SwitchBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), Color::divider.resolve(this));
    }
};

QToolButton *sideButton(const QString &title, const char *symbol, QWidget *parent) {
    auto *b = new QToolButton(parent);
    b->setText(title);
    b->setIcon(icons::icon(QLatin1String(symbol), Color::textPrimary));
    b->setIconSize(QSize(14, 14));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setFont(theme::kitFont(12));
    // The switch can be reached with Tab, but a click on it leaves the keyboard focus where it
    // was.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

} // namespace

// The makers are passed in as functions, so a caller can supply other panes without changing how
// buildPanes() arranges them.
SftpBrowserView::PaneMakers SftpBrowserView::defaultPaneMakers() {
    return {[](SftpBrowserModel &m, QWidget *parent) { return makeSftpLocalPane(m, parent); },
            [](SftpBrowserModel &m, QWidget *parent) { return makeSftpRemotePane(m, parent); }};
}

SftpBrowserView::SftpBrowserView(SftpBrowserModel &model, Preferences &preferences, QWidget *parent,
                                 PaneMakers panes)
    : QWidget(parent), model_(model), preferences_(preferences), makers_(std::move(panes)) {
    setObjectName(QStringLiteral("sftpBrowserView"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    connecting_ = new QWidget(stack_);
    connecting_->setObjectName(QStringLiteral("connecting"));
    {
        auto *v = new QVBoxLayout(connecting_);
        v->addStretch(1);
        auto *spinner = new BusySpinner(20, connecting_);
        auto *label = new QLabel(QCoreApplication::translate("SftpBrowserView", "Connecting\u2026"), connecting_);
        label->setObjectName(QStringLiteral("connectingLabel"));
        label->setFont(theme::kitFont(12));
        v->addWidget(spinner, 0, Qt::AlignHCenter);
        v->addSpacing(6);
        v->addWidget(label, 0, Qt::AlignHCenter);
        v->addStretch(1);
    }
    stack_->addWidget(connecting_);
    styleConnecting();

    content_ = new QWidget(stack_);
    content_->setObjectName(QStringLiteral("browserContent"));
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(0);
    stack_->addWidget(content_);

    // window() is asked when a sheet opens and not here: during construction the view may not be
    // inside its final window yet.
    sheets_ = std::make_unique<SftpBrowserSheets>(model_, [this] { return window(); });

    connect(&model_, &SftpBrowserModel::phaseChanged, this, &SftpBrowserView::refreshPhase);
    connect(&model_, &SftpBrowserModel::historyChanged, this, &SftpBrowserView::refreshStrip);
    // The signals report only later changes, so the model's present phase is read once here. If it
    // is already past connecting, this builds the panes at once.
    refreshPhase();
}

// Defined here because deleting the sheets through their unique_ptr needs the complete type, which
// this file includes.
SftpBrowserView::~SftpBrowserView() = default;

bool SftpBrowserView::showsConnecting() const { return stack_->currentWidget() == connecting_; }

void SftpBrowserView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // the window came back, the view was not shown anew
    QPointer<SftpBrowserView> self(this);
    // Waits for the next turn of the event loop, so connecting and listing do not run inside the
    // show event.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // The phase is read when the timer fires. Only an idle model is connected, so showing the
        // view again during a session keeps that session, while the local listing is reloaded
        // either way.
        if (self->model_.phase().is(SftpPhase::Kind::idle))
            self->model_.connect();
        self->model_.reloadLocal();
    });
}

void SftpBrowserView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // One turn later, never while the layout is being worked out.
    QPointer<SftpBrowserView> self(this);
    // The width is read when the timer fires, so after several quick resizes each pending call
    // sees the latest one, and measured() drops the repeats.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->measured(self->width());
    });
}

// Rebuilds the panes only when the width crosses between the narrow and the wide layout. Within
// one layout the existing widgets just resize and keep their state.
void SftpBrowserView::measured(qreal width) {
    // Has to be read before browserWidth_ changes, or there would be no old layout to compare
    // with.
    const bool wasWide = wide();
    const bool first = !measuredOnce_;
    measuredOnce_ = true;
    // The first measurement is taken even if it equals the initial value.
    if (width == browserWidth_ && !first)
        return;
    browserWidth_ = width;
    if (contentShown_ && wasWide != wide())
        buildPanes();
}

void SftpBrowserView::refreshPhase() {
    // Every phase other than these two shows the content page, so a session that has ended does
    // not bring the spinner back by itself.
    const bool waiting = model_.phase().is(SftpPhase::Kind::idle) || model_.phase().is(SftpPhase::Kind::connecting);
    if (waiting) {
        if (contentShown_) {
            // The panes are built afresh when the spinner goes.
            contentShown_ = false;
            delete panes_;
            panes_ = nullptr;
        }
        stack_->setCurrentWidget(connecting_);
        return;
    }
    // Moving between two phases that both show content keeps the panes, and with them whatever
    // state they hold.
    if (!contentShown_) {
        contentShown_ = true;
        buildPanes();
    }
    stack_->setCurrentWidget(content_);
}

// The side is stored in the wide layout too, where nothing is rebuilt; it takes effect when the
// view next becomes narrow.
void SftpBrowserView::setSingleSide(SingleSide side) {
    if (side == singleSide_)
        return;
    singleSide_ = side;
    if (contentShown_ && !wide())
        buildPanes();
}

// Makes the panes from scratch for the current layout. Deleting panes_ also deletes its children,
// among them the switch bar, its buttons and both panes, so the pointers to them are cleared
// together before new ones are set. Those of the layout not built stay null.
void SftpBrowserView::buildPanes() {
    delete panes_;
    panes_ = nullptr;
    dual_ = nullptr;
    switchBar_ = nullptr;
    localSwitch_ = remoteSwitch_ = nullptr;
    localPane_ = remotePane_ = nullptr;
    if (wide()) {
        // Both panes start without a parent; the DualBrowser constructor adopts them, and they are
        // deleted with it.
        localPane_ = makers_.local(model_, nullptr);
        remotePane_ = makers_.remote(model_, nullptr);
        dual_ = new DualBrowser(
            localPane_, remotePane_, [this] { return splitFraction_; }, [this](qreal f) { splitFraction_ = f; },
            content_);
        panes_ = dual_;
    } else {
        panes_ = new QWidget(content_);
        panes_->setObjectName(QStringLiteral("singleBrowser"));
        auto *v = new QVBoxLayout(panes_);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        auto *bar = new SwitchBar(panes_);
        bar->setObjectName(QStringLiteral("switchBar"));
        bar->setFixedHeight(32);
        auto *h = new QHBoxLayout(bar);
        // The bottom margin of 1 keeps the buttons off the last pixel row, where SwitchBar paints
        // its line.
        h->setContentsMargins(10, 0, 10, 1);
        h->setSpacing(0);
        localSwitch_ = sideButton(QCoreApplication::translate("SftpBrowserView", "Local"), "laptopcomputer", bar);
        localSwitch_->setObjectName(QStringLiteral("localSwitch"));
        remoteSwitch_ = sideButton(QCoreApplication::translate("SftpBrowserView", "Remote"), "network", bar);
        remoteSwitch_->setObjectName(QStringLiteral("remoteSwitch"));
        auto *group = new QButtonGroup(bar);
        group->setExclusive(true);
        group->addButton(localSwitch_);
        group->addButton(remoteSwitch_);
        (singleSide_ == SingleSide::remote ? remoteSwitch_ : localSwitch_)->setChecked(true);
        // The switch is put off by one turn because setSingleSide() rebuilds the panes, which
        // deletes this very button while its clicked signal is still being delivered. A click on
        // the side already chosen ends in that method's early return.
        connect(localSwitch_, &QToolButton::clicked, this, [this] {
            QTimer::singleShot(0, this, [this] { setSingleSide(SingleSide::local); });
        });
        connect(remoteSwitch_, &QToolButton::clicked, this, [this] {
            QTimer::singleShot(0, this, [this] { setSingleSide(SingleSide::remote); });
        });
        styleSwitch();
        h->addWidget(localSwitch_);
        h->addWidget(remoteSwitch_);
        h->addStretch(1);
        switchBar_ = bar;
        v->addWidget(bar);
        // Only the chosen side's pane is made; the pointer to the other one stays null until the
        // user switches or the view becomes wide.
        QWidget *pane = singleSide_ == SingleSide::remote ? makers_.remote(model_, panes_)
                                                           : makers_.local(model_, panes_);
        (singleSide_ == SingleSide::remote ? remotePane_ : localPane_) = pane;
        v->addWidget(pane, 1);
    }
    // Index 0 keeps the panes above a strip that is already there, and the stretch of 1 gives them
    // the height the strip leaves over.
    contentLayout_->insertWidget(0, panes_, 1);
    panes_->show();
    refreshStrip();
}

// Writes the theme's colours into the style sheets as fixed values, so it has to run again after
// each palette change. In the wide layout there are no switch buttons and it does nothing.
void SftpBrowserView::styleSwitch() {
    if (!localSwitch_ || !remoteSwitch_)
        return;
    // One segmented control: two halves sharing a border, the chosen one tinted.
    auto rgba = [this](const Color &c) {
        const QColor q = c.resolve(this);
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(q.red()).arg(q.green()).arg(q.blue()).arg(q.alphaF());
    };
    const QString common =
        QStringLiteral("QToolButton { border: 1px solid %1; padding: 2px 10px; background: transparent; color: %2; }"
                       "QToolButton:checked { background: %3; color: %4; }")
            .arg(rgba(Color::inputBorder), rgba(Color::textSecondary), rgba(Color::accentTint),
                 rgba(Color::textPrimary));
    // The left half drops its right border, so the right half's left border is the one line
    // between them.
    localSwitch_->setStyleSheet(common + QStringLiteral("QToolButton { border-top-left-radius: 5px; "
                                                        "border-bottom-left-radius: 5px; border-right: none; }"));
    remoteSwitch_->setStyleSheet(common + QStringLiteral("QToolButton { border-top-right-radius: 5px; "
                                                         "border-bottom-right-radius: 5px; }"));
}

void SftpBrowserView::styleConnecting() {
    if (auto *label = connecting_->findChild<QLabel *>(QStringLiteral("connectingLabel"))) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, Color::textSecondary.resolve(label));
        label->setPalette(pal);
    }
}

bool SftpBrowserView::event(QEvent *event) {
    // The resolved colours in the style sheet and the label's palette do not follow the theme by
    // themselves.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        styleSwitch();
        styleConnecting();
    }
    return QWidget::event(event);
}

// Brings the strip in line with the history and does nothing if they already agree, so it can be
// called from the history signal and after each rebuild alike.
void SftpBrowserView::refreshStrip() {
    const bool wanted = !model_.history().isEmpty();
    if (wanted && !strip_) {
        strip_ = new TransferStrip(model_, preferences_, content_);
        contentLayout_->addWidget(strip_, 0);
        strip_->show();
    } else if (!wanted && strip_) {
        // Its own Clear button may be what emptied the history.
        strip_->hide();
        // Deletion waits for the event loop, as the strip's own code may still be running. strip_
        // is cleared right away, so a history that fills again before then gets a new strip.
        strip_->deleteLater();
        strip_ = nullptr;
    }
}

} // namespace vendrel
