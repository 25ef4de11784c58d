// The controller dressing the real widget and its window from the session's
// settings: font, size and scroll-back rules, palette slots on the screen,
// flags, Alt+Enter, the window's level from the active pane (touched only on
// change), the fixed title, the set-up retries, and the window's pointer and
// key filter (MouseIsXterm, HideMousePtr, NetHackKeypad) and find.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QWindow>

#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/model/tests/controller_support.h"
#include "app/terminal/terminal_input_filter.h"
#include "app/terminal/terminal_widget.h"
#include "app/terminal/terminal_widget_port.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using vendrel::testing::RecordingBackend;
using vendrel::testing::waitUntil;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

using Settings = TerminalController::Settings;

// One pane: the widget, its port and a controller over a recording backend.
struct DressedPane {
    // The port is built on the address of the widget member, so the pane has to stay where it was
    // made. "Protocol" goes in through insert, which replaces a value the test passed under the
    // same key. The backend pointer stays null until the controller calls the factory.
    explicit DressedPane(Settings settings, QWidget *parent = nullptr) : widget(parent), port(&widget) {
        settings.insert(s("Protocol"), s("raw"));
        ConnectionRequest request{QUuid::createUuid(), std::nullopt, s("pane"), settings};
        // Ownership of the backend leaves with the returned unique_ptr; the pane keeps a plain
        // pointer for emitting events and reading bytes. The lambda captures this, so it must not
        // run once the pane is gone.
        controller = std::make_unique<TerminalController>(request, &port, TerminalController::BackendFactory([this] {
            auto b = std::make_unique<RecordingBackend>();
            backend = b.get();
            return std::unique_ptr<SessionBackend>(std::move(b));
        }));
        widget.setCallbacks(controller->viewCallbacks());
    }
    // Empty both before the backend exists and when nothing was sent, so a test that expects bytes
    // has to start the controller first.
    QByteArray sent() const { return backend ? backend->sentBytes() : QByteArray(); }

    // The order of these members matters. Destruction runs backwards, so the controller goes
    // before the port it was given, and the port before the widget it points to.
    TerminalWidget widget;
    TerminalWidgetPort port;
    std::unique_ptr<TerminalController> controller;
    RecordingBackend *backend = nullptr;
};

// Converts points to pixels at 96 dots per inch, the unit of the expected sizes: 9.75 pt * 96 / 72
// = 13 px.
qreal pixelSize(const QFont &font) { return font.pointSizeF() * 96.0 / 72.0; }

