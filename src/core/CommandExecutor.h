#pragma once

#include "core/BookmarkModel.h"
#include "core/CommandBackends.h"
#include "core/ExecResult.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Runs one bookmark's command, in a terminal window or silently, and reports the
// outcome. It keeps no state of its own beyond the two backends it runs through.
class CommandExecutor {
public:
    using Completion = std::function<void(ExecResult)>;

    // Call on the main thread. Reads only the item's command and action type. The
    // completion, when given, is called exactly once, on the main thread, in a later
    // event-loop turn than this call, even when the result is known at once. A
    // command holding a NUL character is never run: exit code 1 with a message.
    // Returns at once in either mode: whatever waits for a process waits off the main
    // thread.
    static void execute(const BookmarkItem &item, Completion completion = {});

    // Main thread only. Runs already under way keep the backends they started with.
    static void setBackends(std::shared_ptr<SilentProcessRunner> runner,
                            std::shared_ptr<TerminalOpener> terminal);

    // The pieces of a run that do not need a process, kept apart for testing.
    // Backslashes first, then double quotes, so the added backslashes stay single.
    static QString escapeForAppleScript(const QString &command);
    // The four-line script that has Terminal run the command, without a final line feed.
    static QString terminalScriptSource(const QString &command);
    // Strictly decoded (an invalid stream counts as none), trimmed, empty parts
    // dropped, standard output first, joined by a line feed.
    static ExecResult silentResult(const QByteArray &standardOutput,
                                   const QByteArray &standardError, int32_t status);
    // A stream the runner cut is decoded up to its last whole character and ends
    // with truncationMarker().
    static ExecResult silentResult(const SilentProcessRunner::Outcome &outcome);
    // What follows a cut output: "\n…(truncated)", as in the run history.
    static QString truncationMarker();
    // Nothing is success; an error, even one without text, is a failure with a message.
    static ExecResult terminalResult(const std::optional<QString> &error);

private:
    static void openTerminal(const QString &command, Completion completion);
    static void runSilently(const QString &command, Completion completion);
};
