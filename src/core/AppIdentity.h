#pragma once

#include <QString>

// Who this application is: names the data folder and the preferences file.
namespace AppIdentity {
// The bundle identifier of the build, or the fixed reverse-DNS fallback when
// the build leaves it empty.
QString bundleIdentifier();
QString displayName();
QString version();
} // namespace AppIdentity