// A window with a label beside the terminal (a place inside the window but
// outside the terminal).
struct PaneWindow {
    // The window is shown and active before the terminal takes the focus, and configureWindow
    // comes last, when there is a native window to work on. Key and mouse events sent to handle()
    // then find a focused terminal.
    explicit PaneWindow(Settings settings) : label(new QLabel(s("side"))) {
        auto *layout = new QHBoxLayout(&window);
        label->setFixedWidth(120);
        layout->addWidget(label);
        pane = std::make_unique<DressedPane>(std::move(settings));
        layout->addWidget(&pane->widget);
        window.resize(900, 420);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        pane->widget.setFocus();
        pane->controller->start();
        pane->controller->configureWindow();
    }
    ~PaneWindow() {
        // The pane's widget is not the window's to delete.
        pane->widget.setParent(nullptr);
    }
    // Null until the widget has a native window; show() in the constructor creates it.
    QWindow *handle() { return window.windowHandle(); }
    // A point of the terminal's viewport, in window coordinates.
    QPoint at(QPoint viewportPoint) { return pane->widget.viewport()->mapTo(&window, viewportPoint); }
    // The middle of a cell, in window coordinates. With cells of 8 by 16 pixels, column 3 and row
    // 1 give the viewport point (28, 24) before mapping.
    QPoint cell(int col, int row) {
        const QSize c = pane->widget.cellSize();
        return at(QPoint(col * c.width() + c.width() / 2, row * c.height() + c.height() / 2));
    }
    // Just right of the boundary before a column (where a selection starts
    // or ends).
    QPoint edge(int col, int row) {
        // One pixel past the boundary keeps the point inside the column named. With cells 10
        // pixels wide, edge(0, 0) is x = 1 and edge(3, 0) is x = 31, so a drag between them covers
        // columns 0 to 2.
        const QSize c = pane->widget.cellSize();
        return at(QPoint(col * c.width() + 1, row * c.height() + c.height() / 2));
    }
    // The pointer moving over the window, as the window system reports it.
    void moveTo(QPoint p) {
        // Sent straight to the QWindow with no button held, so the event takes the same way in as
        // one from the platform and is handled before sendEvent returns.
        QMouseEvent move(QEvent::MouseMove, p, handle()->mapToGlobal(p), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(handle(), &move);
    }

    // The window owns the label through its layout, so the label pointer is not deleted here. The
    // pane is declared last and therefore destroyed first, while the window still exists.
    QWidget window;
    QLabel *label;
    std::unique_ptr<DressedPane> pane;
};

// Counts one kind of event reaching an object.
struct Counter : QObject {
    // With the default NoButton, events of the type count whatever their button. Naming a button
    // requires a mouse event type, since the filter then casts to QMouseEvent.
    Counter(QObject *target, QEvent::Type type, Qt::MouseButton button = Qt::NoButton)
        : type_(type), button_(button) {
        target->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *e) override {
        // The type is compared first, so the cast is reached just for events of the wanted type,
        // and just when a button was named.
        if (e->type() == type_ &&
            (button_ == Qt::NoButton || static_cast<QMouseEvent *>(e)->button() == button_))
            count++;
        // Returning false lets the event go on to the target, so counting does not change what the
        // test observes.
        return false;
    }
    int count = 0;
    QEvent::Type type_;
    Qt::MouseButton button_;
};

} // namespace

