#include "core/AppIdentity.h"
#include "core/BookmarkStore.h"
#include "core/Localization.h"
#include "management/ManagementView.h"
#include "platform/AppIcon.h"
#include "platform/CommandBackends.h"
#include "platform/TerminationSignals.h"
#include "platform/WidgetKit.h"
#include "platform/WindowActivation.h"
#include "settings/SettingsSheet.h"
#include "shell/AppDelegate.h"
#include "shell/SingleInstance.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    // The launcher's token for bringing our window forward, handed to a running copy.
    const QString activationToken = WindowActivation::launcherToken();
    // The bookmark file is read and decoded while the rest of the start-up goes on.
    BookmarkStore::preload(BookmarkStore::defaultPath());
    QApplication app(argc, argv);
    app.setApplicationName(AppIdentity::displayName());
    app.setApplicationVersion(AppIdentity::version());
    app.setDesktopFileName(AppIdentity::bundleIdentifier());
    // A status-area application: closing its last window must not end it.
    app.setQuitOnLastWindowClosed(false);
    // The application's own colour icon, as in the launcher, not the tray's glyph.
    app.setWindowIcon(AppIcon::image());
    WidgetKit::keepPlaceholdersReadable();
    WidgetKit::installFocusRings();

    // It is one window's; the commands this copy runs must not reuse it.
    WindowActivation::forgetLauncherToken();

    // One copy per user: a second start hands over to the running one and leaves.
    SingleInstance instance(AppIdentity::bundleIdentifier());
    const SingleInstance::Role role = instance.start(activationToken);
    if (const auto leaving = SingleInstance::leaving(role, AppIdentity::displayName())) {
        std::fprintf(stderr, "%s\n", qPrintable(leaving->message));
        return leaving->exitCode;
    }

    // Ended by the session (logout, shutdown) as by Quit: the last save finishes.
    TerminationSignals::onTermination([] { QCoreApplication::quit(); });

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
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
                     &AppDelegate::showApplication);
    QMetaObject::invokeMethod(&delegate, &AppDelegate::applicationDidFinishLaunching,
                              Qt::QueuedConnection);
    return app.exec();
}
