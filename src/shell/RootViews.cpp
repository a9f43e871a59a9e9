#include "shell/RootViews.h"

#include "platform/SymbolIcons.h"
#include "shell/FeedbackView.h"

#include <QWidget>

namespace {
// Built on first use, so even a registration during static initialisation finds it ready.
RootViews::Factory &managementFactory() {
    static RootViews::Factory factory;
    return factory;
}

RootViews::Factory &settingsFactory() {
    static RootViews::Factory factory;
    return factory;
}

// Calling an empty std::function would throw.
QWidget *makeWith(const RootViews::Factory &factory) {
    return factory ? factory() : new QWidget;
}
} // namespace

void RootViews::setManagementFactory(Factory factory) {
    managementFactory() = std::move(factory);
}

void RootViews::setSettingsFactory(Factory factory) {
    settingsFactory() = std::move(factory);
}

QWidget *makeManagementView() {
    return makeWith(managementFactory());
}

QWidget *makeSettingsSheet() {
    return makeWith(settingsFactory());
}

QWidget *makeFeedbackView() {
    auto *view = new FeedbackView;
    view->setSymbolSource([](const QString &name) { return SymbolIcons::icon(name); });
    return view;
}
