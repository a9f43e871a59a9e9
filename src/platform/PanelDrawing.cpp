#include "platform/PanelDrawing.h"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace PanelDrawing {

namespace {
constexpr QRgb kGlyph = 0xfff4f4f4;
constexpr QRgb kOutline = 0xe6161616;

int ringWidth(int size) {
    return std::max(1, int(std::lround(size / 16.0)));
}
} // namespace

int glyphSize(int size) {
    return size - 2 * ringWidth(size);
}

QImage outlined(const QImage &glyph, int size) {
    // The outline is the glyph's shape widened by drawing it a little off centre all
    // round in the dark colour; the glyph goes on top in the light one.
    const int ring = ringWidth(size);
    const QImage shape = glyph.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (shape.isNull())
        return {};
    auto tinted = [&](QRgb colour) {
        QImage out = shape;
        QPainter p(&out);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(out.rect(), QColor::fromRgba(colour));
        return out;
    };
    const QImage dark = tinted(kOutline);
    const QImage light = tinted(kGlyph);
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    const QPoint origin((size - shape.width()) / 2, (size - shape.height()) / 2);
    for (int dy = -ring; dy <= ring; ++dy)
        for (int dx = -ring; dx <= ring; ++dx)
            if (dx * dx + dy * dy <= ring * ring + 1)
                painter.drawImage(origin + QPoint(dx, dy), dark);
    painter.drawImage(origin, light);
    painter.end();
    return canvas;
}

} // namespace PanelDrawing
