#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The two ways a command leaves the process. The executor decides what a run
// means; these only start processes and report what happened. The platform layer
// implements them (Platform::installCommandBackends() puts the real ones in place).

// Runs a command silently in a login shell, capturing both output streams.
class SilentProcessRunner {
public:
    struct Outcome {
        QByteArray standardOutput;
        QByteArray standardError;
        // The exit status, or the number of the signal that ended the shell.
        int32_t status = 0;
        // Set when the shell never started; the other fields are then empty.
        std::optional<QString> launchError;
        // The stream went on beyond what the runner keeps; only its start is here.
        bool standardOutputTruncated = false;
        bool standardErrorTruncated = false;
    };
    using Finished = std::function<void(Outcome)>;

    virtual ~SilentProcessRunner() = default;
    // Returns at once; `finished` is called exactly once, from any thread, after the
    // shell has ended and both streams have reached their end.
    virtual void run(const QString &command, Finished finished) = 0;
};

// Opens a new terminal window in which the command runs where the user can see it.
class TerminalOpener {
public:
    virtual ~TerminalOpener() = default;
    // Blocks until the terminal has started; called off the main thread, so it may
    // take its time. Nothing when the terminal took the command, otherwise why not.
    virtual std::optional<QString> openInNewWindow(const QString &command) = 0;
};
