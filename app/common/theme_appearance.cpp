/*
 * Keeps the application palette in step with the stored mode and the desktop's colour scheme. The
 * preference watch ends in setMode() and the portal's replies and signals end in
 * setSystemAppearance(). Both store their value and hand the earlier appearance to changed(),
 * which sets the palette and emits the signal only when the result differs. A window's own
 * appearance lives in a dynamic property on that window, and its palette is set again after each
 * application-wide one.
 */
#include "app/common/theme_appearance.h"


#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QWidget>

#include "core/settings/preference_keys.h"
#include "core/settings/preferences.h"

namespace vendrel {
namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColourScheme = QStringLiteral("color-scheme");

// A window's own appearance: 0 or absent none, 1 light, 2 dark.
constexpr char kWindowAppearance[] = "vendrelAppearance";

bool offscreen() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

// The portal wraps the value once (SettingChanged, ReadOne) or twice (Read).
QVariant unwrap(QVariant value) {
    // The loop copes with either depth, and a value that isn't wrapped comes back as it was.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

ThemeAppearance &ThemeAppearance::instance() {
    // Never deleted, so no destructor runs during static cleanup, when the application object may
    // already be gone.
    static ThemeAppearance *one = new ThemeAppearance; // lives as long as the process
    return *one;
}

// Writes system_ directly, so construction neither sets a palette nor emits a signal;
// followPreferences() applies the first palette. Lightness runs from 0 to 255, which puts the
// dividing line at the middle.
ThemeAppearance::ThemeAppearance() {
    // Until the portal answers, a desktop session's platform palette is the
    // best guess of its scheme; offscreen is light.
    if (!offscreen() && QGuiApplication::palette().color(QPalette::Window).lightness() < 128)
        system_ = Appearance::dark;
}

void ThemeAppearance::start(Preferences &preferences) {
    followPreferences(preferences);
    if (!offscreen())
        followPortal(QDBusConnection::sessionBus());
}

// The old watch is dropped first, so a second call leaves one watch in place. The lambda keeps a
// pointer to `preferences`, which must therefore be valid whenever the watch fires.
void ThemeAppearance::followPreferences(Preferences &preferences) {
    disconnect(preferenceWatch_);
    Preferences *p = &preferences;
    preferenceWatch_ = preferences.watch(prefs::kThemeMode, this, [this, p] { setMode(storedThemeMode(*p)); });
    setMode(storedThemeMode(preferences));
    // setMode() does nothing when the appearance stays the same, for example with a stored
    // `system` on a light desktop. This call makes sure the theme's palette is installed even
    // then.
    applyPalette();
}

// Moving to another bus first removes the subscription on the old one, so signals don't arrive
// from both. With a bus that isn't connected, the last known appearance stays in force.
void ThemeAppearance::followPortal(const QDBusConnection &bus) {
    if (bus_)
        bus_->disconnect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                         SLOT(portalSettingChanged(QDBusMessage)));
    bus_ = bus;
    if (!bus.isConnected())
        return;
    // Subscribed before the first read, so a change made between the two still arrives as a
    // signal.
    bus_->connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                  SLOT(portalSettingChanged(QDBusMessage)));
    readPortal();
}

// The call is asynchronous and doesn't hold up the start; until the reply comes, system_ keeps its
// present value. bus_ must be set, which followPortal() sees to before calling.
void ThemeAppearance::readPortal() {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    call << kAppearanceGroup << kColourScheme;
    auto *watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        // Deletion is deferred because the watcher is still emitting `finished` at this point.
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // No portal, or one without the setting: keep what we have.
        if (!reply.isError())
            portalValue(reply.argumentAt<0>().variant());
    });
}

// The portal sends this signal for its other settings too, so the group and key are checked before
// the value is used.
void ThemeAppearance::portalSettingChanged(const QDBusMessage &message) {
    const QList<QVariant> args = message.arguments();
    if (args.size() == 3 && args[0].toString() == kAppearanceGroup && args[1].toString() == kColourScheme)
        portalValue(args[2]);
}

