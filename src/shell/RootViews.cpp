#include "shell/RootViews.h"

#include "platform/SymbolIcons.h"
#include "shell/FeedbackView.h"

#include <QWidget>

// A plain view until the management window's own view exists.
QWidget *makeManagementView() {
    return new QWidget;
}

// A plain view until the settings window's own view exists.
QWidget *makeSettingsView() {
    return new QWidget;
}

QWidget *makeFeedbackView() {
    auto *view = new FeedbackView;
    view->setSymbolSource([](const QString &name) { return SymbolIcons::icon(name); });
    return view;
}
