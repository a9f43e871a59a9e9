#pragma once

#include "TestFiles.h"
#include "core/ExecResult.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace TestProcesses {

using TestFiles::readFile;
using TestFiles::writeFile;
using TestFiles::writeScript;
// The words of a file written as printf '%s\0' "$@".
QStringList readWords(const QString &path);

// Runs a silent command through CommandExecutor and waits for its completion.
std::optional<ExecResult> runSilently(const QString &command, int timeoutMs = 60000);

// Sets an environment variable until the guard ends.
class EnvironmentGuard {
public:
    EnvironmentGuard(const char *name, const QByteArray &value);
    ~EnvironmentGuard();
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;

private:
    QByteArray m_name;
    std::optional<QByteArray> m_old;
};

} // namespace TestProcesses
