#include "core/AppIdentity.h"
#include "core/Localization.h"
#include "management/ManagementView.h"
#include "platform/CommandBackends.h"
#include "platform/SymbolIcons.h"
#include "platform/WidgetKit.h"
#include "settings/SettingsSheet.h"
#include "shell/AppDelegate.h"
#include "shell/SingleInstance.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    app.setApplicationName(AppIdentity::displayName());
    app.setApplicationVersion(AppIdentity::version());
    app.setDesktopFileName(AppIdentity::bundleIdentifier());
    // A status-area application: closing its last window must not end it.
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(SymbolIcons::icon(QStringLiteral("bookmark.fill")));
    WidgetKit::keepPlaceholdersReadable();

    // One copy per user: a second start hands over to the running one and leaves.
    SingleInstance instance(AppIdentity::bundleIdentifier());
    switch (instance.start()) {
    case SingleInstance::Role::handedOver:
        std::fprintf(stderr, "%s is already running; its windows were brought forward.\n",
                     qPrintable(AppIdentity::displayName()));
        return 0;
    case SingleInstance::Role::unreachable:
        std::fprintf(stderr, "%s is already running but did not answer.\n",
                     qPrintable(AppIdentity::displayName()));
        return 1;
    case SingleInstance::Role::failed: // better a second copy than none
    case SingleInstance::Role::primary:
        break;
    }

    // Made on the main thread before anything else may look a text up.
    LocalizationManager::shared();
    // Commands run through the real shell and terminal, with the `open` program
    // shipped beside this executable first on their PATH.
    Platform::installCommandBackends();

    // The one delegate (AppDelegate::instance()), alive until the event loop ends.
    // Launching begins once the loop runs.
    RootViews::setManagementFactory([] { return new ManagementView; });
    RootViews::setSettingsFactory([] { return new SettingsSheet; });
    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, [&delegate] {
        for (QWidget *w : {static_cast<QWidget *>(delegate.managementWindow()),
                           static_cast<QWidget *>(delegate.settingsWindow()),
                           static_cast<QWidget *>(delegate.feedbackWindow())})
            if (w) {
                w->show();
                w->raise();
                w->activateWindow();
            }
    });
    QMetaObject::invokeMethod(&delegate, &AppDelegate::applicationDidFinishLaunching,
                              Qt::QueuedConnection);
    return app.exec();
}
