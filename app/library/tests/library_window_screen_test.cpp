// The library window on a real X server (Xvfb): the scene of the offscreen
// pictures shown as a top-level window, and what the X server holds for it
// grabbed, in light and dark, unfiltered and while searching.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

#include "app/library/sidebar_fields.h"
#include "app/library/tests/window_fixture.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::test;

using LibraryWindowScreen = WindowFixture;

TEST_F(LibraryWindowScreen, ScreenshotsLightAndDark) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (runs under xvfb_session.py)";
    buildPictureScene();
    LibraryWindow &w = *window;
    w.move(0, 0);
    ASSERT_TRUE(waitUntil([&] { return w.windowHandle() && w.windowHandle()->isExposed(); }));
    const auto shoot = [&](const QString &name) {
        settle();
        QTest::qWait(150); // the X server's copy of the last paint
        settle();
        const QPixmap shot = w.screen()->grabWindow(w.winId());
        EXPECT_FALSE(shot.isNull());
        const QString path = picturesDir() + QStringLiteral("/") + name + QStringLiteral(".png");
        EXPECT_TRUE(shot.save(path));
        const QImage image = shot.toImage();
        EXPECT_GT(distinctColours(image), 20) << name.toStdString();
        return image;
    };
    for (bool dark : {false, true}) {
        ThemeAppearance::instance().setMode(dark ? ThemeMode::dark : ThemeMode::light);
        const QImage image = shoot(dark ? QStringLiteral("xvfb-dark") : QStringLiteral("xvfb-light"));
        const QColor detail = image.pixelColor(image.width() - 5, image.height() - 5);
        EXPECT_EQ(detail.rgb(), Color::contentBackground.resolve(dark ? Appearance::dark : Appearance::light).rgb());
    }
    w.findChild<SidebarSearchField *>(QStringLiteral("sidebarSearch"))->edit()->setText(QStringLiteral("prod"));
    shoot(QStringLiteral("xvfb-search-dark"));
    ThemeAppearance::instance().setMode(ThemeMode::light);
    shoot(QStringLiteral("xvfb-search-light"));
}
