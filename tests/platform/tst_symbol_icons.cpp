/*
 * Checks that symbol names from the map turn into glyphs in the requested colour, and that other
 * strings yield nothing. The tests ask SymbolIcons for pixmaps, icons and menu images and judge
 * the pixels, mostly through paintedOnlyIn. Two tests compare separate drawing paths image by
 * image: the menu images built in against a fresh drawing, and the loadable module against
 * SymbolDrawing::draw. The palette test changes the application-wide palette and puts the saved
 * one back at its end.
 */
#include "TestMain.h"

#include "platform/SymbolDrawing.h"
#include "platform/SymbolIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every pixel the glyph covers has the colour asked for; some are covered.
bool paintedOnlyIn(const QPixmap &pixmap, const QColor &colour) {
    // ARGB32 holds colours not multiplied by alpha, so a half-covered edge pixel can be compared
    // with the full colour.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Faint edge pixels are skipped: a colour recovered from a low alpha is coarse. At
            // alpha 10 a premultiplied channel has only 11 possible values. The tolerance of 2
            // below takes up the rounding that remains.
            if (c.alpha() < 128)
                continue;
            ++covered;
            if (std::abs(c.red() - colour.red()) > 2 || std::abs(c.green() - colour.green()) > 2 ||
                std::abs(c.blue() - colour.blue()) > 2)
                return false;
        }
    // A null or fully transparent pixmap covers no pixel and so fails, instead of passing for want
    // of a wrong one.
    return covered > 0;
}

} // namespace

class SymbolIconsTest : public QObject {
    Q_OBJECT

private slots:
    void everyMappedNameDraws() {
        const QStringList &names = SymbolIcons::names();
        // The exact count makes a lost or added map entry show up here, so a change to the map has
        // to change this number too.
        QCOMPARE(names.size(), 241);
        for (const char *used : {"bookmark.fill", "arrow.down.circle.fill", "slider.horizontal.3",
                                 "gearshape", "envelope", "folder", "terminal"})
            QVERIFY2(names.contains(QString::fromLatin1(used)), used);
        for (const QString &name : names) {
            QVERIFY2(SymbolIcons::exists(name), qPrintable(name));
            QVERIFY2(paintedOnlyIn(SymbolIcons::pixmap(name, 16, Qt::red), Qt::red),
                     qPrintable(name));
        }
    }

    // The images the build drew for tray hosts' menus are the ones the program draws.
    void hostMenuImagesMatchTheDrawing() {
        for (const QString &name : SymbolIcons::names()) {
            // Both sides are brought to the same format because QImage's comparison treats images
            // of different formats as unequal, whatever their pixels.
            const QImage built = QImage::fromData(SymbolIcons::hostMenuImage(name), "PNG")
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage drawn =
                SymbolIcons::pixmap(name, 16, QColor::fromRgba(SymbolDrawing::hostMenuGrey))
                    .toImage()
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QVERIFY2(!built.isNull(), qPrintable(name));
            QVERIFY2(built == drawn, qPrintable(name));
        }
    }

