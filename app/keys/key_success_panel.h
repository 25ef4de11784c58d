// A key that was just generated or imported, with what a user needs right
// away: the green headline, the file name, the public line to paste into
// authorized_keys (copy button), install and export buttons over it, the
// fingerprint. KeyReadySheet shows it after an import, with the sessions
// that already use the key.
#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "app/keys/export_key_sheet.h"
#include "app/keys/key_sheet_controls.h"
#include "app/keys/model/managed_key.h"
#include "core/sessions/saved_session.h"

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;

namespace vendrel {



class KeySuccessPanel : public QWidget {
    Q_OBJECT

public:
    KeySuccessPanel(const ManagedKey &key, const QString &title, std::optional<SavedSession> installTarget,
                    QWidget *parent = nullptr);

    // How long "Copied" stays.
    static constexpr int kCopiedMs = 1400;
    // Runs `call` after `ms` (a single-shot timer). Tests put a clock of
    // their own in its place; an empty one restores the timer.
    using DelayedCall = std::function<void(int ms, std::function<void()> call)>;
    static void setDelayedCall(DelayedCall delayed);

    const ManagedKey &key() const { return key_; }
    bool copied() const { return copied_; }
    // The key's public line on the clipboard, "Copied" for 1.4 s; every
    // press starts one more reset, and the first to come wins.
    void copyPublicKey();
    void openInstall();
    void openExport();
    // The export sheet while it is open.
    ExportKeySheet *exportSheet() const { return exportSheet_; }

    QPushButton *copyButton() const { return copyButton_; }
    QPushButton *installButton() const { return installButton_; }
    QPushButton *exportButton() const { return exportButton_; }
    QTextEdit *publicLineView() const { return publicLine_; }
    // How many lines of the public line show (at most 3).
    int shownPublicLines() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitPublicLine();
    void refreshCopyButton();
    void colourPublicLine();
    void colourIcon();

    ManagedKey key_;
    std::optional<SavedSession> installTarget_;
    bool copied_ = false;
    bool recolouring_ = false;
    QLabel *icon_ = nullptr;
    QFrame *publicBox_ = nullptr;
    QTextEdit *publicLine_;
    QPushButton *copyButton_;
    QPushButton *installButton_;
    QPushButton *exportButton_;
    QPointer<ExportKeySheet> exportSheet_;
};

class KeyReadySheet : public KeySheet {
    Q_OBJECT

public:
    // `sessions`: the names of the saved sessions (and "Default Settings")
    // that use the key's file, in the order given.
    KeyReadySheet(const ManagedKey &key, const QStringList &sessions, QWidget *parent);

    KeySuccessPanel *panel() const { return panel_; }
    // The "Used by …" line; null when no session uses the key.
    QLabel *usedByLabel() const { return usedBy_; }
    QPushButton *doneButton() const { return done_; }

private:
    KeySuccessPanel *panel_;
    QLabel *usedBy_ = nullptr;
    QPushButton *done_;
};

} // namespace vendrel
