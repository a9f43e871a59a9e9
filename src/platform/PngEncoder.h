#pragma once

#include <QByteArray>

class QImage;

// Small images (menu symbols) as PNG bytes for a peer that draws them: lossless, in
// the fewest bytes simply had. A symbol is one colour in many opacities, and goes out
// as grey and alpha (two bytes a pixel) rather than four, with each row filtered the
// way that packs best. Unlike Qt's image writer this needs no image format plugins,
// whose lookup would fall inside the first menu a tray host reads at start.
namespace PngEncoder {

// Empty for a null image.
QByteArray encode(const QImage &image);

} // namespace PngEncoder