// Each row builds a new pane and reads back what its constructor applied to the widget; the
// controller is not started. The last part uses a single pane to see how a later change of
// settings treats values it can and cannot read.
TEST(TerminalAppearance, FontSizeAndScrollbackRules) {
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // The named-family rows need this font. Without it they would get the fallback font and fail
    // for a reason unrelated to the rules.
    ASSERT_TRUE(QFontDatabase::hasFamily(s("DejaVu Sans Mono")));
    const struct {
        const char *name;
        // nullopt leaves the key out of the settings, which is a different case from text that is
        // present but unreadable. Exponents are read, so "1.5e1" gives 15, while a space before or
        // after the number makes it unreadable and gives the default 13.
        std::optional<const char *> size;
        const char *family; // null: the system's fixed font
        qreal px;
    } fonts[] = {
        {"", std::nullopt, nullptr, 13.0},
        {"No Such Family 4711", "14.5", nullptr, 14.5},
        {"DejaVu Sans Mono", "14.5", "DejaVu Sans Mono", 14.5},
        {"DejaVu Sans Mono", " 5", "DejaVu Sans Mono", 13.0},
        {"DejaVu Sans Mono", "x", "DejaVu Sans Mono", 13.0},
        {"", "1.5e1", nullptr, 15.0},
        {"", "16 ", nullptr, 13.0},
        // Not a size a font can have.
        {"", "-4", nullptr, 13.0},
        {"", "0", nullptr, 13.0},
        {"", "nan", nullptr, 13.0},
        {"", "inf", nullptr, 13.0},
    };
    for (const auto &f : fonts) {
        Settings settings{{s("Vendrel.FontName"), s(f.name)}};
        if (f.size)
            settings.insert(s("Vendrel.FontSize"), s(*f.size));
        DressedPane pane(settings);
        const QFont font = pane.widget.terminalFont();
        EXPECT_EQ(font.family(), f.family ? s(f.family) : fixed) << f.name;
        // The value or "absent" in the message tells apart rows that share a font name.
        EXPECT_DOUBLE_EQ(pixelSize(font), f.px) << f.name << " " << f.size.value_or("absent");
        EXPECT_EQ(font.weight(), QFont::Normal);
    }

    // The widget's own limit, read from one no controller has touched. Rows expecting it show that
    // the setting was ignored and not replaced by some other default.
    const int kept = TerminalWidget().engine().scrollbackLimit();
    // Negative numbers become 0. 3000000000 is readable but above the int range, so it is held at
    // 2147483647; the twenty nines do not fit 64 bits either, so they count as unreadable and
    // leave the widget's limit. Spaces around the number are refused here too, but a leading plus
    // is accepted.
    const struct {
        std::optional<const char *> lines;
        int limit;
    } scrollback[] = {
        {std::nullopt, kept}, {"-3", 0}, {"x", kept}, {"0", 0}, {"1", 1}, {"+50", 50}, {"-0", 0},
        {" 5", kept}, {"5 ", kept}, {"", kept}, {"3000000000", std::numeric_limits<int>::max()},
        {"99999999999999999999", kept},
    };
    for (const auto &c : scrollback) {
        Settings settings;
        if (c.lines)
            settings.insert(s("ScrollbackLines"), s(*c.lines));
        DressedPane pane(settings);
        EXPECT_EQ(pane.widget.engine().scrollbackLimit(), c.limit) << c.lines.value_or("absent");
    }
    // A change of settings re-applies; an unreadable value leaves the last.
    DressedPane pane({{s("ScrollbackLines"), s("40")}});
    pane.controller->applySettings({{s("ScrollbackLines"), s("7")}, {s("Vendrel.FontSize"), s("20")}});
    EXPECT_EQ(pane.widget.engine().scrollbackLimit(), 7);
    EXPECT_DOUBLE_EQ(pixelSize(pane.widget.terminalFont()), 20.0);
    // The limit stays at the 7 applied just before; it returns neither to the 40 the pane was made
    // with nor to the widget's own limit.
    pane.controller->applySettings({{s("ScrollbackLines"), s("many")}});
    EXPECT_EQ(pane.widget.engine().scrollbackLimit(), 7);
}

