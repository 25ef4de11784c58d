// On an X server the middle button pastes the PRIMARY selection and the
// right button the clipboard (Xvfb of the test's own).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWindow>

#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/model/tests/controller_support.h"
#include "app/terminal/terminal_widget.h"
#include "app/terminal/terminal_widget_port.h"

using namespace vendrel;
using vendrel::testing::RecordingBackend;
using vendrel::testing::waitUntil;

namespace {
QString s(const char *text) { return QString::fromUtf8(text); }
} // namespace

TEST(TerminalPrimaryPaste, MiddleReadsPrimaryRightReadsClipboard) {
    // PRIMARY is a selection of the X server; on a platform without it the middle-button half
    // would have nothing to read.
    ASSERT_EQ(QGuiApplication::platformName(), s("xcb"));
    QClipboard *clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard->supportsSelection());
    clipboard->setText(s("FROM-CLIPBOARD"), QClipboard::Clipboard);
    clipboard->setText(s("FROM-PRIMARY"), QClipboard::Selection);
    ASSERT_TRUE(waitUntil([&] { return clipboard->text(QClipboard::Selection) == s("FROM-PRIMARY"); }));

    // Mode "1" pastes PRIMARY with the middle button, mode "0" the clipboard with the right one. A
    // new widget and controller per mode keep the recorded bytes apart.
    for (const char *mode : {"1", "0"}) {
        TerminalWidget widget;
        TerminalWidgetPort port(&widget);
        RecordingBackend *backend = nullptr;
        ConnectionRequest request{QUuid::createUuid(), std::nullopt, s("pane"),
                                  {{s("Protocol"), s("raw")}, {s("MouseIsXterm"), s(mode)}}};
        // The controller gets ownership of the backend; the bare pointer is set when the factory
        // runs and is good while the controller keeps it.
        TerminalController controller(request, &port, [&backend] {
            auto b = std::make_unique<RecordingBackend>();
            backend = b.get();
            return std::unique_ptr<SessionBackend>(std::move(b));
        });
        widget.setCallbacks(controller.viewCallbacks());
        widget.resize(500, 300);
        widget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
        controller.start();
        // No host mounts the widget here, so the test configures the window itself.
        controller.configureWindow();
        const Qt::MouseButton pasting = mode[0] == '1' ? Qt::MiddleButton : Qt::RightButton;
        // The events go to the native window, so the viewport's point is turned into widget
        // coordinates.
        const QPoint inside = widget.viewport()->mapTo(&widget, QPoint(40, 40));
        QTest::mousePress(widget.windowHandle(), pasting, {}, inside);
        QTest::mouseRelease(widget.windowHandle(), pasting, {}, inside);
        const QByteArray want = mode[0] == '1' ? "FROM-PRIMARY" : "FROM-CLIPBOARD";
        EXPECT_TRUE(waitUntil([&] { return backend->sentBytes().contains(want); }, 5000))
            << mode << ": " << backend->sentBytes().toStdString();
        // The other text must not have been sent, which rules out a paste from both sources.
        EXPECT_EQ(backend->sentBytes().contains(mode[0] == '1' ? "FROM-CLIPBOARD" : "FROM-PRIMARY"), false);
    }
}
