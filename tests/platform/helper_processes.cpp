/*
 * Helpers for tests that start processes: they read back recorded arguments, wait for a command's
 * result and change the environment for a while.
 */
#include "helper_processes.h"

#include "core/CommandExecutor.h"

#include <QTest>

namespace TestProcesses {

QStringList readWords(const QString &path) {
    QByteArray bytes = readFile(path);
    // The last word ends in a zero byte too, so "a\0b\0" would otherwise split into a, b and an
    // empty word.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList words;
    for (const QByteArray &w : bytes.split('\0'))
        words << QString::fromUtf8(w);
    return words;
}

std::optional<ExecResult> runSilently(const QString &command, int timeoutMs) {
    // Shared with the callback, which may still run after a timeout has ended this function.
    auto result = std::make_shared<std::optional<ExecResult>>();
    CommandExecutor::execute(
        BookmarkItem{.command = command, .actionType = BookmarkItem::ActionType::shell},
        [result](ExecResult r) { *result = std::move(r); });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, timeoutMs))
        return std::nullopt;
    return *result;
}

EnvironmentGuard::EnvironmentGuard(const char *name, const QByteArray &value) : m_name(name) {
    // Left empty for an unset variable, so the destructor can tell unset from set to nothing.
    if (qEnvironmentVariableIsSet(name))
        m_old = qgetenv(name);
    qputenv(name, value);
}

EnvironmentGuard::~EnvironmentGuard() {
    if (m_old)
        qputenv(m_name.constData(), *m_old);
    else
        qunsetenv(m_name.constData());
}

} // namespace TestProcesses
