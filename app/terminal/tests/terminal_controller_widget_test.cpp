// A controller driving the real terminal widget through its view port: a
// local shell's output on the widget's screen, the startup command, the
// widget's callbacks back into the controller, the system clipboard and
// the bell style.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>

#include "app/terminal/model/terminal_controller.h"
#include "app/terminal/terminal_view_callbacks.h"
#include "app/terminal/terminal_widget.h"
#include "app/terminal/terminal_widget_port.h"
#include "tests/support/qt/widget_pictures.h"
#include "tests/support/qt/wait_until.h"

using namespace vendrel;

namespace {

using vendrel::test::waitUntil;

} // namespace

TEST(ControllerOnWidget, LocalShellOutputCallbacksAndClipboard) {
    TerminalWidget widget;
    widget.resize(640, 400);
    TerminalWidgetPort port(&widget);
    ConnectionRequest request{QUuid::createUuid(), std::nullopt, QStringLiteral("local"),
                              {{QStringLiteral("Protocol"), QStringLiteral("local")},
                               {QStringLiteral("Vendrel.Shell"), QStringLiteral("/bin/sh")},
                               {QStringLiteral("Beep"), QStringLiteral("2")},
                               {QStringLiteral("Vendrel.StartupCommand"),
                                QStringLiteral("echo WIDGET-$((6*7))")}}};
    TerminalTiming timing;
    timing.startupQuiet = std::chrono::milliseconds(150);
    TerminalController controller(request, &port, nullptr, timing);
    widget.setCallbacks(controller.viewCallbacks());
    EXPECT_EQ(widget.bellStyle(), BellStyle::Visual);
    controller.start();
    ASSERT_TRUE(waitUntil([&] {
        return widget.engine().screenText().contains(QStringLiteral("WIDGET-42"));
    })) << widget.engine().screenText().toStdString();

    // The remote's title reaches the controller through the widget.
    controller.sendText(QStringLiteral("printf '\\033]2;from-shell\\007'"), true);
    ASSERT_TRUE(waitUntil([&] { return controller.title() == QLatin1String("from-shell"); }));

    widget.callbacks().copyToClipboard("copied \xC3\xA9");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied \u00e9"));

    const QString picture = test::saveWidgetPicture(widget, QStringLiteral("controller_local_shell"));
    EXPECT_FALSE(picture.isEmpty());
    controller.sendText(QStringLiteral("exit 0"), true);
    ASSERT_TRUE(waitUntil([&] { return controller.ended().has_value(); }));
    EXPECT_EQ(controller.ended(), (SessionEnd{0, QString()}));
}
