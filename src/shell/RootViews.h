#pragma once

class QWidget;

// The root views of the three windows, each made new for every window that opens.
// They take no arguments: each reads the shared objects it needs itself.
QWidget *makeManagementView();
QWidget *makeSettingsView();
QWidget *makeFeedbackView();
