#include "platform/SymbolDrawing.h"

#include "core/AppPaths.h"

// Present only where the drawing code is linked into the program (the build's image
// tool, the tests); the application loads it from its module.
extern "C" bool zurazirovevev_draw_symbol(const QString &svg, QSize pixels, const QColor &tint,
                                          QImage *out) __attribute__((weak));

namespace {

SymbolDrawing::Renderer renderer() {
    if (zurazirovevev_draw_symbol)
        return &zurazirovevev_draw_symbol;
    static const auto loaded = reinterpret_cast<SymbolDrawing::Renderer>(AppPaths::moduleEntry(
        QStringLiteral("libzurazirovevev-svg.so"), "zurazirovevev_draw_symbol"));
    return loaded;
}

} // namespace

QImage SymbolDrawing::draw(const QString &svg, QSize pixels, const QColor &tint) {
    QImage image;
    const Renderer draw = renderer();
    if (!draw || !draw(svg, pixels, tint, &image))
        return {};
    return image;
}
