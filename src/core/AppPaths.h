#pragma once

#include <QString>

// Where the application keeps its data files.
namespace AppPaths {
// The user's data folder (XDG data home) followed by the bundle identifier. Worked
// out and created once per process; a failure to create it is ignored, so later
// writes simply fail.
QString dataDirectory();
} // namespace AppPaths
