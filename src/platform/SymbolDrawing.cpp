#include "platform/SymbolDrawing.h"

#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

QImage SymbolDrawing::draw(const QString &svg, QSize pixels, const QColor &tint) {
    const int side = std::min(pixels.width(), pixels.height());
    if (svg.isEmpty() || side <= 0)
        return {};
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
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
    return image;
}
