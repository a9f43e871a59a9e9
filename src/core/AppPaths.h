#pragma once

#include <QFunctionPointer>
#include <QString>

// Where the application keeps its data files.
namespace AppPaths {
// The user's data folder (XDG data home) followed by the bundle identifier. Worked
// out and created once per process; a failure to create it is ignored, so later
// writes simply fail.
QString dataDirectory();

// A module of the application's (a shared library it loads on first use) by its file
// name: in lib/ beside the program's bin/, installed or in the build tree alike.
QString modulePath(const QString &fileName);

// The function `symbol` of such a module, which is loaded for it and never unloaded;
// null when the module or the function is missing.
QFunctionPointer moduleEntry(const QString &fileName, const char *symbol);
} // namespace AppPaths
