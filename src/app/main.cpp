#include "core/AppIdentity.h"
#include "core/Localization.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    app.setApplicationName(AppIdentity::displayName());
    app.setApplicationVersion(AppIdentity::version());

    // Made on the main thread before anything else may look a text up.
    LocalizationManager::shared();

    // The tray application is not built yet: say what this build holds and stop.
    QTextStream(stdout) << AppIdentity::displayName() << ' ' << AppIdentity::version()
                        << ": bookmark model and texts only ("
                        << Languages::displayName(LocalizationManager::shared().language())
                        << ")\n";
    return 0;
}