// Both the read reply and the change signal end here. A value that can't be converted to a number
// leaves `ok` false and counts as light.
void ThemeAppearance::portalValue(const QVariant &value) {
    const QVariant scheme = unwrap(value);
    bool ok = false;
    const uint code = scheme.toUInt(&ok);
    // 1 prefers dark; 0 (no preference) and 2 (prefers light) are light.
    setSystemAppearance(ok && code == 1 ? Appearance::dark : Appearance::light);
}

// The old appearance has to be taken before mode_ is written, since appearance() depends on it. On
// a light desktop, going from `system` to `light` changes nothing visible and stays silent; going
// on to `dark` sets the palette and emits.
void ThemeAppearance::setMode(ThemeMode mode) {
    const Appearance before = appearance();
    mode_ = mode;
    changed(before);
}

// The value is stored even while a forced mode hides it, so a later return to `system` uses the
// latest scheme seen.
void ThemeAppearance::setSystemAppearance(Appearance appearance) {
    const Appearance before = this->appearance();
    system_ = appearance;
    changed(before);
}

Appearance ThemeAppearance::appearance() const {
    switch (mode_) {
    case ThemeMode::light:
        return Appearance::light;
    case ThemeMode::dark:
        return Appearance::dark;
    case ThemeMode::system:
        break;
    }
    return system_;
}

void ThemeAppearance::changed(Appearance before) {
    if (appearance() == before)
        return;
    // The palette goes first, so receivers of the signal already find the new colours in place.
    applyPalette();
    emit appearanceChanged(appearance());
}

void ThemeAppearance::applyPalette() {
    // Setting the application palette sends every widget a palette change
    // and a repaint; windows with an appearance of their own keep theirs.
    const QPalette palette = paletteFor(appearance());
    // A process with only a QGuiApplication has no widgets to update, so just the GUI palette is
    // set there.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QApplication::setPalette(palette);
        for (QWidget *w : QApplication::topLevelWidgets())
            if (const std::optional<Appearance> own = windowAppearance(w))
                w->setPalette(paletteFor(*own));
    } else {
        QGuiApplication::setPalette(palette);
    }
}

void ThemeAppearance::setWindowAppearance(QWidget *window, std::optional<Appearance> appearance) {
    // The property is written before the palette, so code reacting to the palette change already
    // gets the new answer from windowAppearance().
    window->setProperty(kWindowAppearance, appearance ? (*appearance == Appearance::dark ? 2 : 1) : 0);
    // A default-constructed QPalette sets no roles, which lets the window inherit the
    // application's palette again.
    window->setPalette(appearance ? paletteFor(*appearance) : QPalette());
    window->update();
}

std::optional<Appearance> ThemeAppearance::windowAppearance(const QWidget *widget) {
    if (!widget)
        return std::nullopt;
    // The property is read from the enclosing window, so child widgets share its answer. When it
    // was never set, the invalid QVariant converts to 0 and gives none.
    switch (widget->window()->property(kWindowAppearance).toInt()) {
    case 1:
        return Appearance::light;
    case 2:
        return Appearance::dark;
    default:
        return std::nullopt;
    }
}

QPalette ThemeAppearance::paletteFor(Appearance a) {
    const QColor text = Color::textPrimary.resolve(a);
    const QColor background = Color::contentBackground.resolve(a);
    const QColor field = Color::inputBackground.resolve(a);
    const QColor border = Color::inputBorder.resolve(a);
    // Window and Base get only first values from this constructor and are replaced below; the
    // button fill and the border shades come from it alone.
    QPalette p(text, Color::barFieldBackground.resolve(a), background.lighter(110), border, border.darker(130),
               text, background);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, field);
    p.setColor(QPalette::AlternateBase, Color::sidebarBackground.resolve(a));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, Color::accent.resolve(a));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, Color::placeholderText.resolve(a));
    p.setColor(QPalette::ToolTipBase, Color::cardBackground.resolve(a));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Link, Color::accent.resolve(a));
    p.setColor(QPalette::LinkVisited, Color::chipText.resolve(a));
    // The calls above without a group write the disabled group as well, so these overrides must
    // come after them.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, Color::textTertiary.resolve(a));
    return p;
}

} // namespace vendrel
