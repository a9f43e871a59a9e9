#pragma once

#include <QString>

namespace Platform {

// Puts the real silent runner (/bin/zsh) and terminal launcher behind
// CommandExecutor. Call once on the main thread after the application object exists.
// `toolFolder` goes first on PATH for every command run; by default it is the folder
// of the running executable, where the `open` program is shipped.
void installCommandBackends(const QString &toolFolder = QString());

} // namespace Platform
