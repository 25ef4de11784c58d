#include "app/snippets/snippet_editor_sheet.h"

#include <algorithm>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/common/theme.h"
#include "app/snippets/model/snippet_files.h"
#include "app/snippets/snippet_look.h"
#include "app/terminal/command_input.h"

namespace vendrel {

namespace {


QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// The session list grows with its rows up to its cap, then scrolls.
class SessionScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const int inner = widget() ? widget()->sizeHint().height() : 0;
        return {QScrollArea::sizeHint().width(), std::min(inner + 2 * frameWidth(), maximumHeight())};
    }
};

} // namespace

SnippetEditorSheet::SnippetEditorSheet(std::optional<Snippet> snippet, QList<SavedSession> sessions,
                                       OnSave onSave, QWidget *parent)
    : QDialog(parent), snippet_(std::move(snippet)), onSave_(std::move(onSave)) {
    setWindowModality(Qt::WindowModal);
    const QString title = snippet_ ? QCoreApplication::translate("SnippetEditorSheet", "Edit Snippet") : QCoreApplication::translate("SnippetEditorSheet", "New Snippet");
    setWindowTitle(title);
    setFixedWidth(kWidth);
    snippetlook::paintContentBackground(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    title_ = new snippetlook::TintedLabel(title, Color::textPrimary, snippetlook::headlineFont());
    layout->addWidget(title_);

    auto *nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    nameBlock->addWidget(new snippetlook::TintedLabel(QCoreApplication::translate("SnippetEditorSheet", "Name"), Color::textPrimary, snippetlook::font(12.5)));
    name_ = new QLineEdit;
    name_->setAccessibleName(QCoreApplication::translate("SnippetEditorSheet", "Name"));
    nameBlock->addWidget(name_);
    layout->addLayout(nameBlock);

    auto *commandBlock = new QVBoxLayout;
    commandBlock->setSpacing(4);
    commandBlock->addWidget(new snippetlook::TintedLabel(QCoreApplication::translate("SnippetEditorSheet", "Command"), Color::textPrimary, snippetlook::font(12.5)));
    command_ = new CommandInput(StringBinding{[this] { return text_; }, [this](QString v) { text_ = std::move(v); }},
                                true);
    command_->textView()->setFrameShape(QFrame::NoFrame);
    command_->textView()->setAccessibleName(QCoreApplication::translate("SnippetEditorSheet", "Command"));
    command_->setMinimumHeight(kCommandMinHeight);
    commandBlock->addWidget(new snippetlook::FramedBox(command_));
    help_ = new snippetlook::TintedLabel(
        QCoreApplication::translate("SnippetEditorSheet", "Use {host} {user} {port} {session} {date} {time} {timestamp} for values from the session, "
           "{{name}} to ask when sending, {{name?}} to ask optionally."),
        Color::textSecondary, snippetlook::captionFont());
    help_->setWordWrap(true);
    commandBlock->addWidget(help_);
    layout->addLayout(commandBlock);

    scope_ = new QCheckBox(QCoreApplication::translate("SnippetEditorSheet", "Show only for these sessions"));
    layout->addWidget(scope_);

    auto *inner = new QWidget;
    auto *innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(8, 6, 8, 6);
    innerLayout->setSpacing(4);
    for (const SavedSession &session : sessions) {
        auto *box = new QCheckBox(session.name);
        box->setObjectName(idText(session.id));
        const QUuid id = session.id;
        connect(box, &QCheckBox::toggled, this, [this, id](bool on) {
            if (on)
                selected_.insert(id);
            else
                selected_.remove(id);
            updateSave();
        });
        innerLayout->addWidget(box);
        boxes_.insert(id, box);
    }
    innerLayout->addStretch(1);
    sessionList_ = new SessionScroll;
    sessionList_->setWidget(inner);
    sessionList_->setWidgetResizable(true);
    sessionList_->setFrameShape(QFrame::NoFrame);
    sessionList_->setMaximumHeight(kSessionListMaxHeight - 2);
    sessionList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    sessionList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sessionFrame_ = new snippetlook::FramedBox(sessionList_);
    sessionFrame_->setMaximumHeight(kSessionListMaxHeight);
    sessionFrame_->setVisible(false);
    layout->addWidget(sessionFrame_);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QCoreApplication::translate("SnippetEditorSheet", "Cancel"));
    cancel_->setAutoDefault(false);
    save_ = new QPushButton(QCoreApplication::translate("SnippetEditorSheet", "Save"));
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &SnippetEditorSheet::save);
    connect(name_, &QLineEdit::textChanged, this, &SnippetEditorSheet::updateSave);
    connect(scope_, &QCheckBox::toggled, this, [this](bool on) {
        sessionFrame_->setVisible(on);
        updateSave();
        adjustSize();
    });

    if (snippet_) {
        name_->setText(snippet_->name);
        text_ = snippet_->text;
        command_->refresh();
        // Ids of sessions deleted since stay selected without a checkbox.
        if (snippet_->sessionIDs) {
            for (const QUuid &id : *snippet_->sessionIDs) {
                selected_.insert(id);
                if (QCheckBox *box = boxes_.value(id))
                    box->setChecked(true);
            }
            scope_->setChecked(true);
        }
    }
    name_->setFocus();
    updateSave();
}

void SnippetEditorSheet::updateSave() {
    const bool named = !trimHorizontalSpace(name_->text()).isEmpty();
    save_->setEnabled(named && !(scope_->isChecked() && selected_.isEmpty()));
}

void SnippetEditorSheet::save() {
    if (!save_->isEnabled())
        return;
    Snippet s;
    if (snippet_) {
        s = *snippet_;
    } else {
        s.id = QUuid::createUuid();
        s.savedAt = Timestamp::now();
    }
    s.name = trimHorizontalSpace(name_->text());
    s.text = text_;
    if (scope_->isChecked()) {
        QList<QUuid> ids(selected_.cbegin(), selected_.cend());
        std::stable_sort(ids.begin(), ids.end(),
                         [](const QUuid &a, const QUuid &b) { return idText(a) < idText(b); });
        s.sessionIDs = ids;
    } else {
        s.sessionIDs.reset();
    }
    if (onSave_)
        onSave_(s);
    accept();
}

void SnippetEditorSheet::changeEvent(QEvent *event) {
    if (snippetlook::isThemeEvent(event))
        snippetlook::paintContentBackground(this);
    QDialog::changeEvent(event);
}

} // namespace vendrel
