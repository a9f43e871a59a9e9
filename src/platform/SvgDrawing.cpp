// The one place that renders SVG. The application loads it as a module on its first
// drawing (lib/libzurazirovevev-svg.so), so a start that draws nothing, the tray's and
// host menus' images being drawn by the build, does not load the SVG library; the
// build's image tool and the tests compile it in.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

extern "C" Q_DECL_EXPORT bool zurazirovevev_draw_symbol(const QString &svg, QSize pixels,
                                                        const QColor &tint, QImage *out) {
    const int side = std::min(pixels.width(), pixels.height());
    if (svg.isEmpty() || side <= 0)
        return false;
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return false;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF target((image.width() - side) / 2.0, (image.height() - side) / 2.0, side, side);
    renderer.render(&painter, target);
    // Keep the glyph's coverage, take the colour from the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    painter.end();
    *out = std::move(image);
    return true;
}
