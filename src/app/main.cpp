#include "core/AppIdentity.h"
#include "core/Localization.h"
#include "management/ManagementView.h"
#include "platform/CommandBackends.h"
#include "platform/SymbolIcons.h"
#include "settings/SettingsView.h"
#include "shell/AppDelegate.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    app.setApplicationName(AppIdentity::displayName());
    app.setApplicationVersion(AppIdentity::version());
    app.setDesktopFileName(AppIdentity::bundleIdentifier());
    // A status-area application: closing its last window must not end it.
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(SymbolIcons::icon(QStringLiteral("bookmark.fill")));

    // Made on the main thread before anything else may look a text up.
    LocalizationManager::shared();
    // Commands run through the real shell and terminal, with the `open` program
    // shipped beside this executable first on their PATH.
    Platform::installCommandBackends();

    // The one delegate (AppDelegate::instance()), alive until the event loop ends.
    // Launching begins once the loop runs.
    RootViews::setManagementFactory([] { return new ManagementView; });
    RootViews::setSettingsFactory([] { return new SettingsView; });
    AppDelegate delegate;
    QMetaObject::invokeMethod(&delegate, &AppDelegate::applicationDidFinishLaunching,
                              Qt::QueuedConnection);
    return app.exec();
}
