#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

// Drawing one symbol's SVG into an image, shared by the application and by the build
// step that draws the images tray hosts get for their menus ahead of time.
namespace SymbolDrawing {

// The symbol's SVG (a file or resource path) centred in an image of `pixels`, its
// coverage kept and its colour taken from `tint`. Null when the SVG cannot be read,
// or when the drawing module (lib/libzurazirovevev-svg.so) is missing.
QImage draw(const QString &svg, QSize pixels, const QColor &tint);

// The drawing module's entry point (zurazirovevev_draw_symbol), which the program
// calls in place when the drawing code is linked in.
using Renderer = bool (*)(const QString &svg, QSize pixels, const QColor &tint, QImage *out);

// The size, in pixels, and colour of the images sent to a tray host that draws our
// menu itself in colours of its own, light or dark: a mid grey, at least 3:1 against
// white and the light greys of light menus and against the near-blacks of dark ones.
inline constexpr int hostMenuSize = 16;
inline constexpr QRgb hostMenuGrey = 0xff808080;

} // namespace SymbolDrawing
