#include "platform/TerminalLauncher.h"

#include "platform/ChildProcess.h"
#include "platform/StartWatch.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Run by /bin/sh as: sh -c SCRIPT sh TOOL_FOLDER COMMAND. The user's shell evaluates
// the command after its login profile has run, so the tool folder is put on PATH again
// there (a profile may reset PATH). The shell left open for the user is exec'd by the
// one that ran the command, so it starts where the command left off (a `cd` stays).
// Shells outside the POSIX family get the command as their own -c text.
// The shell that runs the command is named as itself ($0), and zsh reports what the
// command does wrong as its own ("zsh:1: command not found: x", not "(eval)"), as in
// any terminal; like a new window, it starts in the home folder.
const char *const kWindowScript =
    "if [ -n \"$1\" ]; then PATH=\"$1${PATH:+:$PATH}\"; export PATH; fi\n"
    "[ -n \"$HOME\" ] && cd \"$HOME\" 2>/dev/null\n"
    "s=${SHELL:-/bin/sh}\n"
    "[ -x \"$s\" ] || s=/bin/sh\n"
    "case ${s##*/} in\n"
    "*csh) \"$s\" -c \"$2\"; exec \"$s\" -l ;;\n"
    "sh|bash|zsh|dash|ksh|mksh|yash) exec \"$s\" -l -i -c "
    "'if [ -n \"$1\" ]; then PATH=\"$1${PATH:+:$PATH}\"; export PATH; fi; "
    "[ -n \"$ZSH_VERSION\" ] && unsetopt eval_lineno; eval \"$2\"; "
    "exec \"$3\" -l -i' \"${s##*/}\" \"$1\" \"$2\" \"$s\" ;;\n"
    "*) \"$s\" -l -i -c \"$2\" ;;\n"
    "esac\n"
    "exec \"$s\" -l -i\n";

