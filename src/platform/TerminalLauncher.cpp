#include "platform/TerminalLauncher.h"

#include "platform/ChildProcess.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <system_error>
#include <thread>

#include <sys/wait.h>

namespace {

// Run by /bin/sh as: sh -c SCRIPT sh TOOL_FOLDER COMMAND. The user's shell evaluates
// the command after its login profile has run, so the tool folder is put on PATH again
// there (a profile may reset PATH). The shell left open for the user is exec'd by the
// one that ran the command, so it starts where the command left off (a `cd` stays).
// Shells outside the POSIX family get the command as their own -c text.
const char *const kWindowScript =
    "if [ -n \"$1\" ]; then PATH=\"$1${PATH:+:$PATH}\"; export PATH; fi\n"
    "s=${SHELL:-/bin/sh}\n"
    "[ -x \"$s\" ] || s=/bin/sh\n"
    "case ${s##*/} in\n"
    "*csh) \"$s\" -c \"$2\"; exec \"$s\" -l ;;\n"
    "sh|bash|zsh|dash|ksh|mksh|yash) exec \"$s\" -l -i -c "
    "'if [ -n \"$0\" ]; then PATH=\"$0${PATH:+:$PATH}\"; export PATH; fi; eval \"$1\"; "
    "exec \"$2\" -l -i' \"$1\" \"$2\" \"$s\" ;;\n"
    "*) \"$s\" -l -i -c \"$2\" ;;\n"
    "esac\n"
    "exec \"$s\" -l -i\n";

} // namespace

const std::vector<TerminalLauncher::Emulator> &TerminalLauncher::emulators() {
    // Each takes the rest of its arguments as the program to run and its arguments.
    static const std::vector<Emulator> table{
        {QStringLiteral("x-terminal-emulator"), {QStringLiteral("-e")}},
        {QStringLiteral("gnome-terminal"), {QStringLiteral("--window"), QStringLiteral("--")}},
        {QStringLiteral("konsole"), {QStringLiteral("-e")}},
        {QStringLiteral("xfce4-terminal"), {QStringLiteral("-x")}},
        {QStringLiteral("kitty"), {}},
        {QStringLiteral("alacritty"), {QStringLiteral("-e")}},
        {QStringLiteral("xterm"), {QStringLiteral("-e")}},
    };
    return table;
}

TerminalLauncher::TerminalLauncher(QString toolFolder, std::optional<QStringList> searchPath)
    : m_toolFolder(std::move(toolFolder)), m_searchPath(std::move(searchPath)) {}

QStringList TerminalLauncher::windowArguments(const QString &toolFolder, const QString &command) {
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLatin1(kWindowScript),
            QStringLiteral("sh"),      toolFolder,           command};
}

std::optional<QString> TerminalLauncher::openInNewWindow(const QString &command) {
    QStringList failures;
    for (const Emulator &emulator : emulators()) {
        const QString path = m_searchPath
                                 ? QStandardPaths::findExecutable(emulator.program, *m_searchPath)
                                 : QStandardPaths::findExecutable(emulator.program);
        if (path.isEmpty())
            continue;

        ChildProcess::SpawnRequest request{
            .arguments = ChildProcess::toLocal8Bit(QStringList{path} + emulator.runArguments +
                                                   windowArguments(m_toolFolder, command)),
            .environment = ChildProcess::environmentWithToolFolder(m_toolFolder),
            .nullInput = true,
            .newSession = true,
        };
        pid_t pid = -1;
        if (const int rc = ChildProcess::spawn(request, &pid); rc != 0) {
            failures << emulator.program + QStringLiteral(": ") + ChildProcess::errorText(rc);
            continue;
        }
        // The window may stay open for long; its process is reaped whenever it ends.
        try {
            std::thread([pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error &) {
            // Left unreaped until we exit: a lesser harm than losing the window.
        }
        return std::nullopt;
    }

    if (failures.isEmpty()) {
        QStringList names;
        for (const Emulator &emulator : emulators())
            names << emulator.program;
        return QStringLiteral("No terminal emulator was found. Install one of: ") +
               names.join(QStringLiteral(", ")) + u'.';
    }
    return QStringLiteral("No terminal emulator could be started (") +
           failures.join(QStringLiteral("; ")) + QStringLiteral(").");
}
