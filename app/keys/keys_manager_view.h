// The SSH Keys page of the library window: every managed key with its file
// name, passphrase lock, type, fingerprint and where it was installed; copy
// its public line; open the generator, import, export, install, removal and
// "Key ready" sheets; delete a key after a confirmation naming the sessions
// that still use it. A self-contained widget: the window creates it with
// KeysManagerView::create over the three models whenever it shows the
// keys item, and drops it when it shows something else.
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "app/keys/key_manager_environment.h"
#include "app/keys/model/managed_key.h"

class QDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vendrel {

// One key of the page.
class KeyRow : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onCopy, onInstall, onRemove, onExport, onDelete;
    };
    KeyRow(const ManagedKey &key, const QStringList &installTargets, bool copied, Actions actions,
           QWidget *parent = nullptr);

    static constexpr int kMinHeight = 56;

    const ManagedKey &key() const { return key_; }
    QLabel *nameLabel() const { return name_; }
    QLabel *lockIcon() const { return lock_; }
    QLabel *typeBadge() const { return badge_; }
    QLabel *fingerprintLabel() const { return fingerprint_; }
    QLabel *installLine() const { return installs_; }
    QPushButton *copyButton() const { return copy_; }
    QToolButton *menuButton() const { return menuButton_; }
    // A new context menu (Copy Public Key first) / the actions menu.
    QMenu *makeContextMenu(QWidget *parent);
    QMenu *actionsMenu() const { return actions_; }
    // The menu the Menu key or a right click opened last (while open).
    QMenu *openContextMenu() const { return contextMenu_; }

    // "Not installed anywhere yet" / "Installed on a, b".
    static QString installText(const QStringList &targets);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void popContextMenu(const QPoint &globalPos);

    ManagedKey key_;
    Actions actions_fns_;
    QLabel *name_ = nullptr;
    QLabel *lock_ = nullptr;
    QLabel *badge_ = nullptr;
    QLabel *fingerprint_ = nullptr;
    QLabel *installs_ = nullptr;
    QPushButton *copy_ = nullptr;
    QToolButton *menuButton_ = nullptr;
    QMenu *actions_ = nullptr;
    QPointer<QMenu> contextMenu_;
};

class KeysManagerView : public QWidget {
    Q_OBJECT

public:
    // The page over the window's models (all three must be there).
    static KeysManagerView *create(KeyManagerEnvironment env, QWidget *parent = nullptr);
    explicit KeysManagerView(KeyManagerEnvironment env, QWidget *parent = nullptr);
    ~KeysManagerView() override;

    // How long a row shows "Copied".
    static constexpr int kCopiedMs = 1400;

    // Names of the saved sessions whose own key file is the key's, then
    // "Default Settings" when the defaults use it.
    QStringList usedBy(const ManagedKey &key) const;
    // Clipboard = the public line; the row shows "Copied" for 1.4 s; a
    // later copy cancels the earlier reset.
    void copyPublicKey(const ManagedKey &key);
    const std::optional<ManagedKey> &copiedKey() const { return copiedKey_; }
    const QTimer &copiedReset() const { return copiedReset_; }

    // The row actions.
    void openInstall(const ManagedKey &key);
    void openRemove(const ManagedKey &key);
    void openExport(const ManagedKey &key);
    void confirmDelete(const ManagedKey &key);
    void openImport();
    void openGenerator();
    void openReady(const ManagedKey &key);
    // The delete message for `key`.
    QString deleteMessage(const ManagedKey &key) const;

    // -- what is shown (tests) ---------------------------------------------
    QList<KeyRow *> rows() const;
    int separatorCount() const;
    QLabel *emptyLabel() const { return empty_; }
    QLabel *caption() const { return caption_; }
    QLabel *hint() const { return hint_; }
    QLabel *titleLabel() const { return title_; }
    QLabel *subtitleLabel() const { return subtitle_; }
    QPushButton *importButton() const { return import_; }
    QPushButton *generateButton() const { return generate_; }
    // The sheet or alert the page has open (null when none).
    QDialog *openSheet() const { return sheet_; }
    QMessageBox *deleteAlert() const { return alert_; }

    // Rebuilds the rows from the models.
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void track(QDialog *sheet);
    void applyColours();

    KeyManagerEnvironment env_;
    std::optional<ManagedKey> copiedKey_;
    QTimer copiedReset_;
    QPointer<QDialog> sheet_;
    QPointer<QMessageBox> alert_;
    QLabel *badgeIcon_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    class SettingsCard *card_ = nullptr;
    QVBoxLayout *cardBody_ = nullptr;
    QLabel *empty_ = nullptr;
    QLabel *caption_ = nullptr;
    QLabel *hint_ = nullptr;
    QWidget *rowsBox_ = nullptr;
    QPushButton *import_ = nullptr;
    QPushButton *generate_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    bool recolouring_ = false;
};

} // namespace vendrel
