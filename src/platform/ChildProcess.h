#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include <sys/types.h>

// What every process we start for the user shares: default signal handling, no
// inherited descriptors beyond the three standard ones, and our tool folder (where
// the `open` program lives) first on PATH.
namespace ChildProcess {

// The current environment with `toolFolder` put first on PATH. Read on the calling
// thread, so spawn from the thread that may change the environment.
std::vector<std::string> environmentWithToolFolder(const QString &toolFolder);

std::vector<std::string> toLocal8Bit(const QStringList &arguments);

struct SpawnRequest {
    std::vector<std::string> arguments; // the first names the program, by its path
    std::vector<std::string> environment;
    // Descriptors put in place of standard input, output and error; -1 keeps ours.
    int standardInput = -1;
    int standardOutput = -1;
    int standardError = -1;
    std::string workingDirectory; // empty: ours
    bool nullInput = false;  // standard input from /dev/null
    bool nullOutput = false; // standard output to /dev/null
    bool newSession = false; // detaches from our session, for windows that outlive us
};

// posix_spawn with an empty signal mask and every signal at its default action, and
// every descriptor from 3 up closed. Returns 0, or the error that kept it from running.
int spawn(const SpawnRequest &request, pid_t *pid);

// A close-on-exec descriptor that becomes readable once the child `pid` has ended,
// or -1 where the kernel has none.
int openPidFd(pid_t pid);

// The launch error's text, e.g. "No such file or directory".
QString errorText(int error);

} // namespace ChildProcess
