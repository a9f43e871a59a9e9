/*
 * Checks where a menu is placed for a given menu size, icon rectangle and usable screen area. Each
 * row gives these three and the expected top-left corner. The test compares the corner and then
 * verifies that the menu, cut to the size of the area, lies inside it.
 */
#include "TestMain.h"

#include "platform/MenuPlacement.h"

#include <QTest>

class MenuPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void nextToTheItemInsideTheScreen_data() {
        QTest::addColumn<QSize>("menu");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("expected");
        // A 1280×800 screen with a 24-px panel at the top or the bottom.
        const QRect belowTopPanel(0, 24, 1280, 776);
        const QRect aboveBottomPanel(0, 0, 1280, 776);
        // Left-aligned, the menu would reach from 1256 to 1556, past the screen's edge at 1280.
        // Its right edge goes to the icon's instead: 1280 - 300 = 980.
        QTest::newRow("top panel, icon at the right: below it, right edges aligned")
            << QSize(300, 400) << QRect(1256, 0, 24, 24) << belowTopPanel << QPoint(980, 24);
        QTest::newRow("top panel, icon at the left: below it, left edges aligned")
            << QSize(300, 400) << QRect(10, 0, 24, 24) << belowTopPanel << QPoint(10, 24);
        // There is no room below the icon, so the menu ends where the icon begins: 776 - 400 =
        // 376.
        QTest::newRow("bottom panel: above the icon")
            << QSize(300, 400) << QRect(1256, 776, 24, 24) << aboveBottomPanel << QPoint(980, 376);
        // No position holds 2000 pixels in an area 776 high, so the menu starts at the top of the
        // area, 24.
        QTest::newRow("menu taller than the screen: held inside it")
            << QSize(300, 2000) << QRect(1256, 0, 24, 24) << belowTopPanel << QPoint(980, 24);
        QTest::newRow("panel not left out of the area: still below the icon")
            << QSize(300, 400) << QRect(600, 0, 24, 24) << QRect(0, 0, 1280, 800)
            << QPoint(600, 24);
        // The coordinates continue across screens: the icon's right edge is 2500 + 24 = 2524, and
        // 2524 - 300 = 2224.
        QTest::newRow("icon on a second screen") << QSize(300, 400) << QRect(2500, 0, 24, 24)
                                                 << QRect(1280, 24, 1280, 776) << QPoint(2224, 24);
        // The anchor is a single point inside the side panel. The x moves from 5 to the area's
        // left edge at 40, and the menu goes above the point, at 700 - 400 = 300.
        QTest::newRow("side panel: beside the pointer, inside the area")
            << QSize(300, 400) << QRect(5, 700, 1, 1) << QRect(40, 0, 1240, 800) << QPoint(40, 300);
    }
    void nextToTheItemInsideTheScreen() {
        QFETCH(QSize, menu);
        QFETCH(QRect, anchor);
        QFETCH(QRect, available);
        QFETCH(QPoint, expected);
        const QPoint at = MenuPlacement::position(menu, anchor, available);
        QCOMPARE(at, expected);
        // The oversized row can only fit once its height is cut to the area's.
        const QRect placed(at, menu.boundedTo(available.size()));
        QVERIFY(available.contains(placed));
    }
};

REGISTER_TEST(MenuPlacementTest, "menu_placement")
#include "tst_menu_placement.moc"