// First the colour conversion alone, then the whole way from settings text through the controller
// to drawn pixels, once with a dark and once with a light background.
TEST(TerminalAppearance, PaletteSlotsReachTheScreen) {
    // Channels are reduced to 8 bits and spread to 16 by multiplying by 257, so 255 gives exactly
    // 65535 and 10 gives 2570. Half intensity is 127.5 of 255 and is cut to 127, not rounded to
    // 128. An invalid QColor comes out as opaque black.
    const struct {
        QColor in;
        QRgba64 out;
    } colours[] = {
        {QColor::fromRgbF(0.5f, 1.0f, 0.0f), QRgba64::fromRgba64(127 * 257, 65535, 0, 65535)},
        {QColor(10, 20, 30), QRgba64::fromRgba64(10 * 257, 20 * 257, 30 * 257, 65535)},
        {QColor::fromHsv(0, 255, 255), QRgba64::fromRgba64(65535, 0, 0, 65535)},
        {QColor(), QRgba64::fromRgba64(0, 0, 0, 65535)},
    };
    for (const auto &c : colours)
        EXPECT_EQ(TerminalController::terminalColour(c.in).rgba64(), c.out) << c.in.name().toStdString();

    // Slot 7 is ANSI red; 0 the foreground, 2 the background.
    for (bool lightScreen : {false, true}) {
        // Slot 15 is the bright partner of slot 7: they arrive in the widget's table as ansi[9]
        // and ansi[1].
        Settings settings{{s("Colour7"), s("201,12,34")}, {s("Colour15"), s("12,200,40")}};
        if (lightScreen) {
            settings.insert(s("Colour0"), s("30,30,30"));
            settings.insert(s("Colour2"), s("250,250,245"));
        } else {
            settings.insert(s("Colour2"), s("1,2,3"));
        }
        DressedPane pane(settings);
        pane.widget.resize(480, 160);
        // The three-byte sequences are full block characters (U+2588). They fill their cells, so
        // the exact slot 7 colour is in the picture even if the edges of letters are blended. Code
        // 31 selects red and 91 bright red.
        pane.widget.feed("plain \x1b[31m\xE2\x96\x88\xE2\x96\x88 red\x1b[0m \x1b[91mbright red\r\n");
        // Both conditions are needed: the text has to be processed and the frame showing it drawn
        // before the grab, or the picture could lack the colours.
        ASSERT_TRUE(waitUntil([&] { return !pane.widget.hasPendingOutput() && !pane.widget.framePending(); }));
        const QImage image = pane.widget.viewport()->grab().toImage();
        // The set of distinct colours in the picture, with alpha masked off so that they compare
        // with plain RGB values. The setting 201,12,34 is C9 0C 22 in hex, hence 0xC90C22 below.
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); y++)
            for (int x = 0; x < image.width(); x++)
                seen.insert(image.pixel(x, y) & 0xFFFFFF);
        EXPECT_TRUE(seen.contains(0xC90C22)) << "slot 7 drawn";
        EXPECT_TRUE(seen.contains(0x0CC828)) << "slot 15 drawn";
        EXPECT_TRUE(seen.contains(lightScreen ? 0xFAFAF5 : 0x010203)) << "slot 2 behind";
        EXPECT_EQ(pane.widget.colours().ansi[1], QColor(201, 12, 34));
        EXPECT_EQ(pane.widget.colours().ansi[9], QColor(12, 200, 40));
        // The dark round sets no Colour0, so the foreground has to equal the controller's own
        // default for slot 0.
        EXPECT_EQ(pane.widget.colours().foreground,
                  lightScreen ? QColor(30, 30, 30) : pane.controller->options().colour(0));
        EXPECT_EQ(pane.widget.colours().cursor, pane.controller->options().colour(5));
        EXPECT_EQ(pane.widget.colours().cursorText, pane.controller->options().colour(4));
        test::saveWidgetPicture(pane.widget, lightScreen ? s("palette-slots-light") : s("palette-slots-dark"));
    }
}

TEST(TerminalAppearance, FlagsFollowTheSettings) {
    // Two settings are worded the opposite way to the flag they drive: BackspaceIsDelete "0" turns
    // Control-H on, and NoMouseReporting "1" turns mouse reporting off. The first row shows the
    // defaults. "yes" is not taken as true, so bold stays off in the third.
    const struct {
        Settings settings;
        bool bold, ctrlH, meta, mouse;
        ScrollBarStyle bar;
    } cases[] = {
        {{}, false, false, true, true, ScrollBarStyle::Classic},
        {{{s("BoldAsColour"), s("1")}, {s("BackspaceIsDelete"), s("0")}, {s("Vendrel.OptionAsMeta"), s("0")},
          {s("NoMouseReporting"), s("1")}, {s("ScrollBar"), s("0")}},
         true, true, false, false, ScrollBarStyle::Overlay},
        {{{s("BoldAsColour"), s("yes")}, {s("BackspaceIsDelete"), s("1")}, {s("Vendrel.OptionAsMeta"), s("1")},
          {s("NoMouseReporting"), s("0")}, {s("ScrollBar"), s("2")}},
         false, false, true, true, ScrollBarStyle::Classic},
    };
    for (const auto &c : cases) {
        DressedPane pane(c.settings);
        EXPECT_EQ(pane.widget.colours().boldAsBright, c.bold);
        EXPECT_EQ(pane.widget.engine().backspaceSendsControlH(), c.ctrlH);
        EXPECT_EQ(pane.widget.engine().optionAsMeta(), c.meta);
        EXPECT_EQ(pane.widget.engine().mouseReporting(), c.mouse);
        EXPECT_EQ(pane.widget.scrollBarStyle(), c.bar);
        EXPECT_EQ(pane.widget.cursorStyle(), pane.controller->options().cursorStyle());
        EXPECT_EQ(pane.widget.bellStyle(), pane.controller->options().bellStyle());
    }

    // Cursor keys: application mode from the start when asked.
    for (const char *mode : {"1", "0"}) {
        DressedPane pane({{s("ApplicationCursorKeys"), s(mode)}});
        // Keys reach the recording backend once the controller runs. The click goes to the widget
        // directly, with no PaneWindow and no configureWindow call, so the mode comes from the
        // settings alone.
        pane.controller->start();
        QTest::keyClick(&pane.widget, Qt::Key_Up);
        EXPECT_EQ(pane.sent(), QByteArray(mode[0] == '1' ? "\x1bOA" : "\x1b[A")) << mode;
    }
}

