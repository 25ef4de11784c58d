/*
 * Shows a finished key: its name, up to three lines of the public key, the fingerprint, and
 * buttons to copy, install or export it. The constructor builds everything from a stored copy of
 * the key; after that, resizing refits the public key box and a palette change recolours the parts
 * that carry no text role. Installing goes through openInstallSheet(), while the export sheet is
 * created here directly. KeyReadySheet wraps the panel in a dialog with a Done button and, if
 * there are any, the names of the sessions given to it.
 */
#include "app/keys/key_success_panel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>
#include <QVBoxLayout>

#include "app/common/kit_styles.h"
#include "app/keys/export_key_sheet.h"
#include "app/keys/key_sheet_openers.h"
#include "app/keys/key_sheet_style.h"

namespace vendrel {
namespace {

// One hook for all panels, kept in a function-local static so it is constructed on first use.
KeySuccessPanel::DelayedCall &delayedCall() {
    static KeySuccessPanel::DelayedCall d;
    return d;
}

// An empty hook means a real timer; a set one receives the delay and the call and decides when to
// run it.
void runLater(int ms, std::function<void()> call) {
    if (delayedCall())
        delayedCall()(ms, std::move(call));
    else
        QTimer::singleShot(ms, std::move(call));
}

constexpr int kMaxPublicLines = 3;
constexpr int kPublicLinePadding = 6;

QPushButton *smallButton(const QString &text, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setFont(keysheet::font(11));
    // Return belongs to the sheet's default button, not to a focused one.
    button->setAutoDefault(false);
    return button;
}

} // namespace

void KeySuccessPanel::setDelayedCall(DelayedCall delayed) { delayedCall() = std::move(delayed); }

KeySuccessPanel::KeySuccessPanel(const ManagedKey &key, const QString &title,
                                 std::optional<SavedSession> installTarget, QWidget *parent)
    : QWidget(parent), key_(key), installTarget_(std::move(installTarget)) {
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    auto *headline = new QHBoxLayout;
    headline->setSpacing(6);
    auto *icon = new QLabel(this);
    icon_ = icon;
    // Needs icon_ to be assigned first, as it draws into that label.
    colourIcon();
    headline->addWidget(icon);
    headline->addWidget(keysheet::makeLabel(title, keysheet::headlineFont(), keysheet::TextRole::success, this));
    headline->addStretch(1);
    stack->addLayout(headline);

    stack->addWidget(keysheet::makeLabel(QFileInfo(key_.path).fileName(), keysheet::font(12.5, QFont::Medium),
                                         keysheet::TextRole::primary, this));
    stack->addWidget(keysheet::makeLabel(QCoreApplication::translate("KeySuccessPanel", "Public key — paste into ~/.ssh/authorized_keys:"),
                                         keysheet::font(11), keysheet::TextRole::muted, this, true));

    // The padding and the rounded field around the text are the frame's,
    // so the text itself is cut exactly after its third line.
    publicBox_ = new QFrame(this);
    // The style sheet in colourPublicLine() selects the frame by this name; the two must stay the
    // same.
    publicBox_->setObjectName(QStringLiteral("publicLineBox"));
    auto *boxLayout = new QVBoxLayout(publicBox_);
    boxLayout->setContentsMargins(kPublicLinePadding, kPublicLinePadding, kPublicLinePadding, kPublicLinePadding);
    publicLine_ = new QTextEdit(publicBox_);
    publicLine_->setObjectName(QStringLiteral("publicLine"));
    publicLine_->setReadOnly(true);
    publicLine_->setAcceptRichText(false);
    publicLine_->setPlainText(key_.publicLine);
    publicLine_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A public key is mostly one long run without spaces, which wrapping at words could not break.
    publicLine_->setWordWrapMode(QTextOption::WrapAnywhere);
    // With both scroll bars off, none can take width from the text and change how it wraps.
    publicLine_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    publicLine_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    publicLine_->setFrameShape(QFrame::NoFrame);
    publicLine_->setFont(keysheet::monoFont(10.5));
    // Makes the text start at the very top, so line positions in the document can be used directly
    // as the editor's height in fitPublicLine().
    publicLine_->document()->setDocumentMargin(0);
    // The height is dictated by fitPublicLine(), so the layout may stretch the box sideways only.
    publicLine_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Selectable, but not where the sheet's focus starts.
    publicLine_->setFocusPolicy(Qt::ClickFocus);
    boxLayout->addWidget(publicLine_);
    stack->addWidget(publicBox_);
    colourPublicLine();

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    copyButton_ = smallButton(QCoreApplication::translate("KeySuccessPanel", "Copy Public Key"), this);
    AccentButtonStyle::apply(copyButton_);
    installButton_ = smallButton(QCoreApplication::translate("KeySuccessPanel", "Install on Server…"), this);
    exportButton_ = smallButton(QCoreApplication::translate("KeySuccessPanel", "Export…"), this);
    buttons->addWidget(copyButton_);
    buttons->addWidget(installButton_);
    buttons->addWidget(exportButton_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    connect(copyButton_, &QPushButton::clicked, this, &KeySuccessPanel::copyPublicKey);
    connect(installButton_, &QPushButton::clicked, this, &KeySuccessPanel::openInstall);
    connect(exportButton_, &QPushButton::clicked, this, &KeySuccessPanel::openExport);

    auto *fingerprint = keysheet::makeLabel(key_.fingerprint, keysheet::monoFont(10.5), keysheet::TextRole::faint, this);
    fingerprint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(fingerprint);
    // Gives the box a height before it is first shown; the font and margin set above must already
    // be in place for the measurement.
    fitPublicLine();
}

void KeySuccessPanel::copyPublicKey() {
    QClipboard *clipboard = QApplication::clipboard();
    clipboard->clear();
    // Copies the whole line, including whatever the three-line box cuts off.
    clipboard->setText(key_.publicLine);
    copied_ = true;
    refreshCopyButton();
    // The delayed call can outlive the panel, for instance when the sheet is closed first; the
    // guarded pointer is then null and nothing is touched. The test of copied_ makes a reset that
    // follows another one do nothing.
    QPointer<KeySuccessPanel> self(this);
    runLater(kCopiedMs, [self] {
        if (self && self->copied_) {
            self->copied_ = false;
            self->refreshCopyButton();
        }
    });
}

void KeySuccessPanel::refreshCopyButton() {
    copyButton_->setText(copied_ ? QCoreApplication::translate("KeySuccessPanel", "Copied") : QCoreApplication::translate("KeySuccessPanel", "Copy Public Key"));
}

void KeySuccessPanel::openInstall() {
    // window() is the enclosing sheet, so the install sheet is asked to open over that and not
    // over the panel. installTarget_ may be empty.
    openInstallSheet(InstallSheetRequest{window(), key_, installTarget_});
}

void KeySuccessPanel::openExport() {
    // Further clicks do nothing while an export sheet is held, so two cannot lie over each other.
    if (exportSheet_)
        return;
    exportSheet_ = new ExportKeySheet(key_, window());
    exportSheet_->setAttribute(Qt::WA_DeleteOnClose);
    // Does not block; the sheet deletes itself when it is closed.
    exportSheet_->open();
}

// Counts lines as wrapped, not as line breaks, so the result relies on the layout made by
// fitPublicLine(). A key wrapped onto five lines gives 3, one on two lines gives 2.
int KeySuccessPanel::shownPublicLines() const {
    QTextDocument *doc = publicLine_->document();
    int lines = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines += b.layout() ? b.layout()->lineCount() : 0;
    return qMin(lines, kMaxPublicLines);
}

void KeySuccessPanel::fitPublicLine() {
    QTextDocument *doc = publicLine_->document();
    // Zero or less means the box has no usable width yet. The fallback is then 450 - 2 * 18 - 2 *
    // 6 = 402, so the first height is already close to the final one.
    const int width = publicLine_->viewport()->width();
    // Before the first layout: the sheet's width less its margins and the
    // padding.
    doc->setTextWidth(width > 0 ? width : KeySheet::kWidth - 2 * KeySheet::kMargin - 2 * kPublicLinePadding);
    doc->documentLayout()->documentSize(); // lays the text out
    // The bottom of the last line shown.
    qreal bottom = QFontMetricsF(publicLine_->font()).lineSpacing();
    int seen = 0;
    // seen runs on across blocks, so the limit of three holds for the whole text and not for each
    // paragraph.
    for (QTextBlock b = doc->begin(); b.isValid() && seen < kMaxPublicLines; b = b.next()) {
        QTextLayout *layout = b.layout();
        // Line rectangles are relative to their block; adding the block's position gives the
        // bottom within the document.
        const QPointF origin = layout->position();
        for (int i = 0; i < layout->lineCount() && seen < kMaxPublicLines; ++i, ++seen)
            bottom = origin.y() + layout->lineAt(i).rect().bottom();
    }
    // Rounded up so the last line keeps its lowest pixels: three lines of 12.4 end at 37.2 and
    // give 38.
    publicLine_->setFixedHeight(qCeil(bottom));
}

void KeySuccessPanel::colourPublicLine() {
    // Style sheets also reach child widgets, and QTextEdit is itself a QFrame; selecting by name
    // keeps the background and rounding on the outer box. The editor is made transparent below so
    // that this background shows through.
    publicBox_->setStyleSheet(QStringLiteral("QFrame#publicLineBox { background: %1; border-radius: 6px; }")
                                  .arg(keysheet::fieldBackground(this).name()));
    publicLine_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; color: %1; }")
                                   .arg(keysheet::mutedText(this).name()));
}

