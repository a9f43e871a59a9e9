#include "platform/SymbolDrawing.h"

#include "core/AppPaths.h"

#include <QLibrary>

// Present only where the drawing code is linked into the program (the build's image
// tool, the tests); the application loads it from its module.
extern "C" bool zurazirovevev_draw_symbol(const QString &svg, QSize pixels, const QColor &tint,
                                          QImage *out) __attribute__((weak));

namespace {

SymbolDrawing::Renderer renderer() {
    if (zurazirovevev_draw_symbol)
        return &zurazirovevev_draw_symbol;
    static const SymbolDrawing::Renderer loaded = [] {
        // Never unloaded: it draws for as long as the program runs.
        QLibrary library(AppPaths::modulePath(QStringLiteral("libzurazirovevev-svg.so")));
        return reinterpret_cast<SymbolDrawing::Renderer>(
            library.resolve("zurazirovevev_draw_symbol"));
    }();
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