TEST(TerminalAppearance, AltEnterTogglesFullScreenOnlyWhenAsked) {
    for (const char *setting : {"1", "0"}) {
        PaneWindow w({{s("FullScreenOnAltEnter"), s(setting)}});
        const bool on = setting[0] == '1';
        // Sent to the native window and not the widget, so the key passes the window's filter
        // before it could reach the terminal.
        QTest::keyClick(w.handle(), Qt::Key_Return, Qt::AltModifier);
        EXPECT_EQ(w.window.isFullScreen(), on) << setting;
        // Swallowed when it toggles; the terminal's Meta+Return otherwise.
        EXPECT_EQ(w.pane->sent(), on ? QByteArray() : QByteArray("\x1b\r")) << setting;
        // Keypad Enter counts as well as Return. With the setting on, this second press leaves
        // full screen; with it off, the window was not full screen to begin with.
        QTest::keyClick(w.handle(), Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier);
        EXPECT_FALSE(w.window.isFullScreen()) << setting;
        // Turned off by a change of settings.
        if (on) {
            // The window is already configured here, so the new value has to reach the filter in
            // place, without another set-up.
            w.pane->controller->applySettings({{s("FullScreenOnAltEnter"), s("0")}});
            QTest::keyClick(w.handle(), Qt::Key_Return, Qt::AltModifier);
            EXPECT_FALSE(w.window.isFullScreen());
        }
    }
}

TEST(TerminalAppearance, WindowSetupRetriesUntilThereIsAWindow) {
    DressedPane pane({{s("WinTitle"), s("Fixed")}});
    // No window: forty tries, fifty milliseconds apart, then it gives up.
    EXPECT_EQ(TerminalController::kWindowSetupInterval, std::chrono::milliseconds(50));
    pane.controller->scheduleWindowSetup();
    EXPECT_TRUE(pane.controller->isWindowSetupPending());
    // Forty tries 50 ms apart take about two seconds, so the ten-second deadline leaves room for a
    // slow machine.
    ASSERT_TRUE(waitUntil([&] { return !pane.controller->isWindowSetupPending(); }, 10000));
    EXPECT_EQ(pane.controller->windowSetupAttempts(), TerminalController::kWindowSetupAttempts);
    EXPECT_FALSE(pane.controller->windowConfigured());
    // The fixed title is applied with the window set-up. Since that gave up, the title is still
    // the name from the connection request.
    EXPECT_EQ(pane.controller->title(), s("pane"));

    // Shown during the next round: configured at the following try.
    pane.controller->scheduleWindowSetup();
    ASSERT_TRUE(waitUntil([&] { return pane.controller->windowSetupAttempts() >= 2; }));
    pane.widget.show();
    ASSERT_TRUE(waitUntil([&] { return pane.controller->windowConfigured(); }));
    EXPECT_FALSE(pane.controller->isWindowSetupPending());
    // Also shows that the second schedule counts afresh: carried over from the first round, the
    // number would already be at the limit.
    EXPECT_LT(pane.controller->windowSetupAttempts(), TerminalController::kWindowSetupAttempts);
    EXPECT_EQ(pane.controller->title(), s("Fixed"));
    // Once configured, a schedule does nothing.
    pane.controller->scheduleWindowSetup();
    EXPECT_FALSE(pane.controller->isWindowSetupPending());
}

