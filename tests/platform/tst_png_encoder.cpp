/*
 * Puts images through PngEncoder::encode, decodes the bytes with Qt's PNG reader and compares the
 * two pictures row by row. The images come from rendered symbols, generated noise and greys, and
 * two plain fills; each travels through the test table with the PNG colour type its bytes must
 * declare. A null image is checked apart, because it must give no bytes at all.
 */
#include "TestMain.h"

#include "platform/PngEncoder.h"
#include "platform/SymbolIcons.h"

#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

namespace {

QImage symbol(const QString &name, int size, const QColor &tint) {
    return SymbolIcons::pixmap(name, size, tint).toImage();
}

// Every colour and opacity, varying from pixel to pixel.
QImage noise(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    // The fixed seed gives the same pixels on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate());
    return image;
}

// Greys only, in many opacities, some cleared.
QImage greys(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // At x=1, y=0 this gives grey 37 with opacity 37 * 7 % 256 = 3. At x=3, y=0 the grey
            // is 111 but the opacity is 0, so a cleared pixel can still carry a grey.
            const int v = (x * 37 + y * 11) % 256;
            image.setPixelColor(x, y, QColor(v, v, v, (x + y) % 3 == 0 ? 0 : (v * 7) % 256));
        }
    return image;
}

} // namespace

class PngEncoderTest : public QObject {
    Q_OBJECT
private slots:
    // Whatever the image, the bytes decode to it pixel for pixel (as drawn: a fully
    // transparent pixel has no colour), and one colour in many opacities goes out as
    // grey and alpha.
    void decodesToTheSameImage_data() {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("colourType"); // 4 grey and alpha, 6 colour and alpha
        const QColor hostGrey(0x80, 0x80, 0x80);
        QTest::newRow("a symbol in the host menus' grey") << symbol("terminal", 16, hostGrey) << 4;
        QTest::newRow("a symbol at twice the size") << symbol("globe", 32, hostGrey) << 4;
        QTest::newRow("a symbol in white") << symbol("folder.fill", 16, Qt::white) << 4;
        QTest::newRow("a symbol in blue")
            << symbol("arrow.down.circle.fill", 16, QColor(0, 0x7a, 0xff)) << 6;
        QTest::newRow("greys in many opacities") << greys(23, 9) << 4;
        QTest::newRow("colours in many opacities") << noise(17, 13) << 6;
        QImage clear(1, 1, QImage::Format_ARGB32);
        clear.fill(Qt::transparent);
        // With no visible colour in it, the image counts as grey.
        QTest::newRow("one clear pixel") << clear << 4;
        // This format has no alpha channel, yet the row still expects type 6, colour with alpha.
        QImage opaque(3, 40, QImage::Format_RGB32);
        opaque.fill(QColor(10, 200, 30));
        QTest::newRow("opaque colour") << opaque << 6;
    }
    void decodesToTheSameImage() {
        QFETCH(QImage, image);
        QFETCH(int, colourType);
        QVERIFY(!image.isNull());
        const QByteArray png = PngEncoder::encode(image);
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        // The colour type follows the signature (8 bytes), the chunk length and name (4 + 4),
        // width and height (4 + 4) and the bit depth (1): offset 25.
        QCOMPARE(int(png.at(25)), colourType);
        const QImage decoded = QImage::fromData(png, "PNG");
        QVERIFY(!decoded.isNull());
        QCOMPARE(decoded.size(), image.size());
        // Premultiplying turns every fully transparent pixel into four zero bytes, so a colour
        // hidden under zero opacity cannot cause a mismatch. It also gives both images the same
        // byte layout for memcmp.
        const QImage expected = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        const QImage actual = decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            QVERIFY2(memcmp(expected.constScanLine(y), actual.constScanLine(y),
                            std::size_t(image.width()) * 4) == 0,
                     qPrintable(QStringLiteral("row %1 differs").arg(y)));
    }

    void nullImageGivesNoBytes() { QVERIFY(PngEncoder::encode(QImage()).isEmpty()); }
};

REGISTER_TEST(PngEncoderTest, "png_encoder")
#include "tst_png_encoder.moc"
