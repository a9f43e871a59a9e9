#include "platform/PosixProcessRunner.h"

#include "platform/ChildProcess.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Outcome = SilentProcessRunner::Outcome;
using Finished = SilentProcessRunner::Finished;

void closeAll(std::initializer_list<int> fds) {
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
}

int32_t statusOf(int raw) {
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return WTERMSIG(raw);
    return 1;
}

// One shell under way: its two pipes, and a descriptor that becomes readable when it
// ends (where the kernel has them; otherwise it is reaped once both pipes are done).
struct Run {
    pid_t pid = -1;
    int pidFd = -1;
    int fds[2] = {-1, -1};
    bool exited = false;
    Outcome outcome;
    Finished finished;
};

// The one thread that serves every silent run.
class RunService {
public:
    enum class Submitted { queued, stopped, failed };

    static RunService &instance() {
        static RunService service;
        return service;
    }

    ~RunService() { shutDown(); }

    // Takes the run only when it is queued.
    Submitted submit(std::unique_ptr<Run> &run) {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return Submitted::stopped;
        if (!m_thread.joinable()) {
            m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (m_wake < 0)
                return Submitted::failed;
            try {
                m_thread = std::thread([this] { serve(); });
            } catch (const std::system_error &) {
                ::close(m_wake);
                m_wake = -1;
                return Submitted::failed;
            }
        }
        m_queue.push_back(std::move(run));
        wake();
        return Submitted::queued;
    }

    void shutDown() {
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            if (m_thread.joinable())
                wake();
        }
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
    }

private:
    void wake() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    void serve() {
        std::vector<std::unique_ptr<Run>> runs;
        std::vector<pollfd> polled;
        std::vector<std::pair<Run *, int>> owners; // the run and which of its descriptors
        std::vector<char> buffer(65536);
        for (;;) {
            polled.assign(1, pollfd{m_wake, POLLIN, 0});
            owners.assign(1, {nullptr, -1});
            for (const auto &run : runs) {
                for (int i = 0; i < 2; ++i)
                    if (run->fds[i] >= 0) {
                        polled.push_back({run->fds[i], POLLIN, 0});
                        owners.push_back({run.get(), i});
                    }
                if (run->pidFd >= 0) {
                    polled.push_back({run->pidFd, POLLIN, 0});
                    owners.push_back({run.get(), 2});
                }
            }
            if (::poll(polled.data(), polled.size(), -1) < 0)
                continue; // EINTR, or short of memory for a moment

            for (std::size_t k = 0; k < polled.size(); ++k) {
                if (polled[k].revents == 0)
                    continue;
                auto [run, which] = owners[k];
                if (which < 0) {
                    uint64_t count;
                    [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
                    std::vector<std::unique_ptr<Run>> taken;
                    bool stopped;
                    {
                        std::lock_guard lock(m_mutex);
                        taken.swap(m_queue);
                        stopped = m_stopped;
                    }
                    if (stopped) {
                        // The shells go on; their results are no longer wanted.
                        for (const auto &r : runs)
                            closeAll({r->fds[0], r->fds[1], r->pidFd});
                        return;
                    }
                    for (auto &run : taken)
                        runs.push_back(std::move(run));
                } else if (which == 2) {
                    reap(*run, WNOHANG);
                } else {
                    read(*run, which, buffer);
                }
            }

            for (auto it = runs.begin(); it != runs.end();) {
                Run &run = **it;
                if (run.fds[0] >= 0 || run.fds[1] >= 0) {
                    ++it;
                    continue;
                }
                // The shell has usually ended by the time its pipes close: reaping it
                // now saves waiting for its exit descriptor in another turn.
                if (!run.exited)
                    reap(run, run.pidFd < 0 ? 0 : WNOHANG);
                if (!run.exited) {
                    ++it;
                    continue;
                }
                Finished finished = std::move(run.finished);
                Outcome outcome = std::move(run.outcome);
                it = runs.erase(it);
                finished(std::move(outcome));
            }
        }
    }

    static void read(Run &run, int which, std::vector<char> &buffer) {
        const ssize_t n = ::read(run.fds[which], buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {
            ::close(run.fds[which]);
            run.fds[which] = -1;
            return;
        }
        QByteArray &sink = which == 0 ? run.outcome.standardOutput : run.outcome.standardError;
        bool &truncated =
            which == 0 ? run.outcome.standardOutputTruncated : run.outcome.standardErrorTruncated;
        const std::size_t room =
            PosixProcessRunner::outputLimitBytes - std::size_t(sink.size());
        const std::size_t kept = std::min(room, std::size_t(n));
        if (kept > 0)
            sink.append(buffer.data(), qsizetype(kept));
        if (kept < std::size_t(n))
            truncated = true;
    }

    static void reap(Run &run, int options) {
        int raw = 0;
        pid_t reaped;
        do {
            reaped = ::waitpid(run.pid, &raw, options);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == 0)
            return; // not yet
        run.exited = true;
        run.outcome.status = reaped < 0 ? 1 : statusOf(raw);
        if (run.pidFd >= 0) {
            ::close(run.pidFd);
            run.pidFd = -1;
        }
    }

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Run>> m_queue;
    bool m_stopped = false;
    int m_wake = -1;
    std::thread m_thread;
};

} // namespace

