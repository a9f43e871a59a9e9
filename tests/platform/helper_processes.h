#pragma once

#include "core/ExecResult.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace TestProcesses {

// Writes an executable script (a "#!/bin/sh" first line is added).
bool writeScript(const QString &path, const QString &body);
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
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
