/*
 * Derives the data folder from the user's data location, and module paths from the program's own
 * folder; moduleEntry() finds its library through modulePath().
 */
#include "core/AppPaths.h"

#include "core/AppIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QStandardPaths>

namespace AppPaths {

QString dataDirectory() {
    // Set by the first call, even among threads; a folder deleted later is not made again.
    static const QString path = [] {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty())
            base = QDir::homePath() + QStringLiteral("/.local/share");
        const QString dir = base + QLatin1Char('/') + AppIdentity::bundleIdentifier();
        QDir().mkpath(dir);
        return dir;
    }();
    return path;
}

QString modulePath(const QString &fileName) {
    // Needs the application object to exist; from /opt/x/bin, folding the ".." gives /opt/x/lib/
    // and the name.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/") +
                           fileName);
}

QFunctionPointer moduleEntry(const QString &fileName, const char *symbol) {
    // A QLibrary going out of scope leaves the library loaded.
    QLibrary library(modulePath(fileName));
    return library.resolve(symbol);
}

} // namespace AppPaths
