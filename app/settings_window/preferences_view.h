// The settings window's page: one scrolling page of cards (Appearance over
// Updates on the left, App Lock over Sync on the right, About below a
// divider). It keeps no settings of its own: every control writes its
// preference, or the owning service, the moment it changes; there is no
// Apply. While the application is locked the page shows only a
// placeholder and no card exists.
#pragma once

#include <functional>
#include <memory>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace vendrel {

class AppLock;
class OwnerAuthenticator;
class Preferences;
class SettingsMenuPicker;
class SyncBackendChooser;
class SyncEngine;
class UpdateChecker;
struct SettingsWindowContext;

// What the page binds to; everything outlives the page.
struct PreferencesServices {
    Preferences &preferences;
    AppLock &appLock;
    OwnerAuthenticator &authenticator; // whether PAM can verify the owner
    UpdateChecker &updater;
    SyncEngine &sync;
    SyncBackendChooser *chooser = nullptr; // re-read after a new password
    // "Restart Now": asks the application to quit and relaunch; the answer
    // says whether it is quitting (false after Cancel).
    std::function<void(std::function<void(bool)>)> restartNow;
    // "appIcon" applied to the desktop and the windows (the shell's).
    std::function<void(const QString &raw)> applyIcon;
};

class PreferencesView final : public QWidget {
    Q_OBJECT
public:
    explicit PreferencesView(PreferencesServices services, QWidget *parent = nullptr);
    ~PreferencesView() override;

    // Null while locked (no card exists then).
    QWidget *cards() const;
    QWidget *lockedPlaceholder() const { return placeholder_; }
    bool languageDirty() const { return languageDirty_; }

    // The whole "Restored ..." / failure note of the last restore.
    QString restoreNote() const { return restoreNote_; }
    // The restore confirmation while it is open.
    QMessageBox *restoreAlert() const { return restoreAlert_; }

    // The texts shared with tests.
    static QString syncStatusText(int status, const QString &lastError, const QString &when,
                                  const QString &host);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *buildCards();
    QWidget *buildAppearance();
    QWidget *buildUpdates();
    QWidget *buildAppLock();
    QWidget *buildSync();
    QWidget *buildAbout();

    void reloadLanguage();
    void applyLanguageChoice(const QString &code);
    void selectIcon(const QString &raw);
    void checkNow();
    void refreshUpdates();
    void refreshAppLock();
    void refreshSync();
    void checkSavedPassword();
    void commitServer();
    void commitUser();
    void commitPassword();
    void askRestore();
    void runRestore();

    PreferencesServices s_;
    QPointer<QWidget> placeholder_;
    QPointer<QScrollArea> scroll_;
    QString language_;
    bool languageDirty_ = false;
    QString appIcon_;
    bool lastCheckedOK_ = false;
    bool lastCheckFailed_ = false;
    QString restoreNote_;
    bool restoreFailed_ = false;
    QString serverError_;
    bool passwordSaved_ = false;
    QPointer<QMessageBox> restoreAlert_;

    // The cards' changing parts (null while locked).
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

// What the settings window calls to make its page.
QWidget *createPreferencesView(SettingsWindowContext &context, QWidget *parent);

} // namespace vendrel
