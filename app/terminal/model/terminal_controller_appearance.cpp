// The controller's dressing of its view and window from the session's
// settings: font, scroll-back, palette, cursor, bell and flags; the
// window's level and fixed title; the pointer and key filter; find.
#include <cmath>
#include <limits>

#include <QFontDatabase>
#include <QRegularExpression>
#include <QTimer>

#include "app/terminal/model/terminal_appearance_port.h"
#include "app/terminal/model/terminal_controller.h"
#include "core/settings/app_setting_keys.h"

namespace vendrel {

// The window set-up's state, a child of its controller so its retry timer
// dies with it.
class TerminalWindowSetup : public QObject {
public:
    using QObject::QObject;
    bool configured = false;
    bool inputFilterInstalled = false;
    int attempts = 0;
    QTimer retry;
};

namespace {

constexpr double kDefaultFontSize = appsetting::kDefaultFontSize;

QString value(const TerminalController::Settings &settings, const char *key) {
    return settings.value(QLatin1String(key));
}

} // namespace

bool TerminalController::windowConfigured() const { return windowSetup_ && windowSetup_->configured; }

int TerminalController::windowSetupAttempts() const { return windowSetup_ ? windowSetup_->attempts : 0; }

bool TerminalController::isWindowSetupPending() const { return windowSetup_ && windowSetup_->retry.isActive(); }

double TerminalController::fontSize(const Settings &settings) {
    double size = 0;
    if (!parseCNumber(value(settings, appsetting::kFontSize).toUtf8(), &size))
        return kDefaultFontSize;
    // Infinity, nan or a size of nothing would give no usable font.
    if (!std::isfinite(size) || size <= 0)
        return kDefaultFontSize;
    return size;
}

QFont TerminalController::terminalFont(const Settings &settings) {
    const double size = fontSize(settings);
    const QString family = value(settings, appsetting::kFontName);
    QFont font;
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        font = QFont(family);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setWeight(QFont::Normal);
        font.setItalic(false);
    }
    font.setStyleHint(QFont::Monospace);
    // Sizes are device-independent pixels, as everywhere in the views: a
    // 13 is 13 px at scale 1 whatever the font DPI (Qt points are 0.75 px
    // at 96 dpi).
    font.setPointSizeF(size * 72.0 / 96.0);
    return font;
}

