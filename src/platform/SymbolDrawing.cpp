#include "platform/SymbolDrawing.h"

#include "core/AppPaths.h"

#include <QLibrary>

#include <atomic>

namespace {

std::atomic<SymbolDrawing::Renderer> linkedRenderer{nullptr};

SymbolDrawing::Renderer renderer() {
    if (const SymbolDrawing::Renderer linked = linkedRenderer.load())
        return linked;
    static const SymbolDrawing::Renderer loaded = [] {
        QLibrary library(AppPaths::modulePath(QStringLiteral("libzurazirovevev-svg.so")));
        const auto found =
            reinterpret_cast<SymbolDrawing::Renderer>(library.resolve("zurazirovevev_draw_symbol"));
        if (!found)
            qWarning("Symbols cannot be drawn: %s", qPrintable(library.errorString()));
        return found;
    }();
    return loaded;
}

} // namespace

void SymbolDrawing::drawWith(Renderer renderer) {
    linkedRenderer.store(renderer);
}

QImage SymbolDrawing::draw(const QString &svg, QSize pixels, const QColor &tint) {
    QImage image;
    const Renderer draw = renderer();
    if (!draw || !draw(svg, pixels, tint, &image))
        return {};
    return image;
}
