#pragma once

class QWidget;

namespace FixedWindow {

// Keeps a window of fixed size out of the maximised and full-screen states. Window
// managers are told that it has no maximise button, but some draw one all the same
// (Qt's own decorations on Wayland draw it on every window), and a compositor may
// maximise it on request: the window then asks to be normal again at once.
void refuseMaximising(QWidget *window);

} // namespace FixedWindow
