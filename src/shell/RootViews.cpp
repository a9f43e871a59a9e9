#include "shell/RootViews.h"

#include <QWidget>

// Plain views until the windows' own views exist.
QWidget *makeManagementView() {
    return new QWidget;
}

QWidget *makeSettingsView() {
    return new QWidget;
}

QWidget *makeFeedbackView() {
    return new QWidget;
}
