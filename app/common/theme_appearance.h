// Which appearance the application draws in. The mode comes from the
// "themeMode" preference; in `system` mode the appearance follows the
// desktop's colour scheme, read from the XDG desktop portal
// (org.freedesktop.appearance color-scheme: 1 prefers dark, anything else
// light) and updated on its SettingChanged signal. Every change sets one
// application-wide palette, so open windows repaint with the new colours;
// no view is rebuilt. Under the offscreen platform the desktop scheme is
// light unless a test injects one.
#pragma once

#include <optional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPalette>
#include <QVariant>

#include "app/common/theme.h"

class QWidget;

namespace vendrel {

class Preferences;

class ThemeAppearance : public QObject {
    Q_OBJECT
public:
    // The one instance of the process (made on first use, needs a
    // QGuiApplication).
    static ThemeAppearance &instance();

    // Reads the stored mode, follows its changes, and in a desktop session
    // starts following the portal on the session bus.
    void start(Preferences &preferences);
    // Follows the stored mode only (no portal).
    void followPreferences(Preferences &preferences);
    // Follows the portal's colour scheme on `bus` (a test's private bus).
    void followPortal(const QDBusConnection &bus);

    ThemeMode mode() const { return mode_; }
    void setMode(ThemeMode mode);
    // The desktop's appearance as last seen (or injected).
    Appearance systemAppearance() const { return system_; }
    void setSystemAppearance(Appearance appearance);
    // The application's appearance: the forced mode's, else the system's.
    Appearance appearance() const;

    // A window's own appearance (the lock panel's): set, or none to draw in
    // the application's again. Colours resolved for its widgets follow it.
    static void setWindowAppearance(QWidget *window, std::optional<Appearance> appearance);
    static std::optional<Appearance> windowAppearance(const QWidget *widget);

    // The widget palette built from the theme for an appearance.
    static QPalette paletteFor(Appearance appearance);

signals:
    void appearanceChanged(vendrel::Appearance appearance);

private slots:
    void portalSettingChanged(const QDBusMessage &message);

private:
    ThemeAppearance();
    void readPortal();
    void portalValue(const QVariant &value);
    void changed(Appearance before);
    void applyPalette();

    ThemeMode mode_ = ThemeMode::system;
    Appearance system_ = Appearance::light;
    QMetaObject::Connection preferenceWatch_;
    std::optional<QDBusConnection> bus_;
};

} // namespace vendrel
