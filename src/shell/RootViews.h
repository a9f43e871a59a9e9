#pragma once

#include <functional>

class QWidget;

// The root views of the three windows, each made new for every window that opens.
// They take no arguments: each reads the shared objects it needs itself.
//
// The management and settings views live in libraries built on top of this one, so
// the executable registers their makers at start; until one is registered the
// window shows a plain view.
QWidget *makeManagementView();
QWidget *makeSettingsSheet();
QWidget *makeFeedbackView();

namespace RootViews {
using Factory = std::function<QWidget *()>;
void setManagementFactory(Factory factory);
void setSettingsFactory(Factory factory);
} // namespace RootViews