std::optional<int> TerminalController::scrollbackLines(const Settings &settings) {
    static const QRegularExpression integer(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    const QString text = value(settings, "ScrollbackLines");
    if (!integer.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong lines = text.toLongLong(&ok);
    // Beyond a 64-bit integer it is no number the setting can mean.
    if (!ok)
        return std::nullopt;
    if (lines < 1)
        return 0;
    return int(std::min<qlonglong>(lines, std::numeric_limits<int>::max()));
}

QColor TerminalController::terminalColour(const QColor &colour) {
    const QColor srgb = colour.isValid() ? colour.convertTo(QColor::Rgb) : QColor();
    if (!srgb.isValid())
        return QColor(Qt::black);
    auto component = [](float c) { return quint16(std::min(int(std::floor(c * 255.0f)), 255) * 257); };
    return QColor(QRgba64::fromRgba64(component(srgb.redF()), component(srgb.greenF()), component(srgb.blueF()),
                                      0xFFFF));
}

void TerminalController::applyAppearance() {
    if (!windowSetup_)
        windowSetup_ = new TerminalWindowSetup(this);
    if (auto *port = dynamic_cast<TerminalAppearancePort *>(view_)) {
        port->setTerminalFont(terminalFont(settings_));
        if (const std::optional<int> lines = scrollbackLines(settings_))
            port->setScrollback(*lines);
    }
    // The decode buffer stays: bytes held back for the old code page.
    options_.settings = settings_;
    applyTerminalOptions();
}

void TerminalController::applyTerminalOptions() {
    if (!bellMuted_)
        view_->setBellStyle(options_.bellStyle());
    auto *port = dynamic_cast<TerminalAppearancePort *>(view_);
    if (!port)
        return;
    TerminalViewColours colours;
    for (int i = 0; i < 16; i++)
        colours.ansi[size_t(i)] = terminalColour(options_.colour(6 + i));
    colours.foreground = terminalColour(options_.colour(0));
    colours.background = terminalColour(options_.colour(2));
    colours.cursor = terminalColour(options_.colour(5));
    colours.cursorText = terminalColour(options_.colour(4));
    port->setTerminalColours(colours);
    port->setCursorStyle(options_.cursorStyle());

    TerminalViewFlags flags;
    flags.boldAsBright = settingIs("BoldAsColour", "1");
    flags.backspaceSendsControlH = settingIs("BackspaceIsDelete", "0");
    flags.optionAsMeta = !settingIs(appsetting::kOptionAsMeta, "0");
    flags.mouseReporting = !settingIs("NoMouseReporting", "1");
    port->setViewFlags(flags);
    // Once plain, it stays plain: a later "0" does not restore reordering.
    if (settingIs("DisableBidi", "1"))
        port->setLeftToRightOnly();
    port->setScrollBarStyle(settingIs("ScrollBar", "0") ? ScrollBarStyle::Overlay : ScrollBarStyle::Classic);
    port->setApplicationCursorKeys(settingIs("ApplicationCursorKeys", "1"));
    port->setFullScreenOnAltEnter(settingIs("FullScreenOnAltEnter", "1"));
}

void TerminalController::configureWindow() {
    auto *port = dynamic_cast<TerminalAppearancePort *>(view_);
    if (!port || !port->hasWindow())
        return;
    windowSetup_->configured = true;
    windowSetup_->retry.stop();
    // In a split window the active pane alone decides the window's level.
    if (port->isActivePane())
        port->setAlwaysOnTop(settingIs("AlwaysOnTop", "1"));
    const QString fixed = value(settings_, "WinTitle");
    if (!fixed.isEmpty() && fixed != title_) {
        title_ = fixed;
        emit titleChanged(title_);
    }
    if (!windowSetup_->inputFilterInstalled) {
        windowSetup_->inputFilterInstalled = true;
        port->installInputFilter(this);
    }
}

void TerminalController::scheduleWindowSetup() {
    TerminalWindowSetup *setup = windowSetup_;
    // A new schedule replaces the pending one.
    setup->retry.stop();
    setup->retry.disconnect();
    setup->attempts = 0;
    if (setup->configured)
        return;
    setup->retry.setInterval(kWindowSetupInterval);
    connect(&setup->retry, &QTimer::timeout, setup, [this, setup] {
        setup->attempts++;
        configureWindow();
        if (setup->configured || setup->attempts >= kWindowSetupAttempts)
            setup->retry.stop();
    });
    setup->retry.start();
}

void TerminalController::toggleFind() {
    if (auto *port = dynamic_cast<TerminalAppearancePort *>(view_))
        port->showFindBar(!port->findBarShown());
}

TerminalController::PointerAction TerminalController::pointerAction(Qt::MouseButton button,
                                                                    const Settings &settings) {
    const auto it = settings.constFind(QStringLiteral("MouseIsXterm"));
    const std::optional<QString> mode = it == settings.cend() ? std::nullopt : std::optional<QString>(*it);
    if (button == Qt::RightButton) {
        if (!mode || *mode == QLatin1String("0"))
            return PointerAction::paste;
        if (*mode == QLatin1String("1"))
            return PointerAction::extendSelection;
        return PointerAction::pass;
    }
    if (button == Qt::MiddleButton)
        return mode && *mode == QLatin1String("1") ? PointerAction::paste : PointerAction::extendSelection;
    return PointerAction::pass;
}

std::optional<char> TerminalController::keypadLetter(int key, Qt::KeyboardModifiers modifiers) {
    if (!(modifiers & Qt::KeypadModifier))
        return std::nullopt;
    // The keypad's digits, and the same keys with Num Lock off.
    switch (key) {
    case Qt::Key_1: case Qt::Key_End: return 'b';
    case Qt::Key_2: case Qt::Key_Down: return 'j';
    case Qt::Key_3: case Qt::Key_PageDown: return 'n';
    case Qt::Key_4: case Qt::Key_Left: return 'h';
    case Qt::Key_6: case Qt::Key_Right: return 'l';
    case Qt::Key_7: case Qt::Key_Home: return 'y';
    case Qt::Key_8: case Qt::Key_Up: return 'k';
    case Qt::Key_9: case Qt::Key_PageUp: return 'u';
    default: return std::nullopt;
    }
}

} // namespace vendrel