void KeySuccessPanel::colourIcon() {
    icon_->setPixmap(keysheet::symbol(QStringLiteral("checkmark.circle.fill"), keysheet::successGreen(this), 16));
}

void KeySuccessPanel::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Covers just the icon's pixmap and the styled box; the panel's labels carry roles and are
    // recoloured by the enclosing KeySheet. The flag ignores palette changes that setting the
    // style sheets may cause.
    if (event->type() == QEvent::PaletteChange && !recolouring_) {
        recolouring_ = true;
        colourPublicLine();
        colourIcon();
        recolouring_ = false;
    }
}

void KeySuccessPanel::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new width wraps the key differently, so the height has to be measured again.
    fitPublicLine();
}

KeyReadySheet::KeyReadySheet(const ManagedKey &key, const QStringList &sessions, QWidget *parent)
    : KeySheet(parent) {
    setWindowTitle(QCoreApplication::translate("KeyReadySheet", "Key ready"));
    // No install target is passed, so an install request from this sheet names no server
    // beforehand.
    panel_ = new KeySuccessPanel(key, QCoreApplication::translate("KeyReadySheet", "Key ready"), std::nullopt, this);
    content()->addWidget(panel_);
    // With no sessions the line is left out entirely; with "a" and "b" it reads "Used by a, b".
    if (!sessions.isEmpty()) {
        usedBy_ = keysheet::makeLabel(QCoreApplication::translate("KeyReadySheet", "Used by %1")
                                          .arg(sessions.join(QStringLiteral(", "))),
                                      keysheet::font(11), keysheet::TextRole::muted, this, true);
        content()->addWidget(usedBy_);
    }
    done_ = addButton(QCoreApplication::translate("KeyReadySheet", "Done"));
    setDefaultButton(done_);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    // Comes after all content and the button are added, since it measures what is there at this
    // moment.
    fitHeight();
}

} // namespace vendrel