TEST(TerminalAppearance, TheHelloEventDressesTheWindowOrStartsTheRetries) {
    for (bool shown : {true, false}) {
        DressedPane pane({{s("AlwaysOnTop"), s("1")}});
        if (shown) {
            pane.widget.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane.widget));
        }
        pane.controller->start();
        ASSERT_NE(pane.backend, nullptr);
        // The checks follow without waiting, so the event has to be handled inside emitEvent. With
        // a window the set-up is finished by then; without one the retries are pending.
        pane.backend->emitEvent(HelloEvent{1, s("test")});
        EXPECT_EQ(pane.controller->windowConfigured(), shown);
        EXPECT_EQ(pane.controller->isWindowSetupPending(), !shown);
        EXPECT_EQ(pane.widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint), shown);
        if (!shown) {
            pane.widget.show();
            ASSERT_TRUE(waitUntil([&] { return pane.controller->windowConfigured(); }));
            EXPECT_TRUE(pane.widget.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            // Changing window flags hides a widget in Qt, so the set-up has to show the window
            // again after raising its level.
            EXPECT_TRUE(pane.widget.isVisible());
        }
    }
}

// Two panes with opposite AlwaysOnTop values share one window, and the focus moves between them.
// Hide events on the window serve as the measure of how often its flags were really changed.
TEST(TerminalAppearance, WindowLevelFollowsTheActivePaneAndIsTouchedOnlyOnChange) {
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    DressedPane top({{s("AlwaysOnTop"), s("1")}, {s("WinTitle"), s("Top pane")}}, &window);
    DressedPane plain({{s("AlwaysOnTop"), s("0")}}, &window);
    layout->addWidget(&top.widget);
    layout->addWidget(&plain.widget);
    window.resize(800, 300);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Qt hides a visible window when its flags are set, so one hide stands for one change of
    // level. Installed after the window is shown and active, the counter starts at zero for the
    // steps.
    Counter hides(&window, QEvent::Hide);
    top.controller->start();
    plain.controller->start();

    // Both panes are asked at each step, whichever has the focus, so the test fails if the
    // inactive pane imposes its own level on the window.
    auto configureBoth = [&] {
        top.controller->configureWindow();
        plain.controller->configureWindow();
    };
    const struct {
        DressedPane *active;
        bool onTop;
    } steps[] = {{&top, true}, {&plain, false}, {&top, true}};
    int expectedHides = 0;
    bool before = false;
    for (const auto &step : steps) {
        step.active->widget.setFocus();
        configureBoth();
        EXPECT_EQ(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint), step.onTop);
        EXPECT_TRUE(window.isVisible());
        // A hide is expected just when the level differs from the step before. The steps go off to
        // on, on to off and off to on, which makes three hides in all.
        if (step.onTop != before)
            expectedHides++;
        before = step.onTop;
        EXPECT_EQ(hides.count, expectedHides);
    }

    // An output flood flushes again and again: the native window stays.
    const QWindow *native = window.windowHandle();
    const WId id = window.winId();
    for (int i = 0; i < 50; i++) {
        top.backend->emitEvent(OutputEvent{QByteArray("line ") + QByteArray::number(i) + "\r\n", false});
        // Flushing directly makes each piece of output its own flush, where waiting could let
        // several be joined. Fifty flushes with the level unchanged must add no hide.
        top.controller->flushOutput();
    }
    EXPECT_EQ(hides.count, expectedHides);
    EXPECT_EQ(window.windowHandle(), native);
    EXPECT_EQ(window.winId(), id);

    // The fixed title wins over the remote's at the next flush.
    EXPECT_EQ(top.controller->title(), s("Top pane"));
    // Calls the widget's callback as if the remote had set a title. The remote title is accepted
    // at first and holds until the next flush puts the fixed one back.
    top.widget.callbacks().titleChanged(s("remote"));
    EXPECT_EQ(top.controller->title(), s("remote"));
    top.backend->emitEvent(OutputEvent{QByteArray("more\r\n"), false});
    top.controller->flushOutput();
    EXPECT_EQ(top.controller->title(), s("Top pane"));
    for (DressedPane *p : {&top, &plain})
        p->widget.setParent(nullptr);
}