// Keeps reading (and dropping) what the window writes to its error stream, so it
// never blocks on it, and reaps the emulator (pid > 0) whenever it ends.
void leaveRunning(pid_t pid, int errorFd) {
    try {
        std::thread([pid, errorFd] {
            char buffer[4096];
            while (errorFd >= 0) {
                const ssize_t n = ::read(errorFd, buffer, sizeof buffer);
                if (n == 0 || (n < 0 && errno != EINTR))
                    break;
            }
            if (errorFd >= 0)
                ::close(errorFd);
            while (pid > 0 && ::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error &) {
        // Left unreaped until we exit: a lesser harm than losing the window.
        ::close(errorFd);
    }
}

// Waits up to the grace time for the emulator to end. Nothing when it is still
// running or ended well (a window is open, or another process took the command);
// otherwise what it said, or its status.
std::optional<TerminalLauncher::StartFailure> watchStart(const QString &program, pid_t pid,
                                                         int errorFd) {
    const StartWatch start = StartWatch::watch(pid, errorFd, TerminalLauncher::startGraceMs);
    if (!start.ended) {
        leaveRunning(pid, start.errorFd);
        return std::nullopt;
    }
    if (start.endedWell()) {
        // A window process it left behind may still write there.
        if (start.errorFd >= 0)
            leaveRunning(-1, start.errorFd);
        return std::nullopt;
    }
    if (start.errorFd >= 0)
        ::close(start.errorFd);
    const QString text = QString::fromLocal8Bit(start.said);
    if (!text.trimmed().isEmpty())
        return TerminalLauncher::StartFailure{program, text, true};
    if (WIFSIGNALED(start.status))
        return TerminalLauncher::StartFailure{
            program, QStringLiteral("ended by signal %1").arg(WTERMSIG(start.status))};
    return TerminalLauncher::StartFailure{
        program, QStringLiteral("ended with status %1").arg(WEXITSTATUS(start.status))};
}

constexpr int kLinesPerEmulator = 2;
constexpr int kLineLength = 160;

// "xterm: DISPLAY is not set": the part after a leading program name.
QString withoutProgramName(const QString &line) {
    const qsizetype colon = line.indexOf(QStringLiteral(": "));
    if (colon <= 0)
        return line;
    const QString name = line.left(colon);
    if (name.contains(u' ') || name.compare(QStringLiteral("warning"), Qt::CaseInsensitive) == 0 ||
        name.compare(QStringLiteral("error"), Qt::CaseInsensitive) == 0)
        return line;
    return line.mid(colon + 2);
}

// The last lines an emulator wrote that are not part of a warning: emulators warn
// first (running as root, a missing setting) and end with what stopped them. A
// warning runs from a line that starts with "warning" to the next line that starts
// with a program's name.
QStringList telling(const QString &said) {
    QStringList kept;
    bool inWarning = false;
    for (const QString &raw : said.split(u'\n')) {
        const QString line = raw.simplified();
        if (line.isEmpty())
            continue;
        const bool named = withoutProgramName(line) != line;
        if (line.startsWith(QStringLiteral("warning"), Qt::CaseInsensitive) ||
            withoutProgramName(line).startsWith(QStringLiteral("warning"), Qt::CaseInsensitive))
            inWarning = true;
        else if (named)
            inWarning = false;
        if (!inWarning)
            kept << (line.size() > kLineLength ? line.left(kLineLength - 1) + u'\u2026' : line);
    }
    // Nothing but a warning: then the warning is all there is to tell.
    if (kept.isEmpty() && !said.trimmed().isEmpty())
        kept << said.simplified().left(kLineLength);
    return kept.mid(std::max<qsizetype>(0, kept.size() - kLinesPerEmulator));
}

} // namespace

QString TerminalLauncher::startFailureMessage(const std::vector<StartFailure> &failures) {
    if (failures.empty())
        return QStringLiteral("No terminal emulator could be started.");
    QStringList lines;
    QString cause;
    for (const StartFailure &failure : failures) {
        QStringList told =
            failure.said ? telling(failure.text) : QStringList{failure.text.simplified()};
        // An emulator's own name in front of its lines says nothing new.
        const QString ownName = failure.program + QStringLiteral(": ");
        for (QString &line : told)
            if (line.startsWith(ownName))
                line = line.mid(ownName.size());
        if (cause.isEmpty() && !told.isEmpty())
            cause = failure.said ? withoutProgramName(told.last())
                                 : failure.program + QStringLiteral(": ") + told.last();
        lines << failure.program + QStringLiteral(": ") + told.join(QStringLiteral("; "));
    }
    if (cause.endsWith(u'.') || cause.endsWith(u':'))
        cause.chop(1);
    return QStringLiteral("No terminal emulator could be started: ") + cause +
           QStringLiteral(".\n") + lines.join(u'\n');
}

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
    std::vector<StartFailure> failures;
    for (const Emulator &emulator : emulators()) {
        const QString path = m_searchPath
                                 ? QStandardPaths::findExecutable(emulator.program, *m_searchPath)
                                 : QStandardPaths::findExecutable(emulator.program);
        if (path.isEmpty())
            continue;

        int error[2] = {-1, -1};
        if (::pipe2(error, O_CLOEXEC) != 0) {
            failures.push_back({emulator.program, ChildProcess::errorText(errno)});
            continue;
        }
        const QString home = QDir::homePath();
        ChildProcess::SpawnRequest request{
            .arguments = ChildProcess::toLocal8Bit(QStringList{path} + emulator.runArguments +
                                                   windowArguments(m_toolFolder, command)),
            .environment = ChildProcess::environmentWithToolFolder(m_toolFolder),
            .standardError = error[1],
            .workingDirectory =
                QDir(home).exists() ? QFile::encodeName(home).toStdString() : std::string(),
            .nullInput = true,
            .newSession = true,
        };
        pid_t pid = -1;
        const int rc = ChildProcess::spawn(request, &pid);
        ::close(error[1]);
        if (rc != 0) {
            ::close(error[0]);
            failures.push_back({emulator.program, ChildProcess::errorText(rc)});
            continue;
        }
        if (std::optional<StartFailure> failed = watchStart(emulator.program, pid, error[0])) {
            failures.push_back(std::move(*failed));
            continue;
        }
        return std::nullopt;
    }

    if (failures.empty()) {
        QStringList names;
        for (const Emulator &emulator : emulators())
            names << emulator.program;
        return QStringLiteral("No terminal emulator was found. Install one of: ") +
               names.join(QStringLiteral(", ")) + u'.';
    }
    return startFailureMessage(failures);
}
