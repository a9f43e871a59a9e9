/*
 * Converts the UTF-8 constants of the build configuration to QString on each call, so nothing here
 * needs setting up first.
 */
#include "core/AppIdentity.h"

#include "BuildConfig.h"

namespace AppIdentity {

QString bundleIdentifier() {
    const QString id = QString::fromUtf8(BuildConfig::bundleIdentifier);
    return id.isEmpty() ? QString::fromUtf8(BuildConfig::bundleIdentifierFallback) : id;
}

QString displayName() {
    return QString::fromUtf8(BuildConfig::displayName);
}

QString version() {
    return QString::fromUtf8(BuildConfig::version);
}

} // namespace AppIdentity