PosixProcessRunner::PosixProcessRunner(QString toolFolder, QString shellPath)
    : m_toolFolder(std::move(toolFolder)), m_shellPath(std::move(shellPath)) {
    // When the event loop ends, the application is on its way out: the serving thread
    // must be gone before anything it reports to is.
    static std::once_flag hooked;
    if (QCoreApplication *app = QCoreApplication::instance())
        std::call_once(hooked, [app] {
            QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                             &PosixProcessRunner::shutDown);
            qAddPostRoutine(&PosixProcessRunner::shutDown);
        });
}

void PosixProcessRunner::shutDown() {
    RunService::instance().shutDown();
}

namespace {

// Starts the shell on the calling thread: the spawn returns once the shell has been
// exec'd, a fraction of a millisecond, and saves the run a hand-over before it starts.
std::unique_ptr<Run> start(ChildProcess::SpawnRequest request, Finished &finished) {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0) {
        finished(Outcome{.launchError = ChildProcess::errorText(errno)});
        return nullptr;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int e = errno;
        closeAll({out[0], out[1]});
        finished(Outcome{.launchError = ChildProcess::errorText(e)});
        return nullptr;
    }
    request.standardOutput = out[1];
    request.standardError = err[1];
    pid_t pid = -1;
    const int rc = ChildProcess::spawn(request, &pid);
    // Only the child may hold the write ends, or the reads would never reach the end.
    closeAll({out[1], err[1]});
    if (rc != 0) {
        closeAll({out[0], err[0]});
        finished(Outcome{.launchError = ChildProcess::errorText(rc)});
        return nullptr;
    }
    auto run = std::make_unique<Run>();
    run->pid = pid;
    run->pidFd = ChildProcess::openPidFd(pid);
    run->fds[0] = out[0];
    run->fds[1] = err[0];
    run->finished = std::move(finished);
    return run;
}

} // namespace

void PosixProcessRunner::run(const QString &command, Finished finished) {
    std::unique_ptr<Run> run = start(
        {
            .arguments = {QFile::encodeName(m_shellPath).toStdString(), "-lc",
                          command.toUtf8().toStdString()},
            .environment = ChildProcess::environmentWithToolFolder(m_toolFolder),
        },
        finished);
    if (!run)
        return;
    switch (RunService::instance().submit(run)) {
    case RunService::Submitted::queued:
        return;
    case RunService::Submitted::stopped:
        // The event loop has ended: the shell runs on, unwatched.
        closeAll({run->fds[0], run->fds[1], run->pidFd});
        return;
    case RunService::Submitted::failed:
        closeAll({run->fds[0], run->fds[1], run->pidFd});
        ::kill(run->pid, SIGKILL);
        ::waitpid(run->pid, nullptr, 0);
        run->finished(Outcome{.launchError = ChildProcess::errorText(EAGAIN)});
        return;
    }
}
