/*
 * Shows the file stored for one setting and lets the user clear it, pick another or, for the
 * private key, work from the key library. The stored path is read and written through the `value_`
 * binding: a file picked on disk passes through acceptFile() first, while a saved or newly
 * generated key is written directly. The handlers here do not call refresh() after a write, so the
 * row shows a change only once refresh() is called. The chooser, alert and generator open without
 * blocking, and guarded pointers to them go null when they are deleted.
 */
#include "app/settings/file_field.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "app/keys/key_generator_sheet.h"
#include "app/keys/key_sheet_openers.h"
#include "app/keys/model/key_library.h"
#include "app/settings/editor_sheet.h"
#include "app/settings/model/key_file_check.h"
#include "app/settings/port_fwd_editor.h"
#include "app/settings/settings_look.h"

namespace vendrel {
namespace {


// Function-local, so it is built on first use and is ready even for a call made during static
// initialisation. It holds an empty function until setLibraryProvider() is called.
std::function<KeyLibrary *()> &provider() {
    static std::function<KeyLibrary *()> p;
    return p;
}

// Menu texts are plain: an "&" is a letter, not a shortcut mark.
QString menuText(const QString &text) {
    // Doubles each mark in a copy: "work&home" becomes "work&&home", which the menu draws as
    // "work&home".
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

namespace keyfield {

// Takes effect from the next library() call; a menu already filled keeps its entries until it is
// filled again. Passing an empty function brings library() back to its own instance.
void setLibraryProvider(std::function<KeyLibrary *()> p) { provider() = std::move(p); }

// The provider is asked on every call, so callers should not keep the pointer. A null result from
// it is handed on, and fillKeyMenu() treats that as a library without keys.
KeyLibrary *library() {
    if (provider())
        return provider()();
    // The application object owns this library and deletes it at shutdown; the QPointer then reads
    // null instead of dangling.
    static QPointer<KeyLibrary> own;
    if (!own) {
        own = new KeyLibrary(QCoreApplication::instance());
        own->reload();
    }
    return own;
}

} // namespace keyfield

// Builds one of two forms, decided once by the key: the private key gets the menu button, other
// files a plain chooser button. The members of the form not built stay null, which fillKeyMenu()
// relies on.
FileField::FileField(QString key, StringBinding value, std::function<std::optional<SavedSession>()> installTarget,
                     QWidget *parent)
    : QWidget(parent), key_(std::move(key)), value_(std::move(value)), installTarget_(std::move(installTarget)) {
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    name_ = new ThemedLabel(noneText(), this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    h->addWidget(name_, 1);
    remove_ = makeSmallButton(QCoreApplication::translate("KeyFileField", "Remove"), this);
    remove_->setObjectName(QStringLiteral("remove"));
    h->addWidget(remove_);
    connect(remove_, &QPushButton::clicked, this, [this] { value_.set(QString()); });
    if (isPrivateKey()) {
        keys_ = new QToolButton(this);
        keys_->setObjectName(QStringLiteral("keys"));
        keys_->setText(QCoreApplication::translate("KeyFileField", "Keys…"));
        keys_->setToolTip(QCoreApplication::translate("KeyFileField", "Select, install, or generate an SSH key"));
        keys_->setFont(settingslook::font(11));
        keys_->setPopupMode(QToolButton::InstantPopup);
        keys_->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // The button's text already ends in "…": no arrow over it.
        keys_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
        menu_ = new QMenu(keys_);
        menu_->setObjectName(QStringLiteral("keyMenu"));
        menu_->setToolTipsVisible(true);
        keys_->setMenu(menu_);
        connect(menu_, &QMenu::aboutToShow, this, &FileField::fillKeyMenu);
        h->addWidget(keys_);
        fillKeyMenu();
    } else {
        choose_ = makeSmallButton(QCoreApplication::translate("KeyFileField", "Choose…"), this);
        choose_->setObjectName(QStringLiteral("choose"));
        connect(choose_, &QPushButton::clicked, this, &FileField::chooseFile);
        h->addWidget(choose_);
    }
    refresh();
}

bool FileField::isPrivateKey() const { return key_ == QLatin1String(keyfield::kPrivateKeySetting); }

// Brings the label and the "Remove" button in line with the stored value, which is read afresh.
// Only the last part of the path is shown.
void FileField::refresh() {
    const QString v = value_.get();
    name_->setColour(v.isEmpty() ? noneText() : configuredText());
    if (v.isEmpty()) {
        name_->setElidedText(QCoreApplication::translate("KeyFileField", "None"));
        // The tooltip is set after the text in both branches, because setElidedText() puts its own
        // text there. Here that would leave "None" as a tooltip; below it would leave the file
        // name instead of the full path.
        name_->setToolTip(QString());
    } else {
        name_->setElidedText(keyfield::fileName(v));
        name_->setToolTip(plainToolTip(v));
    }
    remove_->setVisible(!v.isEmpty());
}

// The reload waits for the next turn of the event loop, so the row comes on screen before the
// library is read again. With `this` as the timer's context, the call is dropped if the field is
// destroyed first.
void FileField::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!isPrivateKey())
        return;
    // A key made or removed elsewhere shows in the menu.
    QTimer::singleShot(0, this, [this] {
        if (KeyLibrary *keys = keyfield::library())
            keys->reload();
        fillKeyMenu();
    });
}

// Rebuilds the menu from nothing, so actions from an earlier fill must not be kept. menuEntries()
// decides which entries appear and in what order, given the keys and the current value; this
// method only turns them into actions.
void FileField::fillKeyMenu() {
    if (!menu_)
        return;
    menu_->clear();
    KeyLibrary *lib = keyfield::library();
    const QList<ManagedKey> keys = lib ? lib->keys() : QList<ManagedKey>();
    for (const keyfield::MenuEntry &e : keyfield::menuEntries(keys, value_.get())) {
        switch (e.type) {
        case keyfield::MenuEntry::Section:
            menu_->addSection(menuText(e.title));
            break;
        case keyfield::MenuEntry::NoKeys:
            menu_->addAction(menuText(e.title))->setEnabled(false);
            break;
        case keyfield::MenuEntry::UseKey: {
            // `keyIndex` counts into the same list that was passed to menuEntries(). The key is
            // copied because the action may be triggered long after that list is gone.
            const ManagedKey key = keys[e.keyIndex];
            QAction *a = menu_->addAction(settingslook::symbol(e.symbol, Color::textPrimary), menuText(e.title));
            a->setObjectName(QStringLiteral("use"));
            a->setData(e.symbol);
            connect(a, &QAction::triggered, this, [this, key] { value_.set(key.path); });
            break;
        }
        case keyfield::MenuEntry::ChooseFile: {
            QAction *a = menu_->addAction(menuText(e.title));
            a->setObjectName(QStringLiteral("chooseFile"));
            connect(a, &QAction::triggered, this, &FileField::chooseFile);
            break;
        }
        case keyfield::MenuEntry::InstallKey: {
            const ManagedKey key = keys[e.keyIndex];
            QAction *a = menu_->addAction(settingslook::symbol(e.symbol, Color::textPrimary), menuText(e.title));
            a->setObjectName(QStringLiteral("install"));
            // The install target is asked for at the click, not when the menu is filled, so the
            // sheet gets the session as it is then. Without a target function it gets none.
            connect(a, &QAction::triggered, this, [this, key] {
                openInstallSheet({window(), key, installTarget_ ? installTarget_() : std::nullopt});
            });
            break;
        }
        case keyfield::MenuEntry::Divider:
            menu_->addSeparator();
            break;
        case keyfield::MenuEntry::Generate: {
            QAction *a = menu_->addAction(menuText(e.title));
            a->setObjectName(QStringLiteral("generate"));
            a->setToolTip(e.toolTip);
            connect(a, &QAction::triggered, this, &FileField::generateKey);
            break;
        }
        }
    }
}

// A second request while the chooser is open raises it instead of opening another. `chooser_` goes
// null once the closed dialog is deleted, which makes the next request build a new one.
void FileField::chooseFile() {
    if (chooser_) {
        chooser_->raise();
        return;
    }
    auto *dialog = new QFileDialog(window(), QCoreApplication::translate("KeyFileField", "Choose File"), QDir::home().filePath(QStringLiteral(".ssh")));
    dialog->setObjectName(QStringLiteral("fileChooser"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // Hidden entries are listed too, so that files and folders whose names begin with a dot can be
    // reached.
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!path.isEmpty())
            acceptFile(path);
    });
    chooser_ = dialog;
    dialog->open();
}

// Only the verdict `notPrivateKey` refuses a file; with any other verdict the path is stored.
// Files for other settings are stored without a check.
void FileField::acceptFile(const QString &path) {
    if (isPrivateKey() && keyfield::checkPrivateKeyFile(path) == keyfield::Verdict::notPrivateKey) {
        if (alert_)
            alert_->close();
        auto *box = new QMessageBox(QMessageBox::Warning, keyfield::notPrivateKeyTitle(),
                                    keyfield::notPrivateKeyTitle(), QMessageBox::NoButton, window());
        box->setObjectName(QStringLiteral("notPrivateKey"));
        box->setTextFormat(Qt::PlainText);
        // Has to come before the lookup below, since the message box creates its informative label
        // only when it is given such text.
        box->setInformativeText(keyfield::notPrivateKeyMessage(path));
        // The file's name is shown as it is.
        if (auto *info = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            info->setTextFormat(Qt::PlainText);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton *ok = box->addButton(QCoreApplication::translate("KeyFileField", "OK"), QMessageBox::RejectRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
        alert_ = box;
        box->open();
        return;
    }
    value_.set(path);
}

// Works in three steps: the sheet's callback notes the new key, closing the sheet queues a turn of
// the event loop, and that turn writes the path. The note is cleared first, so a key left from an
// earlier run cannot be stored when this sheet is closed without making one.
void FileField::generateKey() {
    if (generator_) {
        generator_->raise();
        return;
    }
    pendingGeneratedKey_.reset();
    auto *sheet = new KeyGeneratorSheet(keyfield::library(), installTarget_ ? installTarget_() : std::nullopt,
                                        [this](const ManagedKey &key) { pendingGeneratedKey_ = key; }, window());
    sheet->setObjectName(QStringLiteral("keyGenerator"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The new key becomes the setting only once the sheet has closed.
    connect(sheet, &QDialog::finished, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!pendingGeneratedKey_)
                return;
            // The path is copied out before the reset, which destroys the key that holds it.
            const QString path = pendingGeneratedKey_->path;
            pendingGeneratedKey_.reset();
            value_.set(path);
        });
    });
    generator_ = sheet;
    sheet->open();
}

} // namespace vendrel
