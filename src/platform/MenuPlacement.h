#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace MenuPlacement {

// Where a menu of `menuSize` opens for an item at `anchor` (the tray icon's
// rectangle, in screen coordinates): below it when there is room (a panel at the
// top), above it otherwise (a panel at the bottom), its left edge at the item's, or
// its right edge when it would run off; always inside `available`, the screen's area
// free of panels.
QPoint position(const QSize &menuSize, const QRect &anchor, const QRect &available);

} // namespace MenuPlacement
