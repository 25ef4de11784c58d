// Proof of the picture helper: a drawn widget lands as a PNG of its own
// size under the test's state folder, with more than one colour in it.
#include "tests/support/qt/widget_pictures.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

TEST(WidgetPictures, SavesWhatTheWidgetDrew) {
    ASSERT_EQ(qgetenv("QT_QPA_PLATFORM"), "offscreen");
    QLabel label(QStringLiteral("Vendrel picture check"));
    label.setStyleSheet(QStringLiteral("QLabel { background: white; color: black; padding: 8px; }"));
    label.resize(320, 60);
    const QString path = vendrel::test::saveWidgetPicture(label, QStringLiteral("label"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_TRUE(path.startsWith(QString::fromLocal8Bit(qgetenv("VN_TEST_STATE")) + QStringLiteral("/pictures/")));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(320, 60));
    // Text on a white background: white, black and the anti-aliased greys.
    EXPECT_GT(vendrel::test::distinctColours(image), 2);
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 255, 255));

    QLabel blank;
    blank.setStyleSheet(QStringLiteral("QLabel { background: white; }"));
    blank.resize(50, 50);
    EXPECT_EQ(vendrel::test::distinctColours(QImage(vendrel::test::saveWidgetPicture(blank, QStringLiteral("blank")))), 1);
}
