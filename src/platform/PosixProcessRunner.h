#pragma once

#include "core/CommandBackends.h"

#include <QString>

#include <cstddef>

// Silent runs: "<shell> -lc <command>" with both output streams on close-on-exec
// pipes. The caller's thread starts the shell (the spawn returns once it has been
// exec'd); one thread of the process serves every run from there: it drains both
// pipes to their end and collects the exit status, so a run costs no thread of its
// own and the caller never waits for a read.
// Output that a background child writes after the shell has ended still counts: the
// run ends when the last writer closes the pipes. Runs share nothing but that thread.
// Once the application's event loop has ended the thread is stopped: no run reports
// after that, and nothing of the application is touched.
class PosixProcessRunner : public SilentProcessRunner {
public:
    // Kept of each stream; the rest is read and dropped, so an endless writer costs
    // no memory and never blocks on a full pipe.
    static constexpr std::size_t outputLimitBytes = 4 * 1024 * 1024;

    // `toolFolder` goes first on PATH for every command (empty: PATH unchanged).
    explicit PosixProcessRunner(QString toolFolder, QString shellPath = QStringLiteral("/bin/zsh"));

    void run(const QString &command, Finished finished) override;

    // Ends the serving thread and waits for it; later runs are dropped unreported.
    // Called when the event loop ends; safe to call more than once.
    static void shutDown();

private:
    const QString m_toolFolder;
    const QString m_shellPath;
};
