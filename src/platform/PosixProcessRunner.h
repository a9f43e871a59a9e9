#pragma once

#include "core/CommandBackends.h"

#include <QString>

// Silent runs: "<shell> -lc <command>" with both output streams on close-on-exec
// pipes. Each run has a thread of its own that starts the shell, drains both pipes to
// their end and then collects the exit status; the caller's thread only reads the
// environment.
// Output that a background child writes after the shell has ended still counts: the
// run ends when the last writer closes the pipes. Runs share nothing.
class PosixProcessRunner : public SilentProcessRunner {
public:
    // `toolFolder` goes first on PATH for every command (empty: PATH unchanged).
    explicit PosixProcessRunner(QString toolFolder, QString shellPath = QStringLiteral("/bin/zsh"));

    void run(const QString &command, Finished finished) override;

private:
    const QString m_toolFolder;
    const QString m_shellPath;
};
