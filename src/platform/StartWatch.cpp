#include "platform/StartWatch.h"

#include "platform/ChildProcess.h"

#include <QDeadlineTimer>

#include <cerrno>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

bool StartWatch::endedWell() const {
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

StartWatch StartWatch::watch(pid_t pid, int errorFd, int graceMs) {
    StartWatch result;
    result.errorFd = errorFd;
    const int pidFd = ChildProcess::openPidFd(pid);
    QDeadlineTimer deadline(graceMs);
    while (!result.ended && !deadline.hasExpired()) {
        // poll() passes over a slot whose descriptor is -1: the error stream once it
        // has ended, or the pid descriptor where there is none.
        pollfd fds[2] = {{result.errorFd, POLLIN, 0}, {pidFd, POLLIN, 0}};
        // Without a pid descriptor the end is noticed by looking again soon.
        const int wait = pidFd >= 0 ? int(deadline.remainingTime()) : 20;
        if (::poll(fds, 2, wait) < 0 && errno != EINTR)
            break;
        if (result.errorFd >= 0 && fds[0].revents) {
            char buffer[4096];
            const ssize_t n = ::read(result.errorFd, buffer, sizeof buffer);
            if (n > 0 && result.said.size() < 16384)
                result.said.append(buffer, n);
            else if (n == 0 || (n < 0 && errno != EINTR)) {
                ::close(result.errorFd);
                result.errorFd = -1;
            }
        }
        const pid_t reaped = ::waitpid(pid, &result.status, WNOHANG);
        result.ended = reaped == pid || (reaped < 0 && errno == ECHILD);
    }
    if (pidFd >= 0)
        ::close(pidFd);
    return result;
}