// Mode "1" swaps the buttons: right extends the selection and middle pastes. Absent acts like "0",
// with right pasting and middle extending. Mode "2" differs from "0" for the right button alone,
// whose press is let through to the viewport.
TEST(TerminalAppearance, RightAndMiddleButtonsFollowMouseIsXterm) {
    enum Outcome { Paste, Extend, Pass };
    const struct {
        std::optional<const char *> mode;
        Qt::MouseButton button;
        Outcome outcome;
    } cases[] = {
        {std::nullopt, Qt::RightButton, Paste}, {"0", Qt::RightButton, Paste}, {"1", Qt::RightButton, Extend},
        {"2", Qt::RightButton, Pass},           {std::nullopt, Qt::MiddleButton, Extend},
        {"0", Qt::MiddleButton, Extend},        {"1", Qt::MiddleButton, Paste}, {"2", Qt::MiddleButton, Extend},
    };
    // Set once for all the rows. A selection that copied itself to the clipboard would replace
    // this text and make the Paste rows fail.
    QGuiApplication::clipboard()->setText(s("CLIP"));
    for (const auto &c : cases) {
        const std::string label = std::string(c.mode.value_or("absent")) + (c.button == Qt::RightButton ? " right" : " middle");
        Settings settings;
        if (c.mode)
            settings.insert(s("MouseIsXterm"), s(*c.mode));
        PaneWindow w(settings);
        TerminalWidget &t = w.pane->widget;
        t.feed("abcdefghijklmnopqrstuvwxyz\r\n");
        // The letters have to be on the screen before the drag, or there would be nothing to
        // select.
        ASSERT_TRUE(waitUntil([&] { return !t.hasPendingOutput(); }));
        // A selection of "abc" to extend.
        QTest::mousePress(w.handle(), Qt::LeftButton, {}, w.edge(0, 0));
        QTest::mouseMove(w.handle(), w.edge(3, 0));
        QTest::mouseRelease(w.handle(), Qt::LeftButton, {}, w.edge(3, 0));
        ASSERT_EQ(t.engine().selectedText(), s("abc")) << label;

        // Watches the viewport, which lies behind the window's filter. A press used for pasting or
        // extending is swallowed before it gets here, so the count stays 0.
        Counter reached(t.viewport(), QEvent::MouseButtonPress, c.button);
        QTest::mousePress(w.handle(), c.button, {}, w.edge(10, 0));
        QTest::mouseRelease(w.handle(), c.button, {}, w.edge(10, 0));
        EXPECT_EQ(w.pane->sent().contains("CLIP"), c.outcome == Paste) << label;
        // Extending moves the end of the selection to the boundary before column 10, which gives
        // the ten letters a to j. Paste and Pass leave "abc" selected.
        EXPECT_EQ(t.engine().selectedText(), c.outcome == Extend ? s("abcdefghij") : s("abc")) << label;
        EXPECT_EQ(reached.count, c.outcome == Pass ? 1 : 0) << label;

        // Outside the terminal (on the label beside it) the press passes.
        Counter side(w.label, QEvent::MouseButtonPress, c.button);
        QTest::mousePress(w.handle(), c.button, {}, w.label->geometry().center());
        QTest::mouseRelease(w.handle(), c.button, {}, w.label->geometry().center());
        EXPECT_EQ(side.count, 1) << label;
        // The sent bytes cover both presses, so exactly one "CLIP" in a Paste row shows that the
        // press on the label did not paste again.
        EXPECT_EQ(w.pane->sent().count("CLIP"), c.outcome == Paste ? 1 : 0) << label;
    }
}

