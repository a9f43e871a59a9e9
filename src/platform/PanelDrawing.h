#pragma once

#include <QImage>

#include <array>

// Drawing the tray's image from a glyph: light with a dark outline, so it stands out
// on light and dark panels alike. Shared by the application and by the build step
// that draws the application's own tray image ahead of time.
namespace PanelDrawing {

// The sizes, in pixels, the tray's image is made in: those trays commonly ask for.
inline constexpr std::array<int, 6> sizes{16, 22, 24, 32, 48, 64};

// The side, in pixels, of the glyph inside an image of `size`; the rest is outline.
int glyphSize(int size);

// `glyph` (glyphSize(size) pixels square; only its coverage counts) centred in an
// image of `size` pixels, light with a dark outline. Null for a null glyph.
QImage outlined(const QImage &glyph, int size);

} // namespace PanelDrawing
