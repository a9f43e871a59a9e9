/*
 * Computes a menu's top-left corner from plain rectangles: it picks a side, aligns an edge, then
 * clamps both coordinates.
 */
#include "platform/MenuPlacement.h"

#include <algorithm>

namespace MenuPlacement {

QPoint position(const QSize &menuSize, const QRect &anchor, const QRect &available) {
    // Capping the size keeps maxX and maxY from falling below the area's origin, which std::clamp
    // requires.
    const int width = std::min(menuSize.width(), available.width());
    const int height = std::min(menuSize.height(), available.height());
    // Uses x + width because QRect::right() is one less: an area 1920 wide from 0 and a menu of
    // 200 give 1720.
    const int maxX = available.x() + available.width() - width;
    const int maxY = available.y() + available.height() - height;

    int y;
    const int below = anchor.y() + anchor.height();
    const int above = anchor.y() - height;
    if (below + height <= available.y() + available.height())
        y = below;
    else if (above >= available.y())
        y = above;
    else // neither side has the room: the side with more of it
        y = (available.y() + available.height() - below >= anchor.y() - available.y()) ? below
                                                                                       : above;
    int x = anchor.x();
    if (x + width > available.x() + available.width())
        x = anchor.x() + anchor.width() - width;
    return {std::clamp(x, available.x(), maxX), std::clamp(y, available.y(), maxY)};
}

} // namespace MenuPlacement
