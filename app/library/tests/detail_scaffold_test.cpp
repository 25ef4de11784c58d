// The detail pages' shared pieces: header cut to one line, the scaffold
// scrolling or not, the banner's buttons and its Return key, and what the
// divider reports while dragged.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "app/common/theme_appearance.h"
#include "app/library/detail_scaffold.h"
#include "tests/support/qt/widget_pictures.h"

using namespace vendrel;
using namespace vendrel::test;

// A 200-character title (25 characters repeated 8 times) in a 500 pixel wide scaffold has to give
// way to the trailing button. The second scaffold turns scrolling on, to compare where body and
// header end up.
TEST(DetailScaffold, HeaderCutsLongTextsAndScrollsOnlyWhenAsked) {
    const QString longTitle = QString(QStringLiteral("a very long session name ")).repeated(8);
    auto *trailing = new QPushButton(QStringLiteral("Connect"));
    auto *tall = new QWidget;
    // Far taller than the 400 pixel scaffold, so the content would need scrolling; with the flag
    // false there must still be no scroll area.
    tall->setMinimumHeight(2000);
    DetailScaffold fixed(QStringLiteral("server.rack"), longTitle, QStringLiteral("ssh · host"), false, tall, trailing);
    fixed.resize(500, 400);
    fixed.show();
    // Lets pending layout and resize events run, since the widths and the cut title are read right
    // after.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fixed.scrollable());
    EXPECT_EQ(fixed.scrollArea(), nullptr);
    EXPECT_EQ(fixed.findChildren<QScrollArea *>().size(), 0) << "the scaffold itself does not scroll";
    EXPECT_GE(trailing->width(), trailing->sizeHint().width()) << "trailing controls keep their width";
    const auto labels = fixed.header()->findChildren<QLabel *>();
    bool cut = false;
    // The cut is looked for in the label's text itself: it must end in an ellipsis (U+2026) and be
    // shorter than the full 200 characters.
    for (QLabel *l : labels)
        if (l->text().endsWith(QChar(0x2026)) && l->text().size() < longTitle.size())
            cut = true;
    EXPECT_TRUE(cut) << "the title is cut to one line";

    auto *body = new QLabel(QStringLiteral("body"));
    DetailScaffold scrolling(QStringLiteral("gearshape"), QStringLiteral("Default Settings"), QString(), true, body,
                             nullptr);
    ASSERT_NE(scrolling.scrollArea(), nullptr);
    EXPECT_TRUE(scrolling.scrollArea()->isAncestorOf(body));
    EXPECT_FALSE(scrolling.scrollArea()->isAncestorOf(scrolling.header())) << "the header stays fixed";
    saveWidgetPicture(fixed, QStringLiteral("scaffold-fixed"));
}

TEST(DetailScaffold, BannerButtonsAndReturn) {
    int closed = 0, reconnected = 0;
    struct Case {
        bool close, reconnect;
        bool spinner;
    } cases[] = {{false, false, true}, {false, true, false}, {true, true, true}};
    // Both button titles are set in each case, so whether a button exists depends on its callback
    // alone.
    for (const Case &c : cases) {
        SessionBanner::Options o;
        o.title = QStringLiteral("Connection lost");
        // The markup is deliberate: the message label must be plain text, so that the tags show as
        // typed instead of being rendered.
        o.message = QStringLiteral("<i>Network error</i>: Connection refused");
        o.showSpinner = c.spinner;
        o.closeTitle = QStringLiteral("Close");
        o.reconnectTitle = QStringLiteral("Reconnect");
        if (c.close)
            o.onClose = [&closed] { ++closed; };
        if (c.reconnect)
            o.onReconnect = [&reconnected] { ++reconnected; };
        SessionBanner banner(o);
        banner.resize(460, 80);
        banner.show();
        EXPECT_EQ(banner.closeButton() != nullptr, c.close);
        EXPECT_EQ(banner.reconnectButton() != nullptr, c.reconnect);
        EXPECT_EQ(banner.hasSpinner(), c.spinner);
        auto *message = banner.findChild<QLabel *>(QStringLiteral("bannerMessage"));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->textFormat(), Qt::PlainText);
        // The counter is shared by the cases and runs 0, 1, 2, so each case compares with its own
        // starting value. The close count can be checked as exactly 1 because only the last case
        // clicks Close.
        const int before = reconnected;
        // The key goes to the banner, not to the button, and must do nothing when there is no
        // reconnect callback.
        QTest::keyClick(&banner, Qt::Key_Return);
        EXPECT_EQ(reconnected, before + (c.reconnect ? 1 : 0));
        if (c.close) {
            banner.closeButton()->click();
            EXPECT_EQ(closed, 1);
            saveWidgetPicture(banner, QStringLiteral("banner"));
        }
    }
}

TEST(DetailScaffold, DividerReportsTranslationSinceThePress) {
    SplitDivider divider;
    divider.resize(SplitDivider::kHitWidth, 200);
    divider.show();
    EXPECT_EQ(divider.width(), 9);
    QSignalSpy spy(&divider, &SplitDivider::dragged);
    // The press at x = 4 is the origin that later moves are measured from.
    QTest::mousePress(&divider, Qt::LeftButton, {}, QPoint(4, 100));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toReal(), 0.0) << "a press without movement reports 0";
    // Built by hand to state the held left button and a position outside the 9 pixel wide divider.
    // The expected translation is -26 - 4 = -30.
    QMouseEvent move(QEvent::MouseMove, QPointF(-26, 100), divider.mapToGlobal(QPointF(-26, 100)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&divider, &move);
    ASSERT_EQ(spy.size(), 2);
    EXPECT_EQ(spy[1][0].toReal(), -30.0) << "to the left: negative";
    QTest::mouseRelease(&divider, Qt::LeftButton, {}, QPoint(-26, 100));
    // No button is held now. If the press were still remembered, this move would report 40 - 4 =
    // 36 as a third signal.
    QMouseEvent after(QEvent::MouseMove, QPointF(40, 100), divider.mapToGlobal(QPointF(40, 100)), Qt::NoButton,
                      Qt::NoButton, {});
    QApplication::sendEvent(&divider, &after);
    EXPECT_EQ(spy.size(), 2) << "nothing once released";
    EXPECT_EQ(divider.cursor().shape(), Qt::SplitHCursor);
}
