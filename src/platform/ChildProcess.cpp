#include "platform/ChildProcess.h"

#include <QFile>

#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char **environ;

namespace ChildProcess {

std::vector<std::string> environmentWithToolFolder(const QString &toolFolder) {
    std::vector<std::string> env;
    env.reserve(64);
    const std::string folder = QFile::encodeName(toolFolder).toStdString();
    // A folder holding ':' cannot be named on PATH; it is then left out.
    const bool prefix = !folder.empty() && folder.find(':') == std::string::npos;
    bool sawPath = false;
    for (char **entry = environ; entry && *entry; ++entry) {
        std::string value = *entry;
        if (prefix && value.rfind("PATH=", 0) == 0) {
            sawPath = true;
            const std::string rest = value.substr(5);
            value = "PATH=" + folder + (rest.empty() ? "" : ":" + rest);
        }
        env.push_back(std::move(value));
    }
    // Without PATH the shells would search their built-in default; keep it reachable.
    if (prefix && !sawPath)
        env.push_back("PATH=" + folder + ":/usr/local/bin:/usr/bin:/bin");
    return env;
}

std::vector<std::string> toLocal8Bit(const QStringList &arguments) {
    std::vector<std::string> out;
    out.reserve(arguments.size());
    for (const QString &a : arguments)
        out.push_back(a.toLocal8Bit().toStdString());
    return out;
}

namespace {

// posix_spawn takes the strings as char *const[] and only reads them: views into the
// request spare a copy of the whole environment on every start.
std::vector<char *> views(const std::vector<std::string> &strings) {
    std::vector<char *> out;
    out.reserve(strings.size() + 1);
    for (const std::string &s : strings)
        out.push_back(const_cast<char *>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

int spawn(const SpawnRequest &request, pid_t *pid) {
    if (request.arguments.empty())
        return EINVAL;
    const std::vector<char *> argv = views(request.arguments);
    const std::vector<char *> envp = views(request.environment);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);

    // Whatever this program ignores or blocks (SIGPIPE, say) must not reach the user's
    // commands.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);

    const int targets[3] = {0, 1, 2};
    const int sources[3] = {request.standardInput, request.standardOutput, request.standardError};
    for (int i = 0; i < 3; ++i)
        if (sources[i] >= 0)
            posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
    if (!request.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory.c_str());
    if (request.nullInput)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (request.nullOutput)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Our own descriptors are close-on-exec already; this also keeps out any that a
    // library opened without the flag, so concurrent runs never hold each other's pipes.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    const int rc = posix_spawn(pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc;
}

int openPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace ChildProcess
