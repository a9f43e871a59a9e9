#include "TestMain.h"

#include "platform/AppIcon.h"
#include "platform/PanelDrawing.h"
#include "platform/SymbolIcons.h"

#include <QImage>
#include <QPainter>
#include <QTest>

// The windows' icon is read only when first drawn; drawn, it must be the built-in
// colour icon exactly as the SVG icon engine draws it, at every size and scale. The
// tray's image is drawn by the build; it must be what drawing it now gives.
class AppIconTest : public QObject {
    Q_OBJECT

    static QImage at(const QIcon &icon, int size) {
        return icon.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    }

private slots:
    void drawsTheBuiltInIcon_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("mode");
        QTest::newRow("16 px") << 16 << 1.0 << int(QIcon::Normal);
        QTest::newRow("48 px") << 48 << 1.0 << int(QIcon::Normal);
        QTest::newRow("32 px at 2x") << 32 << 2.0 << int(QIcon::Normal);
        QTest::newRow("24 px at 1.5x") << 24 << 1.5 << int(QIcon::Normal);
        QTest::newRow("32 px disabled") << 32 << 1.0 << int(QIcon::Disabled);
    }

    void drawsTheBuiltInIcon() {
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        QFETCH(int, mode);
        const QIcon direct(QStringLiteral(":/app-icon/app.svg"));
        const QIcon icon = AppIcon::image();
        QVERIFY(!icon.isNull());
        const QPixmap expected = direct.pixmap(QSize(size, size), ratio, QIcon::Mode(mode));
        const QPixmap got = icon.pixmap(QSize(size, size), ratio, QIcon::Mode(mode));
        QVERIFY(!expected.isNull());
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(got.devicePixelRatio(), expected.devicePixelRatio());
        QCOMPARE(got.toImage().convertToFormat(QImage::Format_ARGB32),
                 expected.toImage().convertToFormat(QImage::Format_ARGB32));
        QCOMPARE(icon.actualSize(QSize(size, size)), direct.actualSize(QSize(size, size)));
    }

    // Painted into a rectangle, as views and title bars draw it.
    void paintsLikeTheBuiltInIcon() {
        auto painted = [](const QIcon &icon) {
            QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            icon.paint(&painter, QRect(4, 4, 32, 32));
            return image;
        };
        const QImage expected = painted(QIcon(QStringLiteral(":/app-icon/app.svg")));
        QVERIFY(expected.pixelColor(20, 20).alpha() > 0);
        QCOMPARE(painted(AppIcon::image()), expected);
    }

    void trayImageIsDrawnByTheBuild_data() {
        QTest::addColumn<int>("size");
        for (int size : PanelDrawing::sizes)
            QTest::addRow("%d px", size) << size;
    }

    void trayImageIsDrawnByTheBuild() {
        QFETCH(int, size);
        const QIcon glyph = SymbolIcons::icon(AppIcon::traySymbol());
        const QIcon built = AppIcon::panelImage(glyph);
        const QIcon drawn = AppIcon::drawPanelImage(glyph);
        QVERIFY(built.availableSizes().contains(QSize(size, size)));
        const QImage expected = at(drawn, size);
        QCOMPARE(expected.size(), QSize(size, size));
        // Light glyph in the middle, dark outline at its edge, clear corners.
        QVERIFY(qGray(expected.pixel(size / 2, size / 2)) > 200);
        QCOMPARE(qAlpha(expected.pixel(0, 0)), 0);
        QCOMPARE(at(built, size), expected);
    }

    // Any other glyph is drawn when asked for, in the same way.
    void otherGlyphsAreDrawn() {
        const QIcon folder = AppIcon::panelImage(SymbolIcons::icon(QStringLiteral("folder")));
        const QIcon tray = AppIcon::panelImage(SymbolIcons::icon(AppIcon::traySymbol()));
        for (int size : PanelDrawing::sizes) {
            QVERIFY(folder.availableSizes().contains(QSize(size, size)));
            QVERIFY(at(folder, size) != at(tray, size));
        }
        QVERIFY(AppIcon::panelImage(QIcon()).isNull());
    }
};

REGISTER_TEST(AppIconTest, "app_icon")
#include "tst_app_icon.moc"
