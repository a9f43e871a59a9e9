#pragma once

class QStyle;

namespace MenuStyle {

// The application's style, except that a menu taller than its screen scrolls
// instead of breaking into columns (which can part an entry from the line under it).
// Shared; lives as long as the application.
QStyle *scrolling();

} // namespace MenuStyle