    // The module the application loads to draw draws what the code compiled in here
    // draws, and answers an unreadable SVG with nothing.
    void theDrawingModuleDrawsAsTheProgram() {
        QLibrary module(QStringLiteral(SVG_MODULE));
        // resolve() loads the library on demand and returns an untyped function pointer. The
        // compiler can't check this cast, so the exported function must keep the signature of
        // SymbolDrawing::Renderer.
        const auto draw =
            reinterpret_cast<SymbolDrawing::Renderer>(module.resolve("zurazirovevev_draw_symbol"));
        QVERIFY2(draw, qPrintable(module.errorString()));
        QTemporaryDir dir;
        const QString svg = dir.filePath(QStringLiteral("ring.svg"));
        QFile file(svg);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>"
            "<circle cx='8' cy='8' r='6' fill='none' stroke='#000' stroke-width='2'/></svg>");
        // Closing writes out what the file object still buffers, before the renderer opens the
        // file by its path.
        file.close();
        QImage drawn;
        // The target is deliberately not square while the view box is: the image must have the
        // size asked for, not the drawing's proportions.
        QVERIFY(draw(svg, QSize(24, 20), Qt::red, &drawn));
        QCOMPARE(drawn.size(), QSize(24, 20));
        QCOMPARE(drawn, SymbolDrawing::draw(svg, QSize(24, 20), Qt::red));
        QVERIFY(paintedOnlyIn(QPixmap::fromImage(drawn), Qt::red));
        QImage none;
        // On failure the renderer returns false and must also leave the output image null.
        QVERIFY(!draw(dir.filePath(QStringLiteral("missing.svg")), QSize(16, 16), Qt::red, &none));
        QVERIFY(none.isNull());
    }

    // Names are matched exactly, with no trimming, case folding or path handling. The resource
    // path row names a file that does exist in the program, so it shows that a name is looked up
    // in the map and not merely tried as a file.
    void namesOutsideTheMapHaveNoImage_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("empty") << "";
        QTest::newRow("misspelled") << "bookmark.fil";
        QTest::newRow("case differs") << "Bookmark.fill";
        QTest::newRow("blank around") << " folder";
        QTest::newRow("file name of a mapped image") << "bookmark-fill";
        QTest::newRow("resource path") << ":/symbols/bookmark-fill.svg";
        QTest::newRow("relative path") << "../../../../usr/share/bootstrap-icons/svg/folder";
        QTest::newRow("absolute path") << "/usr/share/bootstrap-icons/svg/folder.svg";
        QTest::newRow("the map itself") << "icon-map.tsv";
    }

    void namesOutsideTheMapHaveNoImage() {
        QFETCH(QString, name);
        QVERIFY(!SymbolIcons::exists(name));
        QVERIFY(SymbolIcons::icon(name).isNull());
        QVERIFY(SymbolIcons::pixmap(name, 16, Qt::black).isNull());
        QVERIFY(SymbolIcons::hostMenuImage(name).isEmpty());
    }

    void imagesComeFromTheBuiltInResource() {
        // The images are in the program, whatever is installed.
        QVERIFY(QFile::exists(":/symbols/bookmark-fill.svg"));
        QVERIFY(QFile::exists(":/symbols/LICENSE"));
    }

    void sizesAndScale() {
        // The size is in logical pixels: 16 at a scale of 2.0 gives 32 by 32 device pixels.
        const QPixmap px = SymbolIcons::pixmap("gearshape", 16, Qt::black, 2.0);
        QCOMPARE(px.size(), QSize(32, 32));
        QCOMPARE(px.devicePixelRatio(), 2.0);
        const QIcon icon = SymbolIcons::icon("gearshape", Qt::blue);
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(QSize(24, 24)).size(), QSize(24, 24));
        QVERIFY(paintedOnlyIn(icon.pixmap(QSize(24, 24)), Qt::blue));
    }

    void menuIconsFollowThePalette() {
        const QPalette saved = QGuiApplication::palette();
        QPalette palette = saved;
        palette.setColor(QPalette::Active, QPalette::Text, QColor(10, 200, 30));
        palette.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 150, 150));
        QGuiApplication::setPalette(palette);
        // No colour is given, so the icon takes it from the palette. The same object is kept
        // through both palette changes below; it must therefore look up the colour when a pixmap
        // is requested, not when the icon is made.
        const QIcon icon = SymbolIcons::icon("envelope");
        QVERIFY(paintedOnlyIn(icon.pixmap(QSize(16, 16)), QColor(10, 200, 30)));
        QVERIFY(paintedOnlyIn(icon.pixmap(QSize(16, 16), QIcon::Disabled), QColor(150, 150, 150)));
        // A highlighted menu entry's image takes the highlighted text colour; elsewhere
        // (a hovered button) the active image stays in the text colour.
        palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(255, 255, 250));
        // The text colour is unchanged here, so the two Active checks that follow differ only in
        // how the icon was made: menuIcon turns to the highlighted text colour, while the plain
        // icon stays at (10, 200, 30).
        QGuiApplication::setPalette(palette);
        QVERIFY(
            paintedOnlyIn(SymbolIcons::menuIcon("envelope").pixmap(QSize(16, 16), QIcon::Active),
                          QColor(255, 255, 250)));
        QVERIFY(paintedOnlyIn(icon.pixmap(QSize(16, 16), QIcon::Active), QColor(10, 200, 30)));
        // A later palette change shows in the same icon.
        palette.setColor(QPalette::Active, QPalette::Text, QColor(240, 240, 240));
        QGuiApplication::setPalette(palette);
        QVERIFY(paintedOnlyIn(icon.pixmap(QSize(16, 16)), QColor(240, 240, 240)));
        QGuiApplication::setPalette(saved);
    }
};

REGISTER_TEST(SymbolIconsTest, "symbol_icons")
#include "tst_symbol_icons.moc"