TEST(TerminalAppearance, KeypadLettersHiddenPointerAndFind) {
    // The digits 5 and 0 have no letter and stay digits, and an 8 without the keypad modifier is
    // an ordinary 8. An empty text marks the arrow and paging keys, which type no character of
    // their own.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *text;
        QByteArray sent;
    } keys[] = {
        {Qt::Key_8, Qt::KeypadModifier, "8", "k"}, {Qt::Key_1, Qt::KeypadModifier, "1", "b"},
        {Qt::Key_9, Qt::KeypadModifier, "9", "u"}, {Qt::Key_5, Qt::KeypadModifier, "5", "5"},
        {Qt::Key_0, Qt::KeypadModifier, "0", "0"}, {Qt::Key_8, Qt::NoModifier, "8", "8"},
        // Num Lock off: the same keys as arrows.
        {Qt::Key_Up, Qt::KeypadModifier, "", "k"}, {Qt::Key_PageDown, Qt::KeypadModifier, "", "n"},
    };
    for (const char *nethack : {"1", "0"}) {
        PaneWindow w({{s("NetHackKeypad"), s(nethack)}, {s("HideMousePtr"), s("1")}});
        for (const auto &k : keys) {
            // Sent bytes pile up over the whole loop, so what one key produced is the part after
            // this length.
            const qsizetype before = w.pane->sent().size();
            QTest::keyClick(w.handle(), Qt::Key(k.key), k.modifiers);
            const QByteArray got = w.pane->sent().mid(before);
            const bool letters = nethack[0] == '1';
            // With the letters off, a digit key has to send its own digit. For arrow and paging
            // keys it is enough that the letter is not sent, as their sequence depends on the
            // terminal's modes.
            if (letters || k.text[0])
                EXPECT_EQ(got, letters ? k.sent : QByteArray(k.text)) << nethack << " key " << k.key;
            else
                EXPECT_NE(got, k.sent) << "key " << k.key; // the arrow's own sequence
        }
        // Typing hid the pointer; the next move shows it again.
        EXPECT_EQ(w.pane->widget.viewport()->cursor().shape(), Qt::BlankCursor);
        EXPECT_TRUE(w.pane->port.inputFilter()->pointerHidden());
        // The move goes through the window like the keys before it, so one filter sees both and
        // can undo its own hiding.
        w.moveTo(w.cell(3, 1));
        EXPECT_EQ(w.pane->widget.viewport()->cursor().shape(), Qt::IBeamCursor);
        EXPECT_FALSE(w.pane->port.inputFilter()->pointerHidden());

        // Find shows the bar, then hides it; keys in its field are not the
        // terminal's.
        w.pane->controller->toggleFind();
        EXPECT_TRUE(w.pane->widget.findBarShown());
        if (nethack[0] == '1') {
            // The find field has the keyboard now. Even with NetHackKeypad on, the keypad 8 must
            // not be turned into a "k" for the session, so the number of sent bytes stays the
            // same.
            const qsizetype before = w.pane->sent().size();
            QTest::keyClick(w.handle(), Qt::Key_8, Qt::KeypadModifier);
            EXPECT_EQ(w.pane->sent().size(), before);
        }
        w.pane->controller->toggleFind();
        EXPECT_FALSE(w.pane->widget.findBarShown());
    }

    // Without HideMousePtr the pointer stays.
    PaneWindow plain({});
    QTest::keyClick(plain.handle(), Qt::Key_A);
    EXPECT_EQ(plain.pane->widget.viewport()->cursor().shape(), Qt::IBeamCursor);
}
