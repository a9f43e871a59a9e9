#include "platform/PosixProcessRunner.h"

#include "platform/ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void closeAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

// Reads both pipes until each reports its end, then reaps the shell.
SilentProcessRunner::Outcome drainAndWait(pid_t pid, int outFd, int errFd) {
    SilentProcessRunner::Outcome outcome;
    QByteArray *sinks[2] = {&outcome.standardOutput, &outcome.standardError};
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, n);
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1; // poll skips negative descriptors
                --open;
            }
        }
    }
    for (const pollfd &p : fds)
        if (p.fd >= 0)
            ::close(p.fd);

    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped < 0)
        outcome.status = 1;
    else if (WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        outcome.status = WTERMSIG(status);
    else
        outcome.status = 1;
    return outcome;
}

} // namespace

PosixProcessRunner::PosixProcessRunner(QString toolFolder, QString shellPath)
    : m_toolFolder(std::move(toolFolder)), m_shellPath(std::move(shellPath)) {}

namespace {

// On the run's own thread: the spawn waits for the child's exec, which the interface
// must not, and the thread that started the child is the one it wakes when it ends.
SilentProcessRunner::Outcome spawnDrainAndWait(ChildProcess::SpawnRequest request) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {.launchError = ChildProcess::errorText(errno)};
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        closeAll({out[0], out[1]});
        return {.launchError = ChildProcess::errorText(e)};
    }
    request.standardOutput = out[1];
    request.standardError = err[1];
    pid_t pid = -1;
    const int rc = ChildProcess::spawn(request, &pid);
    // Only the child may hold the write ends, or the reads would never reach the end.
    closeAll({out[1], err[1]});
    if (rc != 0) {
        closeAll({out[0], err[0]});
        return {.launchError = ChildProcess::errorText(rc)};
    }
    return drainAndWait(pid, out[0], err[0]);
}

} // namespace

void PosixProcessRunner::run(const QString &command, Finished finished) {
    // The environment is read here, on the thread that may change it.
    ChildProcess::SpawnRequest request{
        .arguments = {QFile::encodeName(m_shellPath).toStdString(), "-lc",
                      command.toUtf8().toStdString()},
        .environment = ChildProcess::environmentWithToolFolder(m_toolFolder),
    };
    auto shared = std::make_shared<Finished>(std::move(finished));
    try {
        std::thread([request = std::move(request), shared]() mutable {
            (*shared)(spawnDrainAndWait(std::move(request)));
        }).detach();
    } catch (const std::system_error &) {
        (*shared)(Outcome{.launchError = ChildProcess::errorText(EAGAIN)});
    }
}
