#pragma once

#include "core/CommandBackends.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Terminal runs: a new window of the first terminal emulator installed, running the
// command in the user's login shell and then leaving an interactive login shell open,
// as a new terminal window would, in the home folder. The command is handed over as an argument of its
// own and evaluated by a constant script; it is never spliced into another string.
class TerminalLauncher : public TerminalOpener {
public:
    // An emulator that ends with a failure this soon opened no window (no display,
    // say): the next one is tried.
    static constexpr int startGraceMs = 1000;

    struct Emulator {
        QString program;
        // What comes between the program and the argument list it is to run.
        QStringList runArguments;
    };
    // In the order they are tried.
    static const std::vector<Emulator> &emulators();

    // `toolFolder` goes first on PATH for the command. Emulators are looked for in
    // `searchPath`, or on PATH when none is given.
    explicit TerminalLauncher(QString toolFolder,
                              std::optional<QStringList> searchPath = std::nullopt);

    std::optional<QString> openInNewWindow(const QString &command) override;

    // The argument list an emulator is told to run in its window.
    static QStringList windowArguments(const QString &toolFolder, const QString &command);

    // Why one emulator opened no window: what it wrote to its error stream (`said`),
    // or our own account of it (its exit status, a failed start).
    struct StartFailure {
        QString program;
        QString text;
        bool said = false;
    };
    // The run's message when no emulator opened a window: the cause first, then at most
    // two lines of each emulator tried, its warnings left out.
    static QString startFailureMessage(const std::vector<StartFailure> &failures);

private:
    const QString m_toolFolder;
    const std::optional<QStringList> m_searchPath;
};
