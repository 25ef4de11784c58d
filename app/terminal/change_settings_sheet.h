// Settings for one window only: the settings editor over a copy of the
// connection's settings; Apply hands the edited copy on (the connection
// page gives it to the controller's applySettings), Cancel drops it.
// Nothing is written to the saved session.
//
// The editor itself lives above this area (app/settings), so it registers
// itself at start-up with registerChangeSettingsEditor; until it has, the
// sheet shows a plain stand-in.
#pragma once

#include <functional>

#include <QDialog>
#include <QMap>
#include <QString>

#include "app/common/settings_blocks.h"

class QLabel;
class QPushButton;

namespace vendrel {

class Preferences;

struct ChangeSettingsEditorContext {
    using Settings = QMap<QString, QString>;
    // The sheet's Protocol value, "ssh" when it has none: which categories
    // the navigation offers.
    QString protocol;
    // The category last chosen, kept under "settingsNavCategory" (shared
    // with the session page); empty when none was.
    StringBinding category;
    // The sheet's own copy: the overrides being edited, with nothing
    // inherited beneath them.
    Binding<Settings> settings;
};

// Makes the navigation with its editor for the sheet (parented to it).
using ChangeSettingsEditorFactory =
    std::function<QWidget *(const ChangeSettingsEditorContext &context, QWidget *parent)>;

// Called once at start-up by the settings editor; an empty factory puts
// the stand-in back (tests).
void registerChangeSettingsEditor(ChangeSettingsEditorFactory factory);

class ChangeSettingsSheet : public QDialog {
    Q_OBJECT

public:
    using Settings = QMap<QString, QString>;
    static constexpr int kSize = 560;

    // `preferences` keeps the chosen category (none: kept in the sheet).
    ChangeSettingsSheet(const Settings &settings, Preferences *preferences,
                        std::function<void(const Settings &)> onApply, QWidget *parent = nullptr);

    // The connection page's sheet: the controller's current settings, and
    // Apply hands the edited ones to its applySettings (window-modal,
    // opened, deleted when closed).
    static ChangeSettingsSheet *openFor(class TerminalController *controller,
                                        Preferences *preferences, QWidget *parent);

    const Settings &settings() const { return settings_; }
    QWidget *editor() const { return editor_; }
    QLabel *header() const { return header_; }
    QPushButton *cancelButton() const { return cancel_; }
    QPushButton *applyButton() const { return apply_; }

protected:
    void changeEvent(QEvent *e) override;

private:
    void apply();
    void applyTheme();

    Settings settings_;
    Preferences *preferences_;
    QString category_; // without preferences
    std::function<void(const Settings &)> onApply_;
    QWidget *top_;
    QLabel *header_;
    QWidget *editor_;
    QPushButton *cancel_;
    QPushButton *apply_;
};

} // namespace vendrel
