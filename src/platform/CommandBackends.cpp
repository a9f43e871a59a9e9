/*
 * Gives CommandExecutor its process runner and its terminal launcher, both built on the same tool
 * folder, which is the executable's own when the caller passes an empty string.
 */
#include "platform/CommandBackends.h"

#include "core/CommandExecutor.h"
#include "platform/PosixProcessRunner.h"
#include "platform/TerminalLauncher.h"

#include <QCoreApplication>

#include <memory>

namespace Platform {

void installCommandBackends(const QString &toolFolder) {
    const QString folder =
        toolFolder.isEmpty() ? QCoreApplication::applicationDirPath() : toolFolder;
    CommandExecutor::setBackends(std::make_shared<PosixProcessRunner>(folder),
                                 std::make_shared<TerminalLauncher>(folder));
}

} // namespace Platform
